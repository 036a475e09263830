// Whole games typed key by key in a real terminal, read as a person sees them.
#include "game_rules.hpp"
#include "program_texts.hpp"
#include "pty_harness.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using namespace fiveword::e2e;
using namespace fiveword_test;

namespace {

// Allowed words that are not answers: a game of them is always lost.
const std::array<std::string, 6> NEVER_TARGETS = {"pally", "blowy", "darns",
                                                  "loran", "ports", "chops"};

std::string upper(std::string word) {
    for (char& c : word) {
        c = static_cast<char>(c & ~0x20);
    }
    return word;
}

// What a key shows after the given rows, which missed the target.
int key_colour(char letter, const std::vector<std::string>& rows, const std::string& target) {
    int colour = GREY;
    for (const std::string& row : rows) {
        colour = key_after(colour, letter, row, target);
    }
    return colour;
}

struct Snapshot {
    std::vector<RowColours> cells;
    std::map<char, int> keys;
};

class Game : public ::testing::Test {
  protected:
    void start(std::optional<std::string> stats = std::nullopt,
               std::optional<termios> settings = std::nullopt) {
        PtyOptions options;
        options.program = FIVEWORD_BINARY;
        options.stats_txt = std::move(stats);
        options.initial_settings = settings;
        program_.emplace(std::move(options));
        ASSERT_TRUE(program_->wait_first_screen()) << program_->describe();
    }
    PtyProgram& p() {
        return *program_;
    }
    // Types keys and waits until the screen they lead to is wholly on the terminal: a
    // clear after the keys, then the last bytes of that screen (of one of the screens
    // given).
    void key_then(std::string_view bytes, std::initializer_list<std::string_view> screen_ends) {
        const std::size_t mark = p().raw().size();
        p().send(bytes);
        ASSERT_TRUE(p().wait_for([&](const PtyProgram& s) {
            const std::string since = s.raw_since(mark);
            const std::size_t clear = since.rfind("\x1b[2J");
            if (clear == std::string::npos) {
                return false;
            }
            for (const std::string_view end : screen_ends) {
                if (since.find(end, clear) != std::string::npos) {
                    return true;
                }
            }
            return false;
        })) << p().describe();
    }
    void key_then(std::string_view bytes, std::string_view screen_end) {
        key_then(bytes, {screen_end});
    }
    void start_game() {
        key_then("x", GAME_SCREEN_END);
    }
    // Types a row, then Enter, each key's screen drawn before the next key.
    void submit(const std::string& word) {
        for (const char letter : word) {
            key_then(std::string(1, letter), GAME_SCREEN_END);
        }
        key_then("\n", GAME_SCREEN_END);
    }
    Snapshot snapshot(int rows) {
        Snapshot shot;
        for (int r = 0; r < rows; ++r) {
            RowColours cells{};
            for (int c = 0; c < 5; ++c) {
                cells[c] = p().bg_at(r + 2, c + 5);
            }
            shot.cells.push_back(cells);
        }
        for (const KeyPlace& key : key_places()) {
            shot.keys[key.letter] = p().bg_at(key.row, key.col);
        }
        return shot;
    }
    std::optional<PtyProgram> program_;
};

TEST_F(Game, ALostGameColoursEveryCellAndKeyByTheTargetItThenNames) {
    start(std::string(64, '\0'));
    start_game();
    std::vector<Snapshot> shots;
    std::vector<std::string> rows;
    for (int row = 0; row < 5; ++row) {
        submit(NEVER_TARGETS[row]);
        rows.push_back(upper(NEVER_TARGETS[row]));
        shots.push_back(snapshot(row + 1));
        EXPECT_EQ(p().text_at(row + 2, 5, 5), rows.back());
    }
    p().send(NEVER_TARGETS[5]);
    key_then("\n", END_SCREEN_END);
    rows.push_back(upper(NEVER_TARGETS[5]));
    const std::string line = p().row_text(10);
    ASSERT_EQ(line.size(), 29u) << line;
    const std::string target = line.substr(23, 5);
    EXPECT_EQ(line.substr(28), ".");
    EXPECT_EQ(p().row_text(11), " Press ESC to leave, or any key to play again.");
    EXPECT_EQ(p().row_text(12), "") << "no keyboard on the end screen";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE("row " + rows[r] + " against " + target);
        RowColours shown{};
        for (int c = 0; c < 5; ++c) {
            shown[c] = p().bg_at(static_cast<int>(r) + 2, c + 5);
        }
        EXPECT_EQ(shown, row_colours(rows[r], target));
    }
    for (std::size_t after = 0; after < shots.size(); ++after) {
        const std::vector<std::string> so_far(rows.begin(), rows.begin() + after + 1);
        for (const auto& [letter, colour] : shots[after].keys) {
            EXPECT_EQ(colour, key_colour(letter, so_far, target))
                << letter << " after row " << after + 1 << ", target " << target;
        }
    }
    p().send("\x1b");
    const auto status = p().wait_exit();
    ASSERT_TRUE(status) << p().describe();
    EXPECT_EQ(status->exit_code(), 0);
}

