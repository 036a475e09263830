// A cell of a libvterm screen read back as a person sees it: its characters, its colours
// as palette indices and as shown, its blink and reverse video. The one place where the tests, the
// fuzzer and the tools look into libvterm's cells. Rows and columns are counted from 1.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct VTermScreen;
struct VTermState;

namespace fiveword_test {

using ShownRgb = std::array<std::uint8_t, 3>;

struct ShownCell {
    char32_t ch = U' '; // the first character; U' ' for an empty cell or a wide one's right half
    int fg = -1;        // palette indices: -1 for the default colour, -2 for a direct one
    int bg = -1;
    bool blink = false;
    bool reverse = false;
};

// The cell at (row, col), which must be on the screen.
ShownCell read_cell(const VTermScreen* screen, int row, int col);

// Every character of the cell as UTF-8: " " for an empty cell, "" for the right half of a
// wide character.
std::string cell_text(const VTermScreen* screen, int row, int col);

// The colours the palette and the default pen give the cell, before reverse video.
struct CellColours {
    ShownRgb fg;
    ShownRgb bg;
};
CellColours shown_colours(const VTermScreen* screen, int row, int col);

// The background colour that text written next would take, as a palette index.
int pen_background(VTermState* state);

void append_utf8(std::string& out, char32_t ch);

} // namespace fiveword_test
