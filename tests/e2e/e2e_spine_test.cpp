// The program's spine, seen from a real terminal: entering and leaving the alternate
// screen, raw mode and its exact undoing, leaving from the statistics screen, the end
// of standard input, and the first key starting a game.
#include "game_rules.hpp"
#include "program_texts.hpp"
#include "pty_harness.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace fiveword::e2e {
namespace {

using fiveword_test::GREY;

// Once a screen has been drawn completely, the program waits for a key and prints
// nothing; this much silence means it has got there.
constexpr milliseconds DRAWING_DONE{300};

PtyOptions program_options() {
    PtyOptions options;
    options.program = FIVEWORD_BINARY;
    return options;
}

// The statistics screen has been drawn down to its last row, the total.
bool statistics_screen_complete(const PtyProgram& p) {
    return p.row_text(1) == FIRST_SCREEN_TEXT && p.text_at(17, 1, 6) == "total:" &&
           p.char_at(17, 9) != U' ';
}

// Starts the program and waits until its statistics screen is complete and it waits for
// a key.
void start_at_statistics_screen(PtyProgram& p) {
    ASSERT_TRUE(p.wait_for(statistics_screen_complete)) << p.describe();
    ASSERT_TRUE(p.wait_quiet(DRAWING_DONE)) << p.describe();
    ASSERT_FALSE(p.output_ended()) << p.describe();
}

bool screen_blank(const PtyProgram& p) {
    for (int row = 1; row <= p.rows(); ++row) {
        if (!p.row_text(row).empty()) {
            return false;
        }
    }
    return true;
}

// ---- start --------------------------------------------------------------------------------

TEST(StartupTest, EntersAlternateScreenAndHidesCursor) {
    PtyProgram p(program_options());
    ASSERT_TRUE(p.wait_first_screen()) << p.describe();

    EXPECT_TRUE(p.alt_screen()) << p.describe();
    EXPECT_FALSE(p.cursor_visible()) << p.describe();
    const std::string take_over =
        std::string(ENTER_SEQUENCES) + std::string(WHITE_ON_BLACK) + std::string(CLEAR_SCREEN);
    EXPECT_EQ(PtyProgram::escape(p.raw().substr(0, take_over.size())),
              PtyProgram::escape(take_over));
}

struct StatisticsRow {
    int row;
    std::string_view text;
};

TEST(StatisticsScreenTest, ShowsZeroCountsWithoutStatsFile) {
    // Each label is followed by a tab, so every count stands in column 9.
    // clang-format off
    static const StatisticsRow expected[] = {
        {1, FIRST_SCREEN_TEXT},
        {2, ""},
        {3, "1:      0"},
        {5, "2:      0"},
        {7, "3:      0"},
        {9, "4:      0"},
        {11, "5:      0"},
        {13, "6:      0"},
        {15, "failed: 0"},
        {16, "══════════════"},
        {17, "total:  0"},
    };
    // clang-format on
    PtyProgram p(program_options());
    ASSERT_NO_FATAL_FAILURE(start_at_statistics_screen(p));
    for (const StatisticsRow& r : expected) {
        EXPECT_EQ(p.row_text(r.row), r.text) << "row " << r.row << "\n" << p.describe();
    }
}

// ---- raw mode -----------------------------------------------------------------------------

struct SettingsCase {
    const char* name;
    void (*alter)(termios&); // turns a new terminal's settings into the starting ones
};

std::ostream& operator<<(std::ostream& out, const SettingsCase& c) {
    return out << c.name;
}

const SettingsCase SETTINGS_CASES[] = {
    {"AsCreated", [](termios&) {}},
    {"AlteredControlCharsAndSpeed",
     [](termios& t) {
         t.c_cc[VMIN] = 4;
         t.c_cc[VTIME] = 2;
         t.c_cc[VINTR] = 0x02;
         t.c_cc[VERASE] = 0x08;
         t.c_iflag &= ~static_cast<tcflag_t>(IXON);
         t.c_lflag &= ~static_cast<tcflag_t>(ECHOE);
         cfsetispeed(&t, B9600);
         cfsetospeed(&t, B9600);
     }},
    {"EchoAlreadyOff",
     [](termios& t) {
         t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
         t.c_lflag |= ECHONL | NOFLSH;
     }},
    {"AlreadyNonCanonical",
     [](termios& t) {
         t.c_lflag &= ~static_cast<tcflag_t>(ICANON);
         t.c_cc[VMIN] = 0;
         t.c_cc[VTIME] = 5;
     }},
};

class TerminalSettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(TerminalSettingsTest, RawWhileRunningAndRestoredOnLeaving) {
    termios start = PtyProgram::fresh_terminal_settings();
    GetParam().alter(start);
    PtyOptions options = program_options();
    options.initial_settings = start;
    PtyProgram p(options);
    ASSERT_EQ(PtyProgram::settings_diff(start, p.settings_at_start()), "")
        << "the terminal did not take the starting settings";

