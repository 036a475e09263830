// Key handling: every byte value in every phase and every cursor column.
#include "support.hpp"

#include "fiveword.hpp"
#include "input_manager.hpp"
#include "keyboard.hpp"
#include "screen_manager.hpp"
#include "state_manager.hpp"
#include "termios.hpp"

#include <unistd.h>

#include <cctype>
#include <vector>

using namespace fiveword;
using fiveword_test::filled;
using fiveword_test::OutputCapture;
using fiveword_test::packed;

namespace {

// Fixture for the key tests. Its helper fixes the target and plays row 0, so that a test starts
// from a board which already has letters and colours that a stray change would disturb.
class Keys : public fiveword_test::GameTest {
  protected:
    // A game in progress on row 1 (row 0 accepted) with the given number of letters typed.
    static void playing_at_column(std::uint64_t column) {
        // Phase and target come before any typing: in phase 2 or 3 the first byte would be used up
        // starting a new game, and a target of TRAIN would end the game on row 0.
        GAMESTATE = 1;
        TARGET_WORD = packed("CRANE");
        type("TRAIN\n");
        // No newline follows, so row 1 stays open: column 0 types nothing, 3 types PLA, 5 types
        // PLANT. A column above 5 would still give five letters.
        type(std::string("PLANT").substr(0, column));
    }
};

enum class Effect { Type, Delete, Judge, Nothing };

// The rules of the playing phase as a table: what each kind of byte does at column 0, at
// columns 1 to 4 and at column 5 (a full row).
struct Rule {
    // Only a label for failure traces; the values sent are in members, as ints from 0 to 255.
    const char* bytes;
    std::vector<int> members;
    Effect at_column[3];
};

// Both ends are included: 'A' to 'Z' gives the 26 values 65 to 90.
std::vector<int> range(int first, int last) {
    std::vector<int> bytes;
    for (int byte = first; byte <= last; ++byte) {
        bytes.push_back(byte);
    }
    return bytes;
}

// With the terminal's erase character (none, or a byte other than DEL) deleting as DEL does.
std::vector<Rule> playing_rules(unsigned char erase) {
    const Effect deletes[3] = {Effect::Nothing, Effect::Delete, Effect::Delete};
    // "any other" has to stay last, because the loop below fills it through rules.back(); the
    // erase rule is therefore inserted at the front.
    std::vector<Rule> rules = {
        {"DEL", {127}, {deletes[0], deletes[1], deletes[2]}},
        {"Enter", {10}, {Effect::Nothing, Effect::Nothing, Effect::Judge}},
        {"A to Z", range('A', 'Z'), {Effect::Type, Effect::Type, Effect::Nothing}},
        {"a to z", range('a', 'z'), {Effect::Type, Effect::Type, Effect::Nothing}},
        {"any other", {}, {Effect::Nothing, Effect::Nothing, Effect::Nothing}},
    };
    // With erase turned off, the _POSIX_VDISABLE byte is an ordinary one and must fall under "any
    // other", not be expected to delete.
    if (erase != _POSIX_VDISABLE) {
        rules.insert(rules.begin(), {"erase", {erase}, {deletes[0], deletes[1], deletes[2]}});
    }
    std::vector<bool> listed(256, false);
    // ESC is marked as listed though no rule holds it: it ends the program, and would take the
    // test down with it.
    listed[27] = true;
    for (const Rule& rule : rules) {
        for (const int byte : rule.members) {
            listed[static_cast<std::size_t>(byte)] = true;
        }
    }
    // Whatever is still unlisted does nothing. Without an erase character that is 256 - 1 (ESC) -
    // 1 (DEL) - 1 (Enter) - 52 letters = 201 bytes; with ^H or '#' it is 200.
    for (int byte = 0; byte < 256; ++byte) {
        if (!listed[static_cast<std::size_t>(byte)]) {
            rules.back().members.push_back(byte);
        }
    }
    return rules;
}

// No erase character (scripted input, or erase turned off), the usual ^H, and the old '#'.
class EveryByte : public Keys, public ::testing::WithParamInterface<unsigned char> {
  protected:
    void SetUp() override {
        Keys::SetUp();
        ERASE_CHAR = GetParam();
    }
    // ERASE_CHAR is global and outlives the fixture. Left at '\b', it would make byte 8 delete in
    // a later test of the same process that expects it to be dropped.
    void TearDown() override {
        ERASE_CHAR = _POSIX_VDISABLE;
        Keys::TearDown();
    }
};

INSTANTIATE_TEST_SUITE_P(EraseCharacters, EveryByte, ::testing::Values(_POSIX_VDISABLE, '\b', '#'),
                         [](const auto& info) {
                             // Test names may not hold characters such as '#', so the byte's
                             // number is used: the suffixes are None, 8 and 35.
                             return info.param == _POSIX_VDISABLE ? std::string("None")
                                                                  : std::to_string(info.param);
                         });

TEST_P(EveryByte, InEveryColumnOfThePlayingPhase) {
    for (const Rule& rule : playing_rules(GetParam())) {
        for (std::uint64_t column = 0; column <= 5; ++column) {
            const Effect effect = rule.at_column[column == 0 ? 0 : column == 5 ? 2 : 1];
            for (const int byte : rule.members) {
                SCOPED_TRACE(std::string(rule.bytes) + ", column " + std::to_string(column) +
                             ", byte " + std::to_string(byte));
                // Each byte gets a fresh game, so no case depends on what the one before it did.
                reset_gamestate();
                playing_at_column(column);
                const auto characters = std::to_array(TABLE_CHARACTERS);
                const auto colors = std::to_array(TABLE_COLORS);
                std::vector<std::string> writes;
                {
                    // Capturing starts after the setup, so writes holds only what this one byte
                    // caused.
                    OutputCapture capture;
                    process_input_char(static_cast<std::uint64_t>(byte));
                    writes = capture.stop();
                }
                auto expected = characters;
                std::uint64_t expected_row = 1;
                std::uint64_t expected_column = column;
                switch (effect) {
                case Effect::Type:
                    // Rows are 8 cells apart, so row 1 starts at cell 8: a letter typed at column
                    // 4 lands in cell 12.
                    expected[8 + column] = static_cast<unsigned char>(std::toupper(byte));
                    expected_column = column + 1;
                    break;
                case Effect::Delete:
                    // The cursor stands one past the last letter: at column 3 the cell cleared is
                    // 10. The table never expects Delete at column 0, where this would reach into
                    // row 0 and the unsigned column would wrap.
                    expected[8 + column - 1] = ' ';
                    expected_column = column - 1;
                    break;
                case Effect::Judge:
                    // The full row is PLANT and the target CRANE, so the guess is wrong: the
                    // letters stay, the cursor goes to the start of row 2 and the phase remains 1.
                    expected_row = 2;
                    expected_column = 0;
                    break;
                case Effect::Nothing:
                    break;
                }
                ASSERT_EQ(std::to_array(TABLE_CHARACTERS), expected);
                ASSERT_EQ(CURRENT_WORD_INDEX, expected_row);
                ASSERT_EQ(CURRENT_WORD_CHARACTER_INDEX, expected_column);
                ASSERT_EQ(GAMESTATE, 1);
                // Judging may recolour the row and draw, so colours and output are compared only
                // for the other effects.
                if (effect != Effect::Judge) {
                    ASSERT_EQ(std::to_array(TABLE_COLORS), colors);
                    ASSERT_TRUE(writes.empty()) << "a key that judges no row drew a screen";
                }
            }
        }
    }
}

TEST_F(Keys, EveryByteButEscOnAnEndScreenStartsANewGameAndIsNotTyped) {
    for (const std::int64_t phase : {2, 3}) {
        for (int byte = 0; byte < 256; ++byte) {
            if (byte == 27) {
                continue;
            }
            SCOPED_TRACE("phase " + std::to_string(phase) + ", byte " + std::to_string(byte));
            reset_gamestate();
            playing_at_column(5);
            // Neither TRAIN nor PLANT has a Z, so this also catches a new game that resets only
            // the keys of letters played.
            KEYBOARD_CHARACTER_COLORS[std::size_t{'Z'}] = 0;
            GAMESTATE = phase;
            process_input_char(static_cast<std::uint64_t>(byte));
            ASSERT_EQ(GAMESTATE, 1);
            ASSERT_EQ(std::to_array(TABLE_CHARACTERS), filled<48>(' '));
            ASSERT_EQ(std::to_array(TABLE_COLORS), filled<48>(8));
            ASSERT_EQ(std::to_array(KEYBOARD_CHARACTER_COLORS), filled<128>(8));
            ASSERT_EQ(CURRENT_WORD_INDEX, 0u);
            ASSERT_EQ(CURRENT_WORD_CHARACTER_INDEX, 0u);
            ASSERT_NE(TARGET_WORD, 0u);
            // Five letters of one byte each take 40 bits; anything above them would not be a
            // five-letter word.
            ASSERT_EQ(TARGET_WORD >> 40, 0u);
        }
    }
}

TEST_F(Keys, TypingEditingAndSubmittingARow) {
    GAMESTATE = 1;
    TARGET_WORD = packed("CRANE");
    type("a");
    type("A");
    EXPECT_EQ(row_letters(0), "AA   ") << "both cases type the upper-case letter";
    // Two letters, three deletes: the last one meets column 0 and must leave the unsigned cursor
    // at 0.
    type("\x7f\x7f\x7f");
    EXPECT_EQ(row_letters(0), "     ");
    EXPECT_EQ(CURRENT_WORD_CHARACTER_INDEX, 0u);
    type("cran\n");
    EXPECT_EQ(CURRENT_WORD_INDEX, 0u) << "Enter on a short row does nothing";
    type("ex");
    EXPECT_EQ(row_letters(0), "CRANE") << "a sixth letter is dropped";
    type("\b\r");
    EXPECT_EQ(row_letters(0), "CRANE") << "bytes 8 and 13 are dropped";
    type("\x7f");
    EXPECT_EQ(row_letters(0), "CRAN ");
    EXPECT_EQ(CURRENT_WORD_CHARACTER_INDEX, 4u);
}

TEST_F(Keys, AfterAnEndScreenTheSecondLetterIsTheFirstTyped) {
    GAMESTATE = 2;
    type("aa");
    EXPECT_EQ(row_letters(0), "A    ");
    EXPECT_EQ(CURRENT_WORD_CHARACTER_INDEX, 1u);
}

TEST_F(Keys, EscEndsTheProgramInEveryPhaseAndColumnWithStatus0) {
    // The empty file must exist, since without a stats.txt no game would be recorded and the final
    // check would prove nothing.
    dir_.write_file("stats.txt", "");
    for (const std::int64_t phase : {1, 2, 3}) {
        for (const std::uint64_t column : {0u, 3u, 5u}) {
            // The statement runs in a child process, so the parent's game state stays untouched
            // between cases, while a write to stats.txt would still be seen by the check after the
            // loops.
            EXPECT_EXIT(
                {
                    playing_at_column(column);
                    GAMESTATE = phase;
                    process_input_char(27);
                },
                ::testing::ExitedWithCode(0), "")
                << "phase " << phase << ", column " << column;
        }
    }
    EXPECT_EQ(dir_.read_file("stats.txt"), "") << "a game left with ESC is not recorded";
}

} // namespace
