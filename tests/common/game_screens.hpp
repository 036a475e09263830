// What the game screens show on a terminal screen, placed as their layout places them:
// the board of six rows of five cells from row 2, column 5, inside a double-line frame on
// black; the keyboard's three rows below it; the end-of-game message from row 10, column 2.
// Each check gives a description of the first thing that differs, or an empty text.
#pragma once

#include "terminal_screen.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace fiveword_test {

// A board as the game state holds it: cell (row, column) at characters[stride * row +
// column], its colour code at the same place of colors. A zero character shows nothing:
// the cell keeps what the clear left, blank on the background that was in force then.
struct Board {
    const unsigned char* characters;
    const unsigned char* colors;
    std::size_t stride;
};

std::string board_differences(const TerminalScreen& screen, const Board& board,
                              int background_at_clear = -1);
std::string frame_differences(const TerminalScreen& screen);
// key_colors[i] is the colour code of the letter 'A' + i.
std::string keyboard_differences(const TerminalScreen& screen, const unsigned char* key_colors);
// The message's two lines: the first from row 10, column 2, on black; the second, on row
// 11, from column 1.
std::string message_differences(const TerminalScreen& screen, std::string_view first_line,
                                std::string_view second_line);
// Every cell that none of the given parts covers is blank: the board and frame always, the
// keyboard or the message's two rows.
std::string blank_elsewhere(const TerminalScreen& screen, bool with_keyboard);

} // namespace fiveword_test
