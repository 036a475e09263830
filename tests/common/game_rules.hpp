// The rules of the game as a player learns them, written once for every test, the fuzzer
// and the picture tool: the colours a judged row earns, what the on-screen keyboard shows
// of each letter, where its keys are, the key bytes and the size of the answer list. They
// are written from the rules, never from the program's own constants, so that a colour,
// a key or a count placed wrong in the program makes the two disagree.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace fiveword_test {

// Background colours, as palette indices of a 256-colour terminal.
constexpr int BLACK = 0;  // a key whose letter the target lacks; the frame and messages
constexpr int RED = 1;    // a rejected row, during its flash
constexpr int GREEN = 2;  // the right letter in the right place
constexpr int YELLOW = 3; // a letter that the target holds elsewhere
constexpr int GREY = 8;   // an empty or unjudged cell, no further occurrence, an untried key

// The bytes of the keys that do more than type a letter.
constexpr unsigned ENTER = 10;
constexpr unsigned ESC = 27;
constexpr unsigned DEL = 127;

// The number of words a target is drawn from.
constexpr std::size_t ANSWER_COUNT = 2315;

// The on-screen keyboard: three rows of letters in consecutive columns, counted from 1.
struct KeyRow {
    int row;
    int first_col;
    std::string_view letters;
};
inline constexpr std::array<KeyRow, 3> KEYBOARD = {{
    {11, 3, "QWERTYUIOP"},
    {12, 3, "ASDFGHJKL"},
    {13, 4, "ZXCVBNM"},
}};
// The top row of keys, whose letters on the screen show a game screen drawn.
inline constexpr const KeyRow& TOP_KEY_ROW = KEYBOARD[0];

struct KeyPlace {
    char letter;
    int row;
    int col;
};
// Every key with its place, row by row from the left.
std::array<KeyPlace, 26> key_places();

// The colours of a row's five cells against the target (both in the same case): green
// where the letters agree; then, from the left, yellow while the target holds that letter
// in a column not yet matched; grey otherwise.
using RowColours = std::array<int, 5>;
RowColours row_colours(std::string_view row, std::string_view target);

// What the key of a letter shows after a row that missed the target, from what it showed
// before: black once the letter is known absent, green once it was in place, yellow once
// it was seen elsewhere in the target; a key never goes back. A winning row leaves the
// keys as they were.
int key_after(int before, char letter, std::string_view row, std::string_view target);

} // namespace fiveword_test