    ASSERT_TRUE(p.wait_first_screen()) << p.describe();
    auto running = p.settings_now();
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(PtyProgram::settings_diff(raw_mode_of(start), *running), "")
        << "only ICANON and ECHO cleared, VMIN 1 and VTIME 0 should differ from the start";

    p.send("\x1b");
    auto status = p.wait_exit();
    ASSERT_TRUE(status.has_value()) << p.describe();
    EXPECT_EQ(status->exit_code(), 0) << status->describe();
    auto after = p.settings_now();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(PtyProgram::settings_diff(start, *after), "")
        << "the settings after leaving should be those found at start";
}

INSTANTIATE_TEST_SUITE_P(StartingSettings, TerminalSettingsTest,
                         ::testing::ValuesIn(SETTINGS_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- leaving from the statistics screen ---------------------------------------------------

struct LeaveKey {
    const char* name;
    std::string_view bytes;
};

std::ostream& operator<<(std::ostream& out, const LeaveKey& k) {
    return out << k.name;
}

// An arrow key begins with ESC, which is read first and ends the program.
const LeaveKey LEAVE_KEYS[] = {
    {"Escape", "\x1b"},
    {"UpArrow", "\x1b[A"},
    {"LeftArrow", "\x1b[D"},
};

class LeavingTest : public ::testing::TestWithParam<LeaveKey> {};

TEST_P(LeavingTest, RestoresTheTerminalAndExitsWithZero) {
    PtyProgram p(program_options());
    ASSERT_NO_FATAL_FAILURE(start_at_statistics_screen(p));
    const std::size_t mark = p.raw().size();

    p.send(GetParam().bytes);
    auto status = p.wait_exit();
    ASSERT_TRUE(status.has_value()) << p.describe();

    EXPECT_TRUE(status->exited()) << status->describe();
    EXPECT_EQ(status->exit_code(), 0) << status->describe();
    EXPECT_EQ(PtyProgram::escape(p.raw_since(mark)), PtyProgram::escape(LEAVE_SEQUENCES))
        << "after the last screen, only the leaving sequences";
    EXPECT_FALSE(p.alt_screen()) << p.describe();
    EXPECT_TRUE(p.cursor_visible()) << p.describe();
    EXPECT_TRUE(screen_blank(p)) << "the normal screen should be as it was\n" << p.describe();
    EXPECT_EQ(p.cursor(), std::make_pair(1, 1)) << "the cursor should be back where it was";
    auto after = p.settings_now();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(PtyProgram::settings_diff(p.settings_at_start(), *after), "");
}

INSTANTIATE_TEST_SUITE_P(Keys, LeavingTest, ::testing::ValuesIn(LEAVE_KEYS),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- end of standard input ----------------------------------------------------------------

struct InputFileCase {
    const char* name;
    const char* content; // bytes of the standard input file, or nullptr for /dev/null
};

std::ostream& operator<<(std::ostream& out, const InputFileCase& c) {
    return out << c.name;
}

const InputFileCase INPUT_FILE_CASES[] = {
    {"EmptyFile", ""},
    {"OneLetterThenEnd", "x"}, // the letter starts a game, which then meets the end
    {"DevNull", nullptr},
};

class EndOfInputTest : public ::testing::TestWithParam<InputFileCase> {};

TEST_P(EndOfInputTest, ReportsOnTheNormalScreenAndExitsWithOne) {
    PtyOptions options = program_options();
    if (GetParam().content != nullptr) {
        options.stdin_content = GetParam().content;
    } else {
        options.stdin_path = "/dev/null";
    }
    PtyProgram p(options);

    auto status = p.wait_exit();
    ASSERT_TRUE(status.has_value()) << p.describe();

    EXPECT_TRUE(status->exited()) << status->describe();
    EXPECT_EQ(status->exit_code(), 1) << status->describe();
    EXPECT_FALSE(p.alt_screen()) << p.describe();
    EXPECT_TRUE(p.cursor_visible()) << p.describe();
    EXPECT_EQ(p.row_text(1), END_OF_INPUT_MESSAGE) << p.describe();
    for (int row = 2; row <= p.rows(); ++row) {
        EXPECT_EQ(p.row_text(row), "") << "row " << row << "\n" << p.describe();
    }
    // The message comes after the terminal has been given back (the terminal turns
    // its newline into CR LF).
    const std::string tail =
        std::string(LEAVE_SEQUENCES) + std::string(END_OF_INPUT_MESSAGE) + "\r\n";
    EXPECT_TRUE(p.raw().ends_with(tail))
        << "expected the output to end with " << PtyProgram::escape(tail) << "\n"
        << p.describe();
    EXPECT_EQ(p.raw().find(END_OF_INPUT_MESSAGE), p.raw().rfind(END_OF_INPUT_MESSAGE))
        << "the message should be printed once";
    // Standard input is not the terminal, so the terminal's settings are left alone.
    auto after = p.settings_now();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(PtyProgram::settings_diff(p.settings_at_start(), *after), "");
}

INSTANTIATE_TEST_SUITE_P(StandardInputFiles, EndOfInputTest, ::testing::ValuesIn(INPUT_FILE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the first key starts a game ----------------------------------------------------------

// The board's frame: rows 1 to 8, columns 4 to 10.
const std::u32string_view FRAME[] = {
    U"╔═════╗", U"║     ║", U"║     ║", U"║     ║", U"║     ║", U"║     ║", U"║     ║", U"╚═════╝",
};
constexpr int FRAME_TOP = 1;
constexpr int FRAME_LEFT = 4;

// Everything about the screen that differs from a new game's screen, one line each.
std::vector<std::string> new_game_screen_faults(const PtyProgram& p) {
    std::vector<std::string> faults;
    auto where = [](int row, int col) {
        return "(" + std::to_string(row) + "," + std::to_string(col) + ")";
    };
    for (int i = 0; i < 8; ++i) {
        const int row = FRAME_TOP + i;
        for (int j = 0; j < static_cast<int>(FRAME[i].size()); ++j) {
            const int col = FRAME_LEFT + j;
            const Cell c = p.cell(row, col);
            const bool inside = FRAME[i][j] == U' ';
            if (c.ch != FRAME[i][j]) {
                faults.push_back(where(row, col) + " shows '" + PtyProgram::utf8(c.ch) +
                                 "' instead of '" + PtyProgram::utf8(FRAME[i][j]) + "'");
            }
            if (inside && c.bg != GREY) {
                faults.push_back(where(row, col) + " board cell has background " +
                                 std::to_string(c.bg) + " instead of grey");
            }
        }
    }
    // The on-screen keyboard: each key a letter on grey.
    for (const fiveword_test::KeyPlace& k : fiveword_test::key_places()) {
        const Cell c = p.cell(k.row, k.col);
        const char32_t key = static_cast<char32_t>(k.letter);
        if (c.ch != key) {
            faults.push_back(where(k.row, k.col) + " shows '" + PtyProgram::utf8(c.ch) +
                             "' instead of key '" + PtyProgram::utf8(key) + "'");
        }
        if (c.bg != GREY) {
            faults.push_back(where(k.row, k.col) + " key '" + PtyProgram::utf8(key) +
                             "' has background " + std::to_string(c.bg) + " instead of grey");
        }
    }
    return faults;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        out += line + "\n";
    }
    return out;
}

struct FirstKey {
    const char* name;
    std::string_view bytes;
};

std::ostream& operator<<(std::ostream& out, const FirstKey& k) {
    return out << k.name;
}

const FirstKey FIRST_KEYS[] = {
    {"LetterA", "a"},
    {"LetterZ", "z"},
    {"Digit", "7"},
};

class FirstKeyTest : public ::testing::TestWithParam<FirstKey> {};

TEST_P(FirstKeyTest, StartsGameWithEmptyGreyBoardAndKeyboard) {
    PtyProgram p(program_options());
    ASSERT_NO_FATAL_FAILURE(start_at_statistics_screen(p));

    p.send(GetParam().bytes);
    const bool shown =
        p.wait_for([](const PtyProgram& q) { return new_game_screen_faults(q).empty(); });

    EXPECT_TRUE(shown) << joined(new_game_screen_faults(p)) << p.describe();
    EXPECT_TRUE(p.alt_screen()) << p.describe();
    EXPECT_FALSE(p.output_ended()) << "the program should still be running\n" << p.describe();
}

INSTANTIATE_TEST_SUITE_P(Keys, FirstKeyTest, ::testing::ValuesIn(FIRST_KEYS),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace fiveword::e2e
