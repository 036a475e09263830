// Key handling: every byte value in every phase and every cursor column.
#include "support.hpp"

#include "fiveword.hpp"
#include "input_manager.hpp"
#include "keyboard.hpp"
#include "screen_manager.hpp"
#include "state_manager.hpp"

using namespace fiveword;
using fiveword_test::OutputCapture;
using fiveword_test::packed;

namespace {

class Keys : public fiveword_test::GameTest {
  protected:
    // A game in progress on row 1 (row 0 accepted) with the given number of letters typed.
    static void playing_at_column(std::uint64_t column) {
        GAMESTATE = 1;
        TARGET_WORD = packed("CRANE");
        type("TRAIN\n");
        type(std::string("PLANT").substr(0, column));
    }
};

enum class Effect { Type, TypeUpper, Delete, Judge, Nothing };

// What a byte does in the playing phase at a column, from the table of rules.
Effect expected_effect(int byte, std::uint64_t column) {
    if (byte == 127) {
        return column > 0 ? Effect::Delete : Effect::Nothing;
    }
    if (byte == 10) {
        return column == 5 ? Effect::Judge : Effect::Nothing;
    }
    if (column == 5) {
        return Effect::Nothing;
    }
    if (byte >= 'A' && byte <= 'Z') {
        return Effect::Type;
    }
    if (byte >= 'a' && byte <= 'z') {
        return Effect::TypeUpper;
    }
    return Effect::Nothing;
}

TEST_F(Keys, EveryByteInEveryColumnOfThePlayingPhase) {
    for (std::uint64_t column = 0; column <= 5; ++column) {
        for (int byte = 0; byte < 256; ++byte) {
            if (byte == 27) {
                continue;
            }
            SCOPED_TRACE("column " + std::to_string(column) + ", byte " + std::to_string(byte));
            reset_gamestate();
            playing_at_column(column);
            const auto characters = TABLE_CHARACTERS;
            const auto colors = TABLE_COLORS;
            {
                OutputCapture quiet;
                process_input_char(static_cast<std::uint64_t>(byte));
            }
            auto expected = characters;
            std::uint64_t expected_row = 1;
            std::uint64_t expected_column = column;
            switch (expected_effect(byte, column)) {
            case Effect::Type:
            case Effect::TypeUpper:
                expected[8 + column] = static_cast<unsigned char>(byte & ~0x20);
                expected_column = column + 1;
                break;
            case Effect::Delete:
                expected[8 + column - 1] = ' ';
                expected_column = column - 1;
                break;
            case Effect::Judge:
                expected_row = 2;
                expected_column = 0;
                break;
            case Effect::Nothing:
                break;
            }
            ASSERT_EQ(TABLE_CHARACTERS, expected);
            ASSERT_EQ(CURRENT_WORD_INDEX, expected_row);
            ASSERT_EQ(CURRENT_WORD_CHARACTER_INDEX, expected_column);
            ASSERT_EQ(GAMESTATE, 1);
            if (expected_effect(byte, column) != Effect::Judge) {
                ASSERT_EQ(TABLE_COLORS, colors);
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
            KEYBOARD_CHARACTER_COLORS['Z'] = 0;
            GAMESTATE = phase;
            process_input_char(static_cast<std::uint64_t>(byte));
            ASSERT_EQ(GAMESTATE, 1);
            ASSERT_EQ(TABLE_CHARACTERS, filled<48>(' '));
            ASSERT_EQ(TABLE_COLORS, filled<48>(8));
            ASSERT_EQ(KEYBOARD_CHARACTER_COLORS, filled<128>(8));
            ASSERT_EQ(CURRENT_WORD_INDEX, 0u);
            ASSERT_EQ(CURRENT_WORD_CHARACTER_INDEX, 0u);
            ASSERT_NE(TARGET_WORD, 0u);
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
    dir_.write_file("stats.txt", "");
    for (const std::int64_t phase : {1, 2, 3}) {
        for (const std::uint64_t column : {0u, 3u, 5u}) {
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
