/*
 * Feeds program output to libvterm and reads the result back as characters and background palette
 * indexes. One VTerm owns the screen and state handles, and both follow the bytes passed to feed.
 * Cell reads go through the screen, while the pen colour comes from the state, since it belongs to
 * no cell yet.
 */
#include "terminal_screen.hpp"

#include <vterm.h>

namespace fiveword_test {

namespace {

// A palette index, -1 for the default colour, -2 for a direct (RGB) one.
int palette_index(const VTermColor& color, bool is_default) {
    // Tested first because a default colour also carries an ordinary colour value beside its
    // default flag.
    if (is_default) {
        return -1;
    }
    return VTERM_COLOR_IS_INDEXED(&color) ? color.indexed.idx : -2;
}

void append_utf8(std::string& out, char32_t ch) {
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | ch >> 6);
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        // U+2550 (═) becomes E2 95 90: the top 4 bits, then two groups of 6.
        out += static_cast<char>(0xE0 | ch >> 12);
        out += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | ch >> 18);
        out += static_cast<char>(0x80 | (ch >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

} // namespace

TerminalScreen::TerminalScreen(int rows, int cols)
    : rows_(rows), cols_(cols), vt_(vterm_new(rows, cols)), screen_(vterm_obtain_screen(vt_)),
      state_(vterm_obtain_state(vt_)) {
    // Must precede any input, or multi-byte characters would be taken byte by byte.
    vterm_set_utf8(vt_, 1);
    reset();
}

TerminalScreen::~TerminalScreen() {
    // Frees the screen and state as well.
    vterm_free(vt_);
}

void TerminalScreen::reset() {
    vterm_screen_reset(screen_, 1);
}

void TerminalScreen::feed(std::string_view bytes) {
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t newline = bytes.find('\n', start);
        const std::size_t end = newline == std::string_view::npos ? bytes.size() : newline;
        vterm_input_write(vt_, bytes.data() + start, end - start);
        if (newline != std::string_view::npos) {
            vterm_input_write(vt_, "\r\n", 2);
        }
        // "ab\ncd" is written as "ab", CR LF, "cd"; without a further newline, start passes the
        // size and the loop ends.
        start = end + 1;
    }
}

TerminalScreen::Cell TerminalScreen::cell(int row, int col) const {
    Cell out{U' ', -1};
    if (row < 1 || row > rows_ || col < 1 || col > cols_) {
        return out;
    }
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
    // 0 marks an empty cell and -1 the right half of a wide character; both stay a space.
    if (c.chars[0] != 0 && c.chars[0] != static_cast<uint32_t>(-1)) {
        out.ch = static_cast<char32_t>(c.chars[0]);
    }
    out.bg = palette_index(c.bg, VTERM_COLOR_IS_DEFAULT_BG(&c.bg));
    return out;
}

std::string TerminalScreen::text_at(int row, int col, int length) const {
    std::string out;
    for (int c = col; c < col + length; ++c) {
        append_utf8(out, cell(row, c).ch);
    }
    return out;
}

int TerminalScreen::pen_bg() const {
    VTermValue value{};
    vterm_state_get_penattr(state_, VTERM_ATTR_BACKGROUND, &value);
    return palette_index(value.color, VTERM_COLOR_IS_DEFAULT_BG(&value.color));
}

} // namespace fiveword_test
