// Drawing primitives and the game screens, byte for byte.
#include "support.hpp"

#include "keyboard.hpp"
#include "print_buff.hpp"
#include "screen_manager.hpp"
#include "state_manager.hpp"

#include <numeric>

using namespace fiveword;
using fiveword_test::bg;
using fiveword_test::cup;
using fiveword_test::OutputCapture;
using fiveword_test::packed;

namespace {

std::string buffered() {
    return std::string(PRINT_BUFFER.data(), PRINT_BUFFER_INDEX);
}

class Screens : public fiveword_test::GameTest {};

TEST_F(Screens, TwoDigitConversionPacksTensLowUnitsHigh) {
    const struct {
        std::uint64_t number;
        const char* digits;
    } cases[] = {{0, "00"},  {2, "02"},  {9, "09"},       {10, "10"},
                 {13, "13"}, {99, "99"}, {256 + 42, "42"}};
    for (const auto& c : cases) {
        const std::uint16_t value = itoa100(c.number);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&value), 2), c.digits) << c.number;
    }
}

TEST_F(Screens, PrimitivesAppendTheirSequencesAndWriteNothing) {
    OutputCapture capture;
    screen_manager_move_cursor(2, 5);
    screen_manager_move_cursor(13, 12);
    screen_manager_move_cursor(0, 0);
    screen_manager_set_bg_color(8);
    screen_manager_set_bg_color(0);
    screen_manager_output_char(0);
    screen_manager_output_char(' ');
    screen_manager_output_char('Q');
    EXPECT_EQ(buffered(), "\x1b[02;05H\x1b[13;12H\x1b[00;00H\x1b[48;5;08m\x1b[48;5;00m Q");
    flush_buff();
    capture.stop();
    EXPECT_EQ(std::string(SM_MOVE_CURSOR), "\x1b[00;00H");
}

TEST_F(Screens, ComposedCellStartsAreWhatTheMoveAndColourPrimitivesAppend) {
    OutputCapture capture;
    for (std::uint64_t row = 0; row < 100; ++row) {
        for (std::uint64_t column = 0; column < 100; ++column) {
            screen_manager_move_cursor(row, column);
            screen_manager_set_bg_color(0);
            const CellStart start = cell_start(row, column);
            const std::array<char, 8> move = move_cursor_text(row, column);
            ASSERT_EQ(buffered().substr(0, CELL_START_BYTES),
                      std::string(start.bytes, CELL_START_BYTES))
                << row << ", " << column;
            ASSERT_EQ(buffered().substr(0, 8), std::string(move.data(), move.size()));
            flush_buff();
        }
    }
}

TEST_F(Screens, StoredCellIsTheMoveColourAndCharacterAndAZeroCharacterAddsNothing) {
    for (const std::uint64_t color : {0u, 1u, 8u, 42u, 99u}) {
        for (const std::uint64_t character : {0u, 32u, 65u, 90u}) {
            char cell[32] = {};
            const std::uint64_t length = put_cell(cell, cell_start(7, 9), color, character);
            std::string expected = cup(7, 9) + bg(static_cast<int>(color));
            if (character != 0) {
                expected += static_cast<char>(character);
            }
            EXPECT_EQ(std::string(cell, length), expected) << color << ", " << character;
            EXPECT_EQ(cell[length], 0) << "nothing stored past the text";
        }
    }
}

// Each cell: its cursor move, its colour and its character (a zero byte shows nothing).
std::string expected_grid() {
    std::string bytes;
    for (int y = 5; y >= 0; --y) {
        for (int x = 4; x >= 0; --x) {
            bytes += cup(y + 2, x + 5) + bg(TABLE_COLORS[8 * y + x]);
            if (TABLE_CHARACTERS[8 * y + x] != 0) {
                bytes += static_cast<char>(TABLE_CHARACTERS[8 * y + x]);
            }
        }
    }
    return bytes;
}

std::string expected_border() {
    std::string bytes = bg(0);
    for (int n = 5; n >= 0; --n) {
        bytes += cup(n + 2, 4) + "║";
    }
    for (int n = 5; n >= 0; --n) {
        bytes += cup(n + 2, 10) + "║";
    }
    for (int n = 4; n >= 0; --n) {
        bytes += cup(8, n + 5) + "═";
    }
    for (int n = 4; n >= 0; --n) {
        bytes += cup(1, n + 5) + "═";
    }
    return bytes + cup(1, 4) + "╔" + cup(1, 10) + "╗" + cup(8, 10) + "╝" + cup(8, 4) + "╚";
}

// Keys from Z down to A at their QWERTY places, then the frame's colour.
std::string expected_keyboard() {
    struct Place {
        int row;
        int column;
    };
    Place places[26]{};
    const char* rows[3] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    const int first_column[3] = {3, 3, 4};
    for (int r = 0; r < 3; ++r) {
        for (int i = 0; rows[r][i] != 0; ++i) {
            places[rows[r][i] - 'A'] = {11 + r, first_column[r] + i};
        }
    }
    std::string bytes;
    for (int i = 25; i >= 0; --i) {
        bytes += cup(places[i].row, places[i].column) + bg(KEYBOARD_CHARACTER_COLORS['A' + i]) +
                 static_cast<char>('A' + i);
    }
    return bytes + bg(0);
}

