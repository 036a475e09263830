// The program where things go wrong around it: output that cannot be written, a
// terminal that hangs up or a standard input that cannot be read, and keys of every byte
// value typed into a game.
#include "program_texts.hpp"
#include "pty_harness.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>

#include <algorithm>
#include <initializer_list>
#include <optional>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace fiveword::e2e {
namespace {

// Nine finished games, and the same with one more lost.
const std::string RECORD = counter_block({9, 1, 2, 3, 1, 0, 0, 2});
const std::string RECORD_AND_A_LOSS = counter_block({10, 1, 2, 3, 1, 0, 0, 3});

// A clear after the mark, then the screen's last bytes ending the output.
bool screen_drawn_since(const PtyProgram& p, std::size_t mark, std::string_view screen_end) {
    const std::string since = p.raw_since(mark);
    const std::size_t clear = since.find(CLEAR_SCREEN);
    return clear != std::string::npos && since.ends_with(screen_end) &&
           since.size() >= clear + CLEAR_SCREEN.size() + screen_end.size();
}

// ---- output that cannot be written ---------------------------------------------------------

struct KeyFile {
    const char* name;
    std::string keys;
    const std::string* record_after; // the statistics file at the end
};

std::ostream& operator<<(std::ostream& out, const KeyFile& k) {
    return out << k.name;
}

const KeyFile KEY_FILES[] = {
    {"NoKeys", "", &RECORD},
    // An accepted row, a rejected one, two letters taken back and typed anew.
    {"RowsOfAGame", "apally\nzzzzz\n\x7f\x7fne", &RECORD},
    {"ALostGameThenTheNext", "x" + std::string(LOSING_ROWS) + "xcr", &RECORD_AND_A_LOSS},
};

// The program with RECORD, its output sent to the target.
PtyOptions output_to(StdoutTarget target) {
    PtyOptions options;
    options.program = FIVEWORD_BINARY;
    options.stdout_target = target;
    options.stats_txt = RECORD;
    return options;
}

PtyOptions keys_from_a_file(const KeyFile& keys, StdoutTarget target) {
    PtyOptions options = output_to(target);
    options.stdin_content = keys.keys;
    return options;
}

class ClosedOutputTest : public ::testing::TestWithParam<KeyFile> {};

// Every key is read and handled although nothing can be shown, until the input ends.
TEST_P(ClosedOutputTest, KeysFromAFilePlayOnUntilTheInputEnds) {
    PtyProgram p(keys_from_a_file(GetParam(), StdoutTarget::Closed));

    const auto status = p.wait_exit();
    ASSERT_TRUE(status.has_value()) << p.describe();

    EXPECT_TRUE(status->exited()) << status->describe();
    EXPECT_EQ(status->exit_code(), 1) << "the end of the input, " << status->describe();
    EXPECT_EQ(p.read_file("stats.txt"), *GetParam().record_after);
    EXPECT_EQ(p.raw(), "") << "nothing should reach the terminal";
}

INSTANTIATE_TEST_SUITE_P(Keys, ClosedOutputTest, ::testing::ValuesIn(KEY_FILES),
                         [](const auto& info) { return std::string(info.param.name); });

// The reader of the output is gone before the start, with the broken pipe's signal at its
// default action or ignored by the parent: the first write ends the program by that
// signal, before any key is handled.
struct PipeSignal {
    const char* name;
    const char* shell_trap; // run before the program, in the same process
};

std::ostream& operator<<(std::ostream& out, const PipeSignal& p) {
    return out << p.name;
}

const PipeSignal PIPE_SIGNALS[] = {{"Default", ":"}, {"IgnoredByTheParent", "trap '' PIPE"}};

class BrokenPipeTest : public ::testing::TestWithParam<std::tuple<PipeSignal, KeyFile>> {};

TEST_P(BrokenPipeTest, TheFirstWriteEndsTheProgramBySigpipeWithNothingRecorded) {
    const auto& [pipe_signal, keys] = GetParam();
    PtyOptions options = keys_from_a_file(keys, StdoutTarget::BrokenPipe);
    options.program = "/bin/sh";
    options.args = {"-c", std::string(pipe_signal.shell_trap) + "; exec " + FIVEWORD_BINARY};
    PtyProgram p(options);

    const auto status = p.wait_exit();
    ASSERT_TRUE(status.has_value()) << p.describe();

    EXPECT_TRUE(status->signalled()) << status->describe();
    EXPECT_EQ(status->signal(), SIGPIPE) << status->describe();
    EXPECT_EQ(p.read_file("stats.txt"), RECORD);
    EXPECT_EQ(p.raw(), "") << "nothing should reach the terminal";
}

INSTANTIATE_TEST_SUITE_P(SignalsAndKeys, BrokenPipeTest,
                         ::testing::Combine(::testing::ValuesIn(PIPE_SIGNALS),
                                            ::testing::ValuesIn(KEY_FILES)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "With" +
                                    std::get<1>(info.param).name;
                         });

TEST(ClosedOutputFromTheTerminal, EscapeLeavesWithZeroAndTheSettingsAsFound) {
    PtyProgram p(output_to(StdoutTarget::Closed));
    const termios raw = raw_mode_of(p.settings_at_start());
    ASSERT_TRUE(p.poll_for([&](const PtyProgram& q) {
        const auto now = q.settings_now();
        return now && PtyProgram::settings_diff(raw, *now).empty();
    })) << "the program should set raw mode on its terminal\n"
        << p.describe();

    p.send("x");
    p.send(LOSING_ROWS);
    p.send("xcra\x1b");
    const auto status = p.wait_exit();
    ASSERT_TRUE(status.has_value()) << p.describe();

    EXPECT_TRUE(status->exited()) << status->describe();
    EXPECT_EQ(status->exit_code(), 0) << status->describe();
    const auto after = p.settings_now();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(PtyProgram::settings_diff(p.settings_at_start(), *after), "");
    EXPECT_EQ(p.read_file("stats.txt"), RECORD_AND_A_LOSS) << "every key before ESC was handled";
}

// Keys from the terminal, the screens into a pipe whose reader leaves after a lost game:
// the next key's screen cannot be written, and the program hands the terminal back and
// dies by the broken pipe's signal, having recorded the one game finished before.
TEST(ReaderLeaves, TheNextScreenEndsTheProgramBySigpipeWithTheTerminalAsFound) {
    PtyProgram p(output_to(StdoutTarget::Pipe));
    ASSERT_TRUE(p.read_stdout_until([](const std::string& out) {
        return out.find(FIRST_SCREEN_TEXT) != std::string::npos;
    })) << PtyProgram::escape(p.stdout_bytes());
    p.send("x");
    p.send(LOSING_ROWS);
    ASSERT_TRUE(p.read_stdout_until([](const std::string& out) {
        return out.ends_with(END_SCREEN_END);
    })) << PtyProgram::escape(p.stdout_bytes());
    ASSERT_EQ(p.read_file("stats.txt"), RECORD_AND_A_LOSS);

    p.close_stdout();
    p.send("x");
    p.send(LOSING_ROWS);
    const auto status = p.wait_exit();
    ASSERT_TRUE(status.has_value()) << p.describe();

    EXPECT_TRUE(status->signalled()) << status->describe();
    EXPECT_EQ(status->signal(), SIGPIPE) << status->describe();
    const auto after = p.settings_now();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(PtyProgram::settings_diff(p.settings_at_start(), *after), "");
    EXPECT_EQ(p.read_file("stats.txt"), RECORD_AND_A_LOSS)
        << "nothing recorded after the reader left";
    EXPECT_EQ(p.raw(), "") << "nothing should reach the terminal";
}

// Keys from the terminal, the screens into a pipe whose reader falls behind until the pipe
// is full: Ctrl-Z then finds an output that takes nothing, and the stop's hand-back gives
// its writes up after a while. That is that hand-back's alone: once the reader reads
// again, the ESC typed after it hands the terminal back whole.
TEST(ReaderFallsBehind, AfterAStuckHandBackTheExitStillHandsTheTerminalBack) {
    const auto blocked_in = [](pid_t pid, std::initializer_list<long> calls) {
        const std::optional<long> call = blocked_in_syscall(pid);
        return call && std::find(calls.begin(), calls.end(), *call) != calls.end();
    };
    PtyProgram p(output_to(StdoutTarget::Pipe));
    ASSERT_TRUE(p.read_stdout_until([](const std::string& out) {
        return out.find(FIRST_SCREEN_TEXT) != std::string::npos;
    })) << PtyProgram::escape(p.stdout_bytes());
    std::string keys = "x";
    for (int i = 0; i < 200; ++i) {
        keys += "b\x7f";
    }
    p.send(keys);
    ASSERT_TRUE(p.poll_for([&](const PtyProgram& q) { return blocked_in(q.pid(), {SYS_write}); }))
        << "the game's write should wait for the reader";
    p.send("\x1a");
    ASSERT_TRUE(p.poll_for([&](const PtyProgram& q) {
        return blocked_in(q.pid(), {SYS_poll, SYS_ppoll});
    })) << "the stop's hand-back should wait for the output to take bytes";
    ASSERT_TRUE(p.poll_for([&](const PtyProgram& q) { return blocked_in(q.pid(), {SYS_write}); }))
        << "having given the hand-back up, the game should take the terminal again";
    p.send("\x1b");
    EXPECT_FALSE(p.read_stdout_until([](const std::string&) { return false; }))
        << "the output should end with the program";
    EXPECT_TRUE(p.stdout_bytes().ends_with(LEAVE_SEQUENCES))
        << "the exit wrote nothing after the stuck hand-back: "
        << PtyProgram::escape(p.stdout_bytes().substr(p.stdout_bytes().size() - 64));
    const auto status = p.wait_exit();
    ASSERT_TRUE(status.has_value()) << p.describe();
    EXPECT_EQ(status->describe(), "exited with status 0");
}

// ---- input that ends or fails ---------------------------------------------------------------

struct HangUpPlace {
    const char* name;
    std::string_view keys; // typed once the first screen is there
};

std::ostream& operator<<(std::ostream& out, const HangUpPlace& h) {
    return out << h.name;
}

const HangUpPlace HANG_UP_PLACES[] = {
    {"StatisticsScreen", ""},
    {"MiddleOfAGame", "xpally\nro"},
};

class HangUpTest : public ::testing::TestWithParam<HangUpPlace> {};

// With the terminal gone, the program either dies by the hang-up signal or meets the end
// of its input; it must not go on waiting or spinning.
TEST_P(HangUpTest, WhileWaitingForAKeyTheProgramEndsPromptly) {
    PtyOptions options;
    options.program = FIVEWORD_BINARY;
    options.stats_txt = RECORD;
    PtyProgram p(options);
    ASSERT_TRUE(p.wait_first_screen()) << p.describe();
    const std::size_t mark = p.raw().size();
    if (!GetParam().keys.empty()) {
        p.send(GetParam().keys);
        ASSERT_TRUE(p.wait_for([&](const PtyProgram& q) {
            return q.text_at(3, 5, 5) == "RO   " && screen_drawn_since(q, mark, GAME_SCREEN_END);
        })) << p.describe();
    }

    p.hang_up();
    const auto status = p.wait_exit();
    ASSERT_TRUE(status.has_value()) << "the program goes on after the terminal hung up";

    const bool by_hang_up = status->signalled() && status->signal() == SIGHUP;
    const bool by_end_of_input = status->exited() && status->exit_code() == 1;
    EXPECT_TRUE(by_hang_up || by_end_of_input) << status->describe();
    EXPECT_EQ(p.read_file("stats.txt"), RECORD);
}

INSTANTIATE_TEST_SUITE_P(Places, HangUpTest, ::testing::ValuesIn(HANG_UP_PLACES),
                         [](const auto& info) { return std::string(info.param.name); });

// A directory opens for reading, but reading it fails (EISDIR).
TEST(ReadError, AnUnreadableInputEndsTheProgramWithTheMessageAndStatusOne) {
    PtyOptions options;
    options.program = FIVEWORD_BINARY;
    options.stdin_path = "/";
    PtyProgram p(options);

    const auto status = p.wait_exit();
    ASSERT_TRUE(status.has_value()) << p.describe();

    EXPECT_TRUE(status->exited()) << status->describe();
    EXPECT_EQ(status->exit_code(), 1) << status->describe();
    EXPECT_FALSE(p.alt_screen()) << p.describe();
    EXPECT_TRUE(p.cursor_visible()) << p.describe();
    EXPECT_EQ(p.row_text(1), READ_FAILED_MESSAGE) << p.describe();
    EXPECT_TRUE(p.raw().ends_with(std::string(READ_FAILED_MESSAGE) + "\r\n")) << p.describe();
}

// ---- every byte value as a key ------------------------------------------------------------

// The board cells drawn in the output: each one a move to its row (2 to 7) and column (5
// to 9), its colour, then its character.
std::vector<unsigned char> board_cells_drawn(std::string_view raw) {
    std::vector<unsigned char> cells;
    constexpr std::size_t move = 8;    // \e[0R;0CH
    constexpr std::size_t colour = 10; // \e[48;5;NNm
    for (std::size_t at = raw.find("\x1b[0"); at != std::string_view::npos;
         at = raw.find("\x1b[0", at + 1)) {
        const std::string_view cell = raw.substr(at, move + colour + 1);
        if (cell.size() == move + colour + 1 && cell[3] >= '2' && cell[3] <= '7' &&
            cell.substr(4, 2) == ";0" && cell[6] >= '5' && cell[6] <= '9' && cell[7] == 'H' &&
            cell.substr(move, 7) == "\x1b[48;5;" && cell[move + 9] == 'm') {
            cells.push_back(static_cast<unsigned char>(cell.back()));
        }
    }
    return cells;
}

// Every byte value but ESC (which leaves), the ones the terminal turns into signals
// (Ctrl-C, Ctrl-\, Ctrl-Z) and DEL; letters only when `letters`, Enter (LF and CR, which
// the terminal turns into LF) only when `enter`. A stop of the output (Ctrl-S) is followed
// by its restart (Ctrl-Q).
std::string every_byte(bool letters, bool enter) {
    std::string keys;
    for (int value = 0; value < 256; ++value) {
        const auto byte = static_cast<unsigned char>(value);
        const bool letter = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
        if (byte == 0x1b || byte == 0x03 || byte == 0x1c || byte == 0x1a || byte == 0x7f ||
            (letter && !letters) || ((byte == '\n' || byte == '\r') && !enter)) {
            continue;
        }
        keys.push_back(static_cast<char>(byte));
        if (byte == 0x13) {
            keys.push_back(0x11);
        }
    }
    return keys;
}

// The rows of the board below the current one hold nothing.
void expect_rows_below_empty(const PtyProgram& p, int first_empty_row) {
    for (int row = first_empty_row; row <= 7; ++row) {
        EXPECT_EQ(p.text_at(row, 5, 5), "     ") << "row " << row << "\n" << p.describe();
    }
}

TEST(EveryByteValue, TypedAtEachColumnOnlyLettersEverReachTheBoard) {
    PtyOptions options;
    options.program = FIVEWORD_BINARY;
    PtyProgram p(options);
    ASSERT_TRUE(p.wait_first_screen()) << p.describe();

    // The keys that reach the program: all it is sent but the output's stop and restart,
    // which the terminal keeps for itself when it has flow control.
    const termios& settings = p.settings_at_start();
    std::size_t keys_read = 0;
    auto send = [&](std::string_view keys) {
        for (const char key : keys) {
            const auto byte = static_cast<cc_t>(key);
            const bool flow_control =
                (settings.c_iflag & IXON) != 0 &&
                (byte == settings.c_cc[VSTART] || byte == settings.c_cc[VSTOP]);
            keys_read += flow_control ? 0 : 1;
        }
        p.send(keys);
    };
    auto key_then = [&](std::string_view keys) {
        const std::size_t mark = p.raw().size();
        send(keys);
        return p.wait_for(
            [&](const PtyProgram& q) { return screen_drawn_since(q, mark, GAME_SCREEN_END); });
    };
    ASSERT_TRUE(key_then("x")) << p.describe();
    const std::size_t game_start = p.raw().size();
    keys_read = 0;

    // At each column of the first row: every byte but the letters, then a letter that
    // shows that all of them have been handled; DEL takes it away again.
    const std::string word = "CRANE";
    for (int column = 0; column < 5; ++column) {
        SCOPED_TRACE("column " + std::to_string(column + 1));
        const std::string typed = word.substr(0, static_cast<std::size_t>(column));
        send(every_byte(false, true));
        send("z");
        const std::string expected = (typed + "Z" + "    ").substr(0, 5);
        ASSERT_TRUE(p.wait_for([&](const PtyProgram& q) {
            return q.text_at(2, 5, 5) == expected && q.raw().ends_with(GAME_SCREEN_END);
        })) << p.describe();
        expect_rows_below_empty(p, 3);
        ASSERT_TRUE(key_then("\x7f")) << p.describe();
        ASSERT_EQ(p.text_at(2, 5, 5), (typed + "     ").substr(0, 5)) << p.describe();
        ASSERT_TRUE(key_then(word.substr(static_cast<std::size_t>(column), 1))) << p.describe();
    }

    // The row full: every byte but Enter, letters included, changes nothing; DEL then
    // shows that all have been handled.
    ASSERT_EQ(p.text_at(2, 5, 5), word) << p.describe();
    send(every_byte(true, false));
    send("\x7f");
    ASSERT_TRUE(p.wait_for([&](const PtyProgram& q) {
        return q.text_at(2, 5, 5) == "CRAN " && q.raw().ends_with(GAME_SCREEN_END);
    })) << p.describe();
    expect_rows_below_empty(p, 3);

    // Each key read draws the game screen once, with all 30 board cells.
    const std::string drawn = p.raw_since(game_start);
    std::size_t screens = 0;
    for (std::size_t at = drawn.find(CLEAR_SCREEN); at != std::string::npos;
         at = drawn.find(CLEAR_SCREEN, at + 1)) {
        ++screens;
    }
    EXPECT_EQ(screens, keys_read) << "a key was lost or one was invented";
    const std::vector<unsigned char> cells = board_cells_drawn(drawn);
    ASSERT_EQ(cells.size(), 30 * screens);
    for (const unsigned char c : cells) {
        ASSERT_TRUE(c == ' ' || (c >= 'A' && c <= 'Z'))
            << "a board cell showed byte " << static_cast<int>(c);
    }
    EXPECT_FALSE(p.output_ended()) << p.describe();
    p.send("\x1b");
    const auto status = p.wait_exit();
    ASSERT_TRUE(status.has_value()) << p.describe();
    EXPECT_EQ(status->exit_code(), 0) << status->describe();
}

} // namespace
} // namespace fiveword::e2e
