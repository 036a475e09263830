// Drawing primitives byte for byte; the game screens as a terminal shows them.
#include "support.hpp"

#include "game_rules.hpp"
#include "game_screens.hpp"
#include "keyboard.hpp"
#include "print_buff.hpp"
#include "screen_manager.hpp"
#include "state_manager.hpp"
#include "terminal_screen.hpp"

using namespace fiveword;
using fiveword_test::bg;
using fiveword_test::cup;
using fiveword_test::OutputCapture;
using fiveword_test::packed;
using fiveword_test::TerminalScreen;
using fiveword_test::TOP_KEY_ROW;

namespace {

// The string is built from the stored length, not from a terminator, so a zero byte wrongly
// appended to the buffer would show up in a comparison.
std::string buffered() {
    return std::string(PRINT_BUFFER, PRINT_BUFFER_INDEX);
}

class Screens : public fiveword_test::GameTest {};

// The value 256 + 42 pins down the handling of large numbers: 298 must give "42", as its low byte
// does, whereas a remainder by 100 would give "98".
TEST_F(Screens, TwoDigitConversionPacksTensLowUnitsHigh) {
    const struct {
        std::uint64_t number;
        const char* digits;
    } cases[] = {{0, "00"},  {2, "02"},  {9, "09"},       {10, "10"},
                 {13, "13"}, {99, "99"}, {256 + 42, "42"}};
    for (const auto& c : cases) {
        const std::uint16_t value = itoa100(c.number);
        // Reads the two bytes in memory order, so on a little-endian machine the low byte of the
        // result has to hold the tens digit for the text to come out right.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&value), 2), c.digits) << c.number;
    }
}

// The zero character must add nothing: after the last colour the expected text goes straight on to
// the space and the Q.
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
    // Flushed while the capture still runs, so that the escape sequences end up there and the
    // buffer is emptied.
    flush_buff();
    capture.stop();
    EXPECT_EQ(std::string(SM_MOVE_CURSOR), "\x1b[00;00H");
}