TEST_F(Game, ARejectedRowFlashesRedThenGreyAndKeysTypedMeanwhileAreAllHandled) {
    start();
    start_game();
    for (const char letter : std::string("zzzzz")) {
        key_then(std::string(1, letter), GAME_SCREEN_END);
    }
    const std::size_t mark = p().raw().size();
    // Enter, then DEL and a letter at once: they wait out the pause in the input queue.
    p().send("\n\x7f"
             "a");
    ASSERT_TRUE(p().wait_for_text(2, 5, "ZZZZA")) << p().describe();
    ASSERT_TRUE(p().wait_for([&](const PtyProgram& s) {
        return s.raw_since(mark).ends_with(GAME_SCREEN_END);
    })) << p().describe();
    const std::string since = p().raw_since(mark);
    for (int c = 5; c <= 9; ++c) {
        const std::string red_cell = "\x1b[02;0" + std::to_string(c) + "H\x1b[48;5;01mZ";
        EXPECT_NE(since.find(red_cell), std::string::npos) << "column " << c << " not red";
        EXPECT_EQ(p().bg_at(2, c), GREY) << "column " << c << " still red";
    }
    EXPECT_EQ(p().bg_at(3, 5), GREY) << "the cursor row did not move";
    // The red screen, the grey one after the pause, then one screen for each queued key.
    std::size_t clears = 0;
    for (std::size_t at = since.find("\x1b[2J"); at != std::string::npos;
         at = since.find("\x1b[2J", at + 1)) {
        ++clears;
    }
    EXPECT_EQ(clears, 5u);
}

TEST_F(Game, TheKeyThatLeavesAnEndScreenStartsANewEmptyGameAndIsNotTyped) {
    const std::string record(64, '\0');
    start(record);
    start_game();
    for (int row = 0; row < 5; ++row) {
        submit(NEVER_TARGETS[row]);
    }
    p().send(NEVER_TARGETS[5]);
    key_then("\n", END_SCREEN_END);
    EXPECT_EQ(p().text_at(10, 2, 7), "Too bad");
    key_then("a", GAME_SCREEN_END);
    for (int r = 2; r <= 7; ++r) {
        EXPECT_EQ(p().text_at(r, 5, 5), "     ") << "row " << r;
        for (int c = 5; c <= 9; ++c) {
            EXPECT_EQ(p().bg_at(r, c), GREY);
        }
    }
    for (const KeyPlace& key : key_places()) {
        EXPECT_EQ(p().bg_at(key.row, key.col), GREY) << key.letter;
    }
    key_then("b", GAME_SCREEN_END);
    EXPECT_EQ(p().text_at(2, 5, 5), "B    ");
    p().send("\x1b");
    ASSERT_TRUE(p().wait_exit());
}

std::vector<std::string> answers() {
    std::ifstream file(std::string(FIVEWORD_WORDS_DIR) + "/answers.txt");
    std::vector<std::string> words;
    for (std::string line; std::getline(file, line);) {
        words.push_back(upper(line));
    }
    return words;
}

// The candidate that splits the candidates into the most groups by the colours it would
// earn: a guess that learns the most.
std::string best_split(const std::vector<std::string>& candidates) {
    std::string best = candidates.front();
    std::size_t most = 0;
    for (const std::string& guess : candidates) {
        std::set<RowColours> groups;
        for (const std::string& target : candidates) {
            groups.insert(row_colours(guess, target));
        }
        if (groups.size() > most) {
            most = groups.size();
            best = guess;
        }
    }
    return best;
}

std::uint64_t counter(const std::string& block, int index) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(block[8 * index + i]);
    }
    return value;
}