void set_sample_board() {
    TABLE_CHARACTERS[0] = 'C';
    TABLE_COLORS[0] = 2;
    TABLE_CHARACTERS[9] = 'R';
    TABLE_COLORS[9] = 3;
    TABLE_CHARACTERS[8 * 5 + 4] = 0;
    TABLE_COLORS[8 * 5 + 4] = 1;
    KEYBOARD_CHARACTER_COLORS['C'] = 2;
    KEYBOARD_CHARACTER_COLORS['R'] = 3;
    KEYBOARD_CHARACTER_COLORS['Z'] = 0;
}

TEST_F(Screens, GameScreenIsTheClearThenGridFrameAndKeyboardEachInOneWrite) {
    OutputCapture capture;
    show_game_screen();
    const auto& writes = capture.stop();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0], "\x1b[2J");
    EXPECT_EQ(writes[1], expected_grid());
    EXPECT_EQ(writes[2], expected_border());
    EXPECT_EQ(writes[3], expected_keyboard());
    const std::size_t sizes[4] = {writes[0].size(), writes[1].size(), writes[2].size(),
                                  writes[3].size()};
    EXPECT_EQ(sizes[1], 570u);
    EXPECT_EQ(sizes[2], 296u);
    EXPECT_EQ(sizes[3], 504u);
    EXPECT_EQ(std::accumulate(std::begin(sizes), std::end(sizes), std::size_t{0}), 1374u);
}

TEST_F(Screens, GridAndKeyboardShowTheStateCellByCellAndAZeroCellShowsNothing) {
    set_sample_board();
    OutputCapture capture;
    show_game_screen();
    const auto& writes = capture.stop();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[1], expected_grid());
    EXPECT_EQ(writes[1].size(), 569u) << "the zero cell has its move and colour only";
    EXPECT_NE(writes[1].find(cup(7, 9) + bg(1) + cup(7, 8)), std::string::npos);
    EXPECT_EQ(writes[3], expected_keyboard());
    EXPECT_NE(writes[3].find(cup(13, 4) + bg(0) + "Z"), std::string::npos);
}

TEST_F(Screens, AnyCellsAndKeysAreDrawnAsTheirMoveColourAndCharacter) {
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1103515245 + 12345;
        return (seed >> 16) % bound;
    };
    const char characters[] = {0, ' ', 'A', 'E', 'Q', 'Z'};
    for (int round = 0; round < 50; ++round) {
        for (std::size_t cell = 0; cell < TABLE_CHARACTERS.size(); ++cell) {
            TABLE_CHARACTERS[cell] = static_cast<unsigned char>(characters[next(6)]);
            TABLE_COLORS[cell] = static_cast<unsigned char>(next(100));
        }
        for (int letter = 'A'; letter <= 'Z'; ++letter) {
            KEYBOARD_CHARACTER_COLORS[letter] = static_cast<unsigned char>(next(100));
        }
        OutputCapture capture;
        show_game_screen();
        const auto& writes = capture.stop();
        ASSERT_EQ(writes.size(), 4u);
        ASSERT_EQ(writes[1], expected_grid()) << "round " << round;
        ASSERT_EQ(writes[2], expected_border());
        ASSERT_EQ(writes[3], expected_keyboard()) << "round " << round;
    }
}

TEST_F(Screens, WonScreenHasTheBlinkingMessageAndNoKeyboard) {
    OutputCapture capture;
    show_won_screen();
    const auto& writes = capture.stop();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0], "\x1b[2J");
    EXPECT_EQ(writes[1], expected_grid());
    EXPECT_EQ(writes[2], expected_border());
    EXPECT_EQ(writes[3], cup(10, 2) + "\x1b[6mYou guessed it!\x1b[25m\n Press ESC to leave, "
                                      "or any key to play again.");
    EXPECT_EQ(writes[3].size(), 79u);
}

TEST_F(Screens, GameoverScreenNamesTheTargetInUpperCase) {
    TARGET_WORD = packed("CRANE");
    OutputCapture capture;
    show_gameover_screen();
    const auto& writes = capture.stop();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[3], cup(10, 2) + "Too bad! The word was CRANE.\n Press ESC to leave, or any "
                                      "key to play again.");
    EXPECT_EQ(writes[3].size(), 83u);
}

TEST_F(Screens, NoForegroundColourOrAttributeResetIsEverSent) {
    set_sample_board();
    TARGET_WORD = packed("PLANT");
    OutputCapture capture;
    show_game_screen();
    show_won_screen();
    show_gameover_screen();
    const std::string all = capture.text();
    for (const char* forbidden : {"\x1b[0m", "\x1b[m", "\x1b[38;", "\x1b[3"}) {
        EXPECT_EQ(all.find(forbidden), std::string::npos) << "found " << forbidden + 1;
    }
}

TEST_F(Screens, SixthRowSubmittedDoesNotChangeWhatTheGridDraws) {
    CURRENT_WORD_INDEX = 6;
    OutputCapture capture;
    show_grid();
    EXPECT_EQ(capture.stop().at(0), expected_grid());
}

} // namespace
