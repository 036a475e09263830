// The game state, its reset, and the judgement of a submitted row.
#include "support.hpp"

#include "game_rules.hpp"

#include "fiveword.hpp"
#include "keyboard.hpp"
#include "screen_manager.hpp"
#include "state_manager.hpp"
#include "stats_manager.hpp"

#include <algorithm>
#include <chrono>
#include <map>

using namespace fiveword;
using fiveword_test::bg;
using fiveword_test::counter_block;
using fiveword_test::cup;
using fiveword_test::filled;
using fiveword_test::OutputCapture;
using fiveword_test::packed;

namespace {

constexpr int G = fiveword_test::GREY;
constexpr int Y = fiveword_test::YELLOW;
constexpr int N = fiveword_test::GREEN;

// Plays rows through the real key handling, so a test sees what a player's keystrokes do. A test
// first puts the globals in place with start_game(), then submits rows and reads the board, the
// keys and GAMESTATE.
class Judgement : public fiveword_test::GameTest {
  protected:
    // Types a row and submits it, as the player does.
    void submit(std::string_view word) {
        type(word);
        type("\n");
    }
    // Repeated letters share one map entry, so the keys of LEVEL are three: L, E and V.
    static std::map<char, int> keys_of(std::string_view letters) {
        std::map<char, int> keys;
        for (const char letter : letters) {
            keys[letter] = KEYBOARD_CHARACTER_COLORS[static_cast<unsigned char>(letter)];
        }
        return keys;
    }
    // Sets just the phase and the target. Board, position and key colours stay as they are, so a
    // second game in the same test needs reset_gamestate() first.
    static void start_game(std::string_view target) {
        GAMESTATE = 1;
        TARGET_WORD = packed(target);
    }
};

TEST_F(Judgement, ResetRestoresEveryItemAndEveryByte) {
    // Each item gets a value that differs from its reset value, so one that the reset skips shows
    // up below.
    GAMESTATE = 3;
    TARGET_WORD = packed("CRANE");
    CURRENT_WORD_INDEX = 6;
    CURRENT_WORD_CHARACTER_INDEX = 4;
    std::ranges::fill(TABLE_CHARACTERS, 'Q');
    std::ranges::fill(TABLE_COLORS, 2);
    std::ranges::fill(KEYBOARD_CHARACTER_COLORS, 3);
    std::ranges::fill(TARGET_CHAR_TABLE, 5);
    reset_gamestate();
    EXPECT_EQ(GAMESTATE, 0);
    EXPECT_EQ(TARGET_WORD, 0u);
    EXPECT_EQ(CURRENT_WORD_INDEX, 0u);
    EXPECT_EQ(CURRENT_WORD_CHARACTER_INDEX, 0u);
    EXPECT_EQ(std::to_array(TABLE_CHARACTERS), filled<48>(' ')) << "filler bytes included";
    EXPECT_EQ(std::to_array(TABLE_COLORS), filled<48>(8));
    EXPECT_EQ(std::to_array(KEYBOARD_CHARACTER_COLORS), filled<128>(8))
        << "non-letter entries included";
    EXPECT_EQ(std::to_array(TARGET_CHAR_TABLE), filled<128>(0));
}

// One judged row: cells has a colour for each of the five positions, keys one for each distinct
// letter. In keys, 2 marks a letter with a green cell, 3 one that is yellow at best, 0 one that
// the target lacks. With target CRANE and row EERIE, the last E is green and uses up the only E,
// so the first two are grey, yet the key of E is 2.
struct ColourCase {
    const char* target;
    const char* row;
    std::vector<int> cells;
    std::map<char, int> keys;
};

// Rows judged from an empty keyboard: letters repeated in the row, in the target, or both.
const ColourCase WORKED_EXAMPLES[] = {
    {"CRANE", "LEVEL", {G, Y, G, G, G}, {{'L', 0}, {'E', 3}, {'V', 0}}},
    {"CRANE", "EERIE", {G, G, Y, G, N}, {{'E', 2}, {'R', 3}, {'I', 0}}},
    {"PLANT", "ALARM", {G, N, N, G, G}, {{'A', 2}, {'L', 2}, {'R', 0}, {'M', 0}}},
    {"LEVEL", "LLAMA", {N, Y, G, G, G}, {{'L', 2}, {'A', 0}, {'M', 0}}},
    {"LEVEL", "EERIE", {Y, N, G, G, G}, {{'E', 2}, {'R', 0}, {'I', 0}}},
    {"SPEED", "ALONE", {G, G, G, G, Y}, {{'A', 0}, {'L', 0}, {'O', 0}, {'N', 0}, {'E', 3}}},
};

// The tests' own rules, which the fuzzer and the end-to-end games judge by, give the same.
TEST(TestRules, TheOracleColoursTheWorkedExamplesAsTheGameMust) {
    for (const ColourCase& c : WORKED_EXAMPLES) {
        SCOPED_TRACE(std::string(c.target) + " / " + c.row);
        const fiveword_test::RowColours cells = fiveword_test::row_colours(c.row, c.target);
        EXPECT_EQ(std::vector<int>(cells.begin(), cells.end()), c.cells);
        for (const auto& [letter, colour] : c.keys) {
            EXPECT_EQ(fiveword_test::key_after(G, letter, c.row, c.target), colour) << letter;
        }
    }
    // Carries the key of R through three rows: yellow after EERIE, green after TRAIN, and RARER,
    // where R is yellow at best, must not lower it.
    int key = G;
    for (const char* row : {"EERIE", "TRAIN", "RARER"}) {
        key = fiveword_test::key_after(key, 'R', row, "CRANE");
    }
    EXPECT_EQ(key, N) << "a green key stays green though its letter is yellow later";
}

TEST_F(Judgement, RowsAreColouredCellByCellAndKeyByKey) {
    for (const ColourCase& c : WORKED_EXAMPLES) {
        SCOPED_TRACE(std::string(c.target) + " / " + c.row);
        reset_gamestate();
        start_game(c.target);
        submit(c.row);
        EXPECT_EQ(row_colors(0), c.cells);
        EXPECT_EQ(keys_of(c.row), c.keys);
        EXPECT_EQ(CURRENT_WORD_INDEX, 1u);
        EXPECT_EQ(CURRENT_WORD_CHARACTER_INDEX, 0u);
        EXPECT_EQ(GAMESTATE, 1);
        // A count lowered past zero would wrap to 255 in its unsigned char, and five letters
        // cannot give more than 5, so the bound catches both mistakes.
        EXPECT_TRUE(std::all_of(std::begin(TARGET_CHAR_TABLE), std::end(TARGET_CHAR_TABLE),
                                [](unsigned char count) { return count <= 5; }));
    }
}

TEST_F(Judgement, KeysGatherWhatIsKnownOverSeveralRows) {
    start_game("CRANE");
    submit("EERIE");
    EXPECT_EQ(keys_of("ERI"), (std::map<char, int>{{'E', 2}, {'R', 3}, {'I', 0}}));
    submit("TRAIN");
    EXPECT_EQ(row_colors(1), (std::vector<int>{G, N, N, G, Y}));
    EXPECT_EQ(keys_of("RANT"), (std::map<char, int>{{'R', 2}, {'A', 2}, {'N', 3}, {'T', 0}}));
    // RARER has no green cell. Its first R takes the target's single R as yellow and the other two
    // are grey, while the keys of R, A and E keep the green they got from the two rows before.
    submit("RARER");
    EXPECT_EQ(row_colors(2), (std::vector<int>{Y, Y, G, Y, G}));
    EXPECT_EQ(keys_of("RAE"), (std::map<char, int>{{'R', 2}, {'A', 2}, {'E', 2}}));
    EXPECT_EQ(CURRENT_WORD_INDEX, 3u);
    for (int letter = 0; letter < 128; ++letter) {
        if (letter < 'A' || letter > 'Z') {
            EXPECT_EQ(KEYBOARD_CHARACTER_COLORS[letter], 8) << "non-letter entry " << letter;
        }
    }
}

TEST_F(Judgement, AWinColoursTheRowGreenLeavesTheKeysAndRecordsTheRow) {
    // The file has to exist beforehand, since the game does not create it; empty, it counts as
    // eight zeros.
    dir_.write_file("stats.txt", "");
    start_game("CRANE");
    submit("TRAIN");
    // N is yellow on the keyboard from TRAIN, and C has not been typed yet. The winning row turns
    // both cells green and still must leave their keys alone.
    const auto keys_before = std::to_array(KEYBOARD_CHARACTER_COLORS);
    submit("CRANE");
    EXPECT_EQ(GAMESTATE, 2);
    EXPECT_EQ(row_colors(1), (std::vector<int>{N, N, N, N, N}));
    EXPECT_EQ(std::to_array(KEYBOARD_CHARACTER_COLORS), keys_before);
    EXPECT_EQ(CURRENT_WORD_INDEX, 2u);
    EXPECT_EQ(CURRENT_WORD_CHARACTER_INDEX, 0u);
    EXPECT_EQ(dir_.read_file("stats.txt"), counter_block({1, 0, 1, 0, 0, 0, 0, 0}));
}

TEST_F(Judgement, TheSixthRowDecidesBetweenAWinOnRowSixAndALoss) {
    const struct {
        const char* last_row;
        std::int64_t phase;
        std::uint64_t counter;
    } cases[] = {{"CRANE", 2, 6}, {"PLANT", 3, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last_row);
        dir_.write_file("stats.txt", "");
        std::ranges::fill(STATS_BUFFER, 0);
        reset_gamestate();
        start_game("CRANE");
        for (int row = 0; row < 5; ++row) {
            submit("LEVEL");
        }
        submit(c.last_row);
        EXPECT_EQ(GAMESTATE, c.phase);
        EXPECT_EQ(CURRENT_WORD_INDEX, 6u);
        EXPECT_EQ(CURRENT_WORD_CHARACTER_INDEX, 0u);
        // Counters 1 to 6 take wins by row and 7 takes losses, so a finished game adds one to the
        // total in counter 0 and one to a single other counter.
        std::uint64_t counters[8] = {1, 0, 0, 0, 0, 0, 0, 0};
        counters[c.counter] = 1;
        EXPECT_EQ(dir_.read_file("stats.txt"), counter_block(counters));
    }
    // The board still shows the last case, PLANT against CRANE, with A and N in place; this check
    // depends on the order of the cases.
    EXPECT_EQ(row_colors(5), (std::vector<int>{G, G, N, N, G})) << "a lost row is coloured";
}

TEST_F(Judgement, ARejectedRowFlashesRedForThePauseAndChangesNothing) {
    dir_.write_file("stats.txt", "");
    start_game("CRANE");
    type("QQQQQ");
    const auto keys_before = std::to_array(KEYBOARD_CHARACTER_COLORS);
    OutputCapture capture;
    const auto start = std::chrono::steady_clock::now();
    type("\n");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto& writes = capture.stop();
    // A screen takes four writes, so index 0 begins the red one and index 4 the grey one. The
    // assertion ends the test before a shorter list could be indexed.
    ASSERT_EQ(writes.size(), 8u) << "two whole game screens";
    EXPECT_EQ(writes[0], "\x1b[2J");
    EXPECT_NE(writes[1].find(cup(2, 5) + bg(1) + "Q"), std::string::npos) << "red row";
    EXPECT_NE(writes[1].find(cup(2, 9) + bg(1) + "Q"), std::string::npos);
    EXPECT_EQ(writes[4], "\x1b[2J");
    EXPECT_NE(writes[5].find(cup(2, 5) + bg(8) + "Q"), std::string::npos) << "grey again";
    EXPECT_EQ(writes[5].find(bg(1)), std::string::npos);
    // Just a lower bound, since a loaded machine can stretch the pause.
    EXPECT_GE(seconds, 0.130);
    EXPECT_EQ(row_letters(0), "QQQQQ");
    EXPECT_EQ(std::to_array(TABLE_COLORS), filled<48>(8)) << "all eight colour bytes back to grey";
    EXPECT_EQ(CURRENT_WORD_INDEX, 0u);
    // The position stays past the fifth letter, so the player has to delete before typing a
    // correction.
    EXPECT_EQ(CURRENT_WORD_CHARACTER_INDEX, 5u);
    EXPECT_EQ(GAMESTATE, 1);
    EXPECT_EQ(std::to_array(KEYBOARD_CHARACTER_COLORS), keys_before);
    EXPECT_EQ(dir_.read_file("stats.txt"), "") << "the statistics file is untouched";
}

TEST_F(Judgement, ARejectedSixthRowDoesNotEndTheGameAndACorrectedRowIsJudged) {
    start_game("CRANE");
    for (int row = 0; row < 5; ++row) {
        submit("LEVEL");
    }
    {
        OutputCapture quiet;
        submit("ZZZZZ");
    }
    EXPECT_EQ(GAMESTATE, 1);
    EXPECT_EQ(CURRENT_WORD_INDEX, 5u);
    type("\x7f\x7f\x7f\x7f\x7f");
    submit("TRAIN");
    // TRAIN is accepted but is not the target, and as the sixth judged row it ends the game as a
    // loss.
    EXPECT_EQ(GAMESTATE, 3);
    EXPECT_EQ(row_colors(5), (std::vector<int>{G, N, N, G, Y}));
}

} // namespace