// Plays from the colours on the screen until a game is won; every game, lost or won, is
// recorded at once.
TEST_F(Game, AWonGameShowsItsGreenRowAndTheBlinkingMessageAndIsRecordedByRow) {
    start(std::string(64, '\0'));
    start_game();
    const std::vector<std::string> all = answers();
    ASSERT_EQ(all.size(), ANSWER_COUNT);
    int games = 0;
    int won_on = 0;
    while (won_on == 0 && games < 5) {
        ++games;
        std::vector<std::string> candidates = all;
        for (int row = 0; row < 6; ++row) {
            const std::string guess = row == 0 ? "SLATE" : best_split(candidates);
            for (const char letter : guess) {
                key_then(std::string(1, letter), GAME_SCREEN_END);
            }
            key_then("\n", {GAME_SCREEN_END, END_SCREEN_END});
            RowColours shown{};
            for (int c = 0; c < 5; ++c) {
                shown[c] = p().bg_at(row + 2, c + 5);
            }
            if (p().text_at(10, 2, 15) == "You guessed it!") {
                won_on = row + 1;
                break;
            }
            if (p().text_at(10, 2, 7) == "Too bad") {
                key_then("x", GAME_SCREEN_END);
                break;
            }
            std::vector<std::string> fitting;
            for (const std::string& target : candidates) {
                if (row_colours(guess, target) == shown) {
                    fitting.push_back(target);
                }
            }
            ASSERT_FALSE(fitting.empty()) << "no answer fits the colours of " << guess;
            candidates = fitting;
        }
    }
    ASSERT_NE(won_on, 0) << "no game won in " << games;
    for (int c = 5; c <= 9; ++c) {
        EXPECT_EQ(p().bg_at(won_on + 1, c), GREEN) << "column " << c;
    }
    // Rapid blink (6) on the first line only; the terminal model shows only slow blink, so
    // the sequences are checked in the output.
    EXPECT_EQ(p().text_at(10, 2, 15), "You guessed it!");
    EXPECT_TRUE(p().raw().ends_with("\x1b[10;02H\x1b[6mYou guessed it!\x1b[25m\r\n Press ESC to "
                                    "leave, or any key to play again."));
    for (int c = 2; c <= 16; ++c) {
        EXPECT_EQ(p().bg_at(10, c), BLACK) << "column " << c;
    }
    EXPECT_EQ(p().row_text(11), " Press ESC to leave, or any key to play again.");
    for (int c = 1; c <= 46; ++c) {
        EXPECT_FALSE(p().blink_at(11, c)) << "the second line does not blink";
    }
    EXPECT_EQ(p().row_text(12), "") << "no keyboard on the end screen";
    const std::string record = p().read_file("stats.txt").value_or("");
    ASSERT_EQ(record.size(), 64u);
    EXPECT_EQ(counter(record, 0), static_cast<std::uint64_t>(games));
    EXPECT_EQ(counter(record, won_on), 1u);
    EXPECT_EQ(counter(record, 7), static_cast<std::uint64_t>(games - 1));
    p().send("\x1b");
    const auto status = p().wait_exit();
    ASSERT_TRUE(status) << p().describe();
    EXPECT_EQ(status->exit_code(), 0);
}

// ---- Backspace as the terminal sends it ---------------------------------------------------

// The terminal's erase character, found at start, deletes as DEL does; DEL always deletes;
// no other byte does, not even the erase character's usual stand-in ^H.
struct EraseCase {
    const char* name;
    cc_t erase; // the terminal's erase character (VERASE) when the game starts
    std::string keys;
    const char* row;
};

std::ostream& operator<<(std::ostream& out, const EraseCase& c) {
    return out << c.name;
}

const EraseCase ERASE_CASES[] = {
    {"UsualDelDeletes", 0x7f, "ab\177c", "AC   "},
    {"UsualDelLeavesCtrlHAlone", 0x7f, "ab\bc", "ABC  "},
    {"CtrlHDeletes", '\b', "ab\bc", "AC   "},
    {"CtrlHTerminalStillTakesDel", '\b', "ab\177c", "AC   "},
    {"CtrlHEmptiesAFullRow", '\b', "crane\b\b\b\b\b\bs", "S    "},
    {"EraseTurnedOffLeavesNulAlone", _POSIX_VDISABLE, std::string("ab\0c", 4), "ABC  "},
    {"EraseTurnedOffStillTakesDel", _POSIX_VDISABLE, "ab\177c", "AC   "},
};

class Erase : public Game, public ::testing::WithParamInterface<EraseCase> {};

INSTANTIATE_TEST_SUITE_P(Terminals, Erase, ::testing::ValuesIn(ERASE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Erase, CorrectsTheRowAsTheTerminalsBackspaceSendsIt) {
    termios settings = PtyProgram::fresh_terminal_settings();
    settings.c_cc[VERASE] = GetParam().erase;
    start(std::nullopt, settings);
    start_game();
    for (const char key : GetParam().keys) {
        key_then(std::string(1, key), GAME_SCREEN_END);
    }
    EXPECT_EQ(p().text_at(2, 5, 5), GetParam().row) << p().describe();
}

// Keys from a file are the same bytes whatever terminal the screen goes to: ^H before each
// Enter is dropped, so six rows are judged and the game is lost and recorded.
TEST(ScriptedKeys, CtrlHIsDroppedEvenWhereTheTerminalErasesWithIt) {
    PtyOptions options;
    options.program = FIVEWORD_BINARY;
    options.stats_txt = std::string(64, '\0');
    options.initial_settings = PtyProgram::fresh_terminal_settings();
    options.initial_settings->c_cc[VERASE] = '\b';
    std::string keys = "x";
    for (const std::string& word : NEVER_TARGETS) {
        keys += word + "\b\n";
    }
    options.stdin_content = keys;
    PtyProgram p(options);
    const auto status = p.wait_exit();
    ASSERT_TRUE(status) << p.describe();
    EXPECT_EQ(status->exit_code(), 1) << status->describe();
    EXPECT_EQ(p.read_file("stats.txt"), counter_block({1, 0, 0, 0, 0, 0, 0, 1}));
}

} // namespace
