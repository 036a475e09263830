// The harness itself, tried on small shell commands, so that a fault in it is not
// mistaken for a fault of the program.
#include "pty_harness.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>

namespace fiveword::e2e {
namespace {

// Runs short sh scripts in the harness's terminal and compares what the harness reports with
// results known beforehand: exit status, raw bytes, screen cells, sizes and cleanup. Constructing
// a PtyProgram starts the script at once, so a test waits for text or for the exit before it looks
// at the result. Scripts ending in exec cat stay alive, so the screen can be checked while the
// program still runs.
PtyOptions shell(const std::string& script) {
    PtyOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", script};
    return options;
}

struct StatusCase {
    const char* name;
    const char* script;
    bool exited;
    // The exit code when exited is true, otherwise the signal number.
    int code_or_signal;
};

// GoogleTest prints the parameter through this in its messages, instead of dumping the bytes of
// the struct.
std::ostream& operator<<(std::ostream& out, const StatusCase& c) {
    return out << c.name;
}

const StatusCase STATUS_CASES[] = {
    {"ExitZero", "exit 0", true, 0},
    {"ExitThree", "exit 3", true, 3},
    {"KilledByTerm", "kill -TERM $$", false, SIGTERM},
};

class HarnessStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(HarnessStatusTest, ReportsHowTheProgramEnded) {
    PtyProgram p(shell(GetParam().script));
    auto status = p.wait_exit();
    ASSERT_TRUE(status.has_value()) << p.describe();
    EXPECT_EQ(status->exited(), GetParam().exited) << status->describe();
    EXPECT_EQ(status->signalled(), !GetParam().exited) << status->describe();
    EXPECT_EQ(GetParam().exited ? status->exit_code() : status->signal(), GetParam().code_or_signal)
        << status->describe();
}

INSTANTIATE_TEST_SUITE_P(Endings, HarnessStatusTest, ::testing::ValuesIn(STATUS_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HarnessTest, ThrowsWhenTheProgramCannotStart) {
    PtyOptions options;
    options.program = "/nonexistent/program";
    EXPECT_THROW(PtyProgram p(options), std::runtime_error);
}

TEST(HarnessTest, ReadsAllOutputUpToTheEnd) {
    // Far more than a terminal buffers: the program only finishes if it is read.
    constexpr std::size_t size = 300000;
    // The output holds no newline, so the terminal adds no carriage returns and the byte count
    // matches exactly.
    PtyProgram p(shell("head -c " + std::to_string(size) + " /dev/zero | tr '\\0' x"));
    auto status = p.wait_exit();
    ASSERT_TRUE(status.has_value()) << p.describe();
    EXPECT_EQ(status->exit_code(), 0);
    EXPECT_EQ(p.raw().size(), size);
    EXPECT_EQ(static_cast<std::size_t>(std::count(p.raw().begin(), p.raw().end(), 'x')), size);
}

TEST(HarnessTest, ShowsCharactersColoursBlinkAndModes) {
    // Row 2 gets A at column 3 with background 2 and blink, then a plain B; row 3 gets the three
    // UTF-8 bytes of ═, then C on background 100.
    PtyProgram p(shell("printf '\\033[?1049h\\033[?25l\\033[2;3H\\033[48;5;2;5mA\\033[0mB"
                       "\\033[3;1H\\342\\225\\220\\033[100mC\\033[0m'; exec cat"));
    // C is the last character drawn, so once it shows, everything checked below has arrived.
    ASSERT_TRUE(p.wait_for_text(3, 1, "═C")) << p.describe();

    EXPECT_TRUE(p.alt_screen());
    EXPECT_FALSE(p.cursor_visible());
    EXPECT_EQ(p.row_text(2), "  AB");
    EXPECT_EQ(p.char_at(2, 3), U'A');
    EXPECT_EQ(p.bg_at(2, 3), 2);
    EXPECT_TRUE(p.blink_at(2, 3));
    EXPECT_EQ(p.bg_at(2, 4), -1);
    EXPECT_FALSE(p.blink_at(2, 4));
    EXPECT_EQ(p.char_at(3, 1), U'═');
    EXPECT_EQ(p.bg_at(3, 2), 8); // bright black is palette index 8
    EXPECT_EQ(p.cursor(), std::make_pair(3, 3));
    EXPECT_THROW(p.cell(25, 1), std::out_of_range);
}

TEST(HarnessTest, StandardInputFromFileAndFilesInTheWorkingDirectory) {
    // cat copies hello, then S from the file; N means input is no terminal, T that output is one,
    // which gives helloSNT.
    PtyOptions options =
        shell("cat; cat stats.txt; [ -t 0 ] || printf N; [ -t 1 ] && printf T; exit 0");
    options.stdin_content = "hello";
    options.stats_txt = "S";
    PtyProgram p(options);
    auto status = p.wait_exit();
    ASSERT_TRUE(status.has_value()) << p.describe();
    EXPECT_EQ(status->exit_code(), 0);
    EXPECT_EQ(p.raw(), "helloSNT");
}

TEST(HarnessTest, SendsKeysAndResizesTheTerminal) {
    PtyOptions options = shell("stty size; read line; stty size; printf '%s' \"$line\"");
    options.rows = 30;
    options.cols = 100;
    PtyProgram p(options);
    // Resizing before the first size is printed could make both stty calls report 20 60.
    ASSERT_TRUE(p.wait_for_text(1, 1, "30 100")) << p.describe();

    // The script is blocked in read until the line arrives, so its second stty runs after the
    // resize.
    p.resize(20, 60);
    p.send("abc\r");
    auto status = p.wait_exit();
    ASSERT_TRUE(status.has_value()) << p.describe();
    EXPECT_EQ(p.rows(), 20);
    EXPECT_EQ(p.cols(), 60);
    // Line 2 is the echoed input; then the new size, then what was read.
    EXPECT_EQ(p.row_text(2), "abc");
    EXPECT_EQ(p.row_text(3), "20 60");
    EXPECT_EQ(p.row_text(4), "abc");
}

TEST(HarnessTest, WaitsEndWhenTheirConditionCannotHold) {
    // Copied out of the block because they are checked after p is destroyed.
    pid_t pid = -1;
    std::string dir;
    {
        PtyProgram p(shell("printf ready; exec cat"));
        pid = p.pid();
        dir = p.work_dir();
        ASSERT_TRUE(p.wait_for_text(1, 1, "ready")) << p.describe();
        EXPECT_FALSE(p.wait_for([](const PtyProgram&) { return false; }, milliseconds(200)));
        EXPECT_TRUE(p.wait_quiet(milliseconds(100)));
        // cat is still waiting for input, so there is no status to return.
        EXPECT_FALSE(p.wait_exit(milliseconds(200)).has_value());
        EXPECT_TRUE(std::filesystem::is_directory(dir));
    }
    // The destructor has killed and reaped the program and removed its directory.
    EXPECT_EQ(kill(pid, 0), -1);
    // Signal 0 only tests whether the process exists; an unreaped zombie would still count, so
    // ESRCH also proves the reaping.
    EXPECT_EQ(errno, ESRCH);
    EXPECT_FALSE(std::filesystem::exists(dir));
}

} // namespace
} // namespace fiveword::e2e