TEST_F(Screens, StoredCellIsTheMoveColourAndCharacterAndAZeroCharacterAddsNothing) {
    for (const std::uint64_t color : {0u, 1u, 8u, 42u, 99u}) {
        for (const std::uint64_t character : {0u, 32u, 65u, 90u}) {
            // Zero-filled so that the check past the text means something. Colour 42 with 'A'
            // takes 8 bytes for the move, 10 for the colour and 1 for the letter, 19 of the 32.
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

// The writes of one screen, drawn on a terminal just opened.
struct Drawn {
    std::vector<std::string> writes;
    TerminalScreen screen;
};

// Feeds the writes in order to one terminal, whose state builds up; pass a fresh Drawn for each
// screen.
void draw(void (*show)(), Drawn& drawn) {
    OutputCapture capture;
    show();
    drawn.writes = capture.stop();
    for (const std::string& write : drawn.writes) {
        drawn.screen.feed(write);
    }
}

std::string board_shown(const TerminalScreen& screen) {
    // The 8 is the row stride: the cell at row r, column c, both from zero, has index 8 * r + c.
    return fiveword_test::board_differences(screen, {TABLE_CHARACTERS, TABLE_COLORS, 8});
}

// The board in its frame and the keyboard in the colours of the game state, nothing else,
// and black in force for what follows.
void expect_game_screen(const Drawn& drawn) {
    // The fatal check guards the indexing below, but it leaves only this helper; the calling test
    // runs on.
    ASSERT_EQ(drawn.writes.size(), 4u) << "the clear, then one write for each component";
    EXPECT_EQ(drawn.writes[0], "\x1b[2J");
    EXPECT_EQ(board_shown(drawn.screen), "");
    EXPECT_EQ(fiveword_test::frame_differences(drawn.screen), "");
    // The colour table is indexed by character code, so the pointer starts at the entry for 'A'.
    EXPECT_EQ(fiveword_test::keyboard_differences(drawn.screen,
                                                  &KEYBOARD_CHARACTER_COLORS[std::size_t{'A'}]),
              "");
    EXPECT_EQ(fiveword_test::blank_elsewhere(drawn.screen, true), "");
    EXPECT_EQ(drawn.screen.pen_bg(), 0);
}

void set_sample_board() {
    TABLE_CHARACTERS[0] = 'C';
    TABLE_COLORS[0] = 2;
    TABLE_CHARACTERS[9] = 'R';
    TABLE_COLORS[9] = 3;
    // Row 5, column 4 from zero. Index 0 appears at terminal position (2, 5), so this cell belongs
    // at (7, 9).
    TABLE_CHARACTERS[8 * 5 + 4] = 0;
    TABLE_COLORS[8 * 5 + 4] = 1;
    KEYBOARD_CHARACTER_COLORS[std::size_t{'C'}] = 2;
    KEYBOARD_CHARACTER_COLORS[std::size_t{'R'}] = 3;
    KEYBOARD_CHARACTER_COLORS[std::size_t{'Z'}] = 0;
}

TEST_F(Screens, AfterAResetTheGameScreenShowsGreyCellsAndKeysInTheFrame) {
    Drawn drawn;
    draw(show_game_screen, drawn);
    expect_game_screen(drawn);
    EXPECT_EQ(drawn.screen.cell(2, 5).bg, 8);
    EXPECT_EQ(drawn.screen.text_at(TOP_KEY_ROW.row, TOP_KEY_ROW.first_col, 10),
              TOP_KEY_ROW.letters);
}

TEST_F(Screens, GridAndKeyboardShowTheStateCellByCellAndAZeroCellShowsNothing) {
    set_sample_board();
    Drawn drawn;
    draw(show_game_screen, drawn);
    expect_game_screen(drawn);
    EXPECT_EQ(drawn.screen.cell(2, 5).ch, U'C');
    // Here -1 means that no background was ever set, which differs from colour 0, an explicit
    // black.
    EXPECT_EQ(drawn.screen.cell(7, 9).bg, -1) << "the zero cell keeps what the clear left";
    EXPECT_EQ(drawn.screen.cell(13, 4).bg, 0) << "Z";
}

TEST_F(Screens, AnyCellsAndKeysAreShownInTheirColours) {
    std::uint32_t seed = 12345;
    // The fixed seed makes each run repeat the same boards. Unsigned overflow wraps by definition,
    // and the shift drops the low bits, which vary least in such a generator.
    const auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1103515245 + 12345;
        return (seed >> 16) % bound;
    };
    const char characters[] = {0, ' ', 'A', 'E', 'Q', 'Z'};
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (std::size_t cell = 0; cell < std::size(TABLE_CHARACTERS); ++cell) {
            TABLE_CHARACTERS[cell] = static_cast<unsigned char>(characters[next(6)]);
            // Colours stay within 0 to 99, the range that two digits can express.
            TABLE_COLORS[cell] = static_cast<unsigned char>(next(100));
        }
        for (int letter = 'A'; letter <= 'Z'; ++letter) {
            KEYBOARD_CHARACTER_COLORS[letter] = static_cast<unsigned char>(next(100));
        }
        Drawn drawn;
        draw(show_game_screen, drawn);
        expect_game_screen(drawn);
        // Stops at the first bad round, since a failure inside the helper does not end this loop
        // by itself.
        if (HasFailure()) {
            return;
        }
    }
}

// The board in its frame, no keyboard, and the message in its place.
void expect_end_screen(const Drawn& drawn, std::string_view first_line) {
    ASSERT_EQ(drawn.writes.size(), 4u);
    EXPECT_EQ(drawn.writes[0], "\x1b[2J");
    EXPECT_EQ(board_shown(drawn.screen), "");
    EXPECT_EQ(fiveword_test::frame_differences(drawn.screen), "");
    EXPECT_EQ(fiveword_test::message_differences(drawn.screen, first_line,
                                                 " Press ESC to leave, or any key to play again."),
              "");
    EXPECT_EQ(fiveword_test::blank_elsewhere(drawn.screen, false), "");
    EXPECT_EQ(drawn.screen.pen_bg(), 0);
}

TEST_F(Screens, WonScreenHasTheBlinkingMessageAndNoKeyboard) {
    set_sample_board();
    Drawn drawn;
    draw(show_won_screen, drawn);
    expect_end_screen(drawn, "You guessed it!");
    // Compares the raw bytes to pin the blink codes. Code 25 ends only the blinking, so the
    // background colour stays in force.
    EXPECT_EQ(drawn.writes.at(3), cup(10, 2) + "\x1b[6mYou guessed it!\x1b[25m\n Press ESC to "
                                               "leave, or any key to play again.");
}

TEST_F(Screens, GameoverScreenNamesTheTargetInUpperCase) {
    TARGET_WORD = packed("CRANE");
    Drawn drawn;
    draw(show_gameover_screen, drawn);
    expect_end_screen(drawn, "Too bad! The word was CRANE.");
    EXPECT_EQ(drawn.writes.at(3), cup(10, 2) + "Too bad! The word was CRANE.\n Press ESC to "
                                               "leave, or any key to play again.");
}

TEST_F(Screens, NoForegroundColourOrAttributeResetIsEverSent) {
    set_sample_board();
    TARGET_WORD = packed("PLANT");
    OutputCapture capture;
    show_game_screen();
    show_won_screen();
    show_gameover_screen();
    const std::string all = capture.text();
    // The last entry covers every code starting with 3. Cursor moves to row 3 do not match it,
    // because rows are sent with two digits, as "03".
    for (const char* forbidden : {"\x1b[0m", "\x1b[m", "\x1b[38;", "\x1b[3"}) {
        // Skips the escape byte, so that a failure message does not send a live sequence to the
        // terminal.
        EXPECT_EQ(all.find(forbidden), std::string::npos) << "found " << forbidden + 1;
    }
}

TEST_F(Screens, SixthRowSubmittedDoesNotChangeWhatTheGridDraws) {
    set_sample_board();
    // One past the last row index, 5, so drawing must not depend on this index naming a valid row.
    CURRENT_WORD_INDEX = 6;
    Drawn drawn;
    draw(show_grid, drawn);
    EXPECT_EQ(board_shown(drawn.screen), "");
}

} // namespace
