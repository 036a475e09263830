/*
 * Compares an emulated terminal screen with what the game should have drawn and words the first
 * mismatch for a test's failure message. The small helpers check one cell or one run of text and
 * return an empty string on agreement; the public checks walk the board, frame, keyboard or
 * message with them and put the place in front. blank_elsewhere complements these checks by
 * looking for characters outside the expected areas.
 */
#include "game_screens.hpp"

#include "game_rules.hpp"

#include <cstdio>
#include <string>

namespace fiveword_test {

namespace {

// A text of two numbers put into a format.
std::string format(const char* format, int first, int second = 0) {
    char text[80];
    // Longer results are cut to fit the buffer and still terminated.
    std::snprintf(text, sizeof text, format, first, second);
    return text;
}

std::string at(int row, int col) {
    return format("(%d, %d)", row, col);
}

std::string describe(const TerminalScreen::Cell& cell) {
    char text[48];
    std::snprintf(text, sizeof text, "U+%04X on %d", static_cast<unsigned>(cell.ch), cell.bg);
    return text;
}

// Whether the cell shows ch on bg; a description of the difference otherwise.
std::string cell_differs(const TerminalScreen& screen, int row, int col, char32_t ch, int bg) {
    const TerminalScreen::Cell cell = screen.cell(row, col);
    if (cell.ch == ch && cell.bg == bg) {
        return "";
    }
    return at(row, col) + " shows " + describe(cell) + ", expected " + describe({ch, bg});
}

// The size in bytes is also used as the number of cells to read, which is enough for any UTF-8
// text. The seven frame characters take 21 bytes, so 21 cells are read and only the first 21 bytes
// compared; cells beyond the right edge read as spaces.
std::string text_differs(const TerminalScreen& screen, int row, int col, std::string_view text) {
    const std::string shown = screen.text_at(row, col, static_cast<int>(text.size()));
    if (shown.compare(0, text.size(), text) == 0) {
        return "";
    }
    return format("row %d from column %d reads \"", row, col) + shown + "\", expected \"" +
           std::string(text) + "\"";
}

// The five board columns 5 to 9 and six rows 2 to 7, with the frame one cell further out on each
// side.
bool in_frame(int row, int col) {
    return row >= 1 && row <= 8 && col >= 4 && col <= 10;
}

bool on_keyboard(int row, int col) {
    for (const KeyRow& keys : KEYBOARD) {
        if (row == keys.row && col >= keys.first_col &&
            col < keys.first_col + static_cast<int>(keys.letters.size())) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string board_differences(const TerminalScreen& screen, const Board& board,
                              int background_at_clear) {
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 5; ++x) {
            const std::size_t place =
                board.stride * static_cast<std::size_t>(y) + static_cast<std::size_t>(x);
            const unsigned char character = board.characters[place];
            // A zero character ignores its colour code and expects a blank on the background of
            // the clear; the default of -1 means the terminal's default colour.
            const std::string differs =
                character == 0 ? cell_differs(screen, y + 2, x + 5, U' ', background_at_clear)
                               : cell_differs(screen, y + 2, x + 5, character, board.colors[place]);
            if (!differs.empty()) {
                return format("board cell (%d, %d) at ", y, x) + differs;
            }
        }
    }
    return "";
}

std::string frame_differences(const TerminalScreen& screen) {
    std::string differs = text_differs(screen, 1, 4, "╔═════╗");
    for (int row = 2; row <= 7 && differs.empty(); ++row) {
        // Both sides of a row are checked before the loop stops, so one report may name two cells.
        differs =
            cell_differs(screen, row, 4, U'║', BLACK) + cell_differs(screen, row, 10, U'║', BLACK);
    }
    if (differs.empty()) {
        differs = text_differs(screen, 8, 4, "╚═════╝");
    }
    // text_differs compares characters only, so the background of the top and bottom edges needs
    // its own pass; the sides were checked for both above.
    for (int col = 4; col <= 10 && differs.empty(); ++col) {
        if (screen.cell(1, col).bg != BLACK || screen.cell(8, col).bg != BLACK) {
            differs = format("the frame is not on black in column %d", col);
        }
    }
    return differs.empty() ? "" : "frame: " + differs;
}

std::string keyboard_differences(const TerminalScreen& screen, const unsigned char* key_colors) {
    for (const KeyPlace& key : key_places()) {
        const std::string differs =
            cell_differs(screen, key.row, key.col, static_cast<char32_t>(key.letter),
                         key_colors[key.letter - 'A']);
        if (!differs.empty()) {
            return std::string("key ") + key.letter + " at " + differs;
        }
    }
    return "";
}

std::string message_differences(const TerminalScreen& screen, std::string_view first_line,
                                std::string_view second_line) {
    std::string differs =
        text_differs(screen, 10, 2, first_line) + text_differs(screen, 11, 1, second_line);
    // One column is counted per byte, so the first line has to be plain ASCII: five letters cover
    // columns 2 to 6.
    const int ends = 2 + static_cast<int>(first_line.size());
    for (int col = 2; col < ends && differs.empty(); ++col) {
        if (screen.cell(10, col).bg != BLACK) {
            differs = format("row 10, column %d is not on black", col);
        }
    }
    return differs.empty() ? "" : "message: " + differs;
}

std::string blank_elsewhere(const TerminalScreen& screen, bool with_keyboard) {
    for (int row = 1; row <= screen.rows(); ++row) {
        for (int col = 1; col <= screen.cols(); ++col) {
            // Row 11 holds both the top row of keys and the message's second line, so the caller
            // chooses one of the two. Only characters are examined here; a blank cell passes on
            // any background.
            const bool covered = in_frame(row, col) ||
                                 (with_keyboard ? on_keyboard(row, col) : row == 10 || row == 11);
            if (!covered && screen.cell(row, col).ch != U' ') {
                return at(row, col) + " shows " + describe(screen.cell(row, col)) +
                       " outside every part of the screen";
            }
        }
    }
    return "";
}

} // namespace fiveword_test
