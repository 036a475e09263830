/*
 * Translates libvterm's cells and colours into plain values, so that callers need none of its
 * types beyond the screen and state handles. Each reader fetches a fresh copy of the cell, turning
 * positions counted from 1 into libvterm's, counted from 0.
 */
#include "screen_cells.hpp"

#include <vterm.h>

namespace fiveword_test {

namespace {

int palette_index(const VTermColor& color, bool is_default) {
    if (is_default) {
        return -1;
    }
    return VTERM_COLOR_IS_INDEXED(&color) ? color.indexed.idx : -2;
}

// The colour is taken by value because the conversion rewrites it in place.
ShownRgb shown_rgb(const VTermScreen* screen, VTermColor color) {
    vterm_screen_convert_color_to_rgb(screen, &color);
    return {color.rgb.red, color.rgb.green, color.rgb.blue};
}

// The UTF-8 of a code point into bytes (room for four); its length.
std::size_t encode_utf8(char* bytes, char32_t ch) {
    const auto c = static_cast<std::uint32_t>(ch);
    if (c < 0x80) {
        bytes[0] = static_cast<char>(c);
        return 1;
    }
    // Continuation bytes are filled from the last backwards, six bits each, and what remains goes
    // into the lead byte. U+2554 takes three bytes: 94, then 95, then E0 | 2, giving E2 95 94.
    std::size_t length = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    std::uint32_t rest = c;
    for (std::size_t i = length - 1; i > 0; --i) {
        bytes[i] = static_cast<char>(0x80 | (rest & 0x3F));
        rest >>= 6;
    }
    constexpr unsigned char LEAD[5] = {0, 0, 0xC0, 0xE0, 0xF0};
    bytes[0] = static_cast<char>(LEAD[length] | rest);
    return length;
}

// A wide character's right half holds the marker -1.
constexpr uint32_t RIGHT_HALF = static_cast<uint32_t>(-1);

} // namespace

ShownCell read_cell(const VTermScreen* screen, int row, int col) {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen, VTermPos{row - 1, col - 1}, &c);
    ShownCell out;
    // An empty cell and a wide character's right half both keep the default space.
    if (c.chars[0] != 0 && c.chars[0] != RIGHT_HALF) {
        out.ch = static_cast<char32_t>(c.chars[0]);
    }
    out.fg = palette_index(c.fg, VTERM_COLOR_IS_DEFAULT_FG(&c.fg));
    out.bg = palette_index(c.bg, VTERM_COLOR_IS_DEFAULT_BG(&c.bg));
    out.blink = c.attrs.blink != 0;
    out.reverse = c.attrs.reverse != 0;
    return out;
}

std::string cell_text(const VTermScreen* screen, int row, int col) {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen, VTermPos{row - 1, col - 1}, &c);
    // The buffer starts with a space, so an empty cell returns it with length 1. A right half
    // skips the loop with length 0 and gives an empty text. Four bytes per character is the most
    // encode_utf8 writes.
    char text[4 * VTERM_MAX_CHARS_PER_CELL] = {' '};
    std::size_t length = c.chars[0] == 0 ? 1 : 0;
    for (int i = 0; c.chars[0] != RIGHT_HALF && i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0;
         ++i) {
        length += encode_utf8(text + length, static_cast<char32_t>(c.chars[i]));
    }
    return std::string(text, length);
}

CellColours shown_colours(const VTermScreen* screen, int row, int col) {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen, VTermPos{row - 1, col - 1}, &c);
    return {shown_rgb(screen, c.fg), shown_rgb(screen, c.bg)};
}

int pen_background(VTermState* state) {
    VTermValue value{};
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
    return palette_index(value.color, VTERM_COLOR_IS_DEFAULT_BG(&value.color));
}

void append_utf8(std::string& out, char32_t ch) {
    char bytes[4];
    out.append(bytes, encode_utf8(bytes, ch));
}

} // namespace fiveword_test
