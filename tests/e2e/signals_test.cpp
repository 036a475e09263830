// Interrupted, killed, stopped and continued, seen from a real terminal: the terminal is
// handed back exactly as it was found and the program dies by the very signal, leaving the
// record alone; a stopped program hands the terminal to its shell and, back in the
// foreground, takes it over again and draws its screen anew, losing no key.
#include "game_rules.hpp"
#include "program_texts.hpp"
#include "pty_harness.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

namespace fiveword::e2e {
namespace {

using fiveword_test::TOP_KEY_ROW;

// The last bytes of the statistics screen of RECORD: its total.
constexpr std::string_view RECORD_SCREEN_END = "total:\t9";

// Nine finished games: won on rows 1 to 4, and lost.
const std::string RECORD = counter_block({9, 1, 2, 3, 1, 0, 0, 2});
const std::string RECORD_AND_A_LOSS = counter_block({10, 1, 2, 3, 1, 0, 0, 3});

// What the program writes when it takes the terminal over: from the normal screen, and
// again while it is still on the alternate screen.
const std::string TAKE_OVER = std::string(ENTER_SEQUENCES) + std::string(WHITE_ON_BLACK);
const std::string TAKE_AGAIN = std::string(RETAKE_SEQUENCES) + std::string(WHITE_ON_BLACK);

// Whether, in the output from `mark` on, a screen has been drawn to its end: a clear, then
// the screen's last bytes ending the output. The clear must follow `taken_over`, the
// sequences that take the terminal over, when they are given.
bool screen_drawn_since(const PtyProgram& p, std::size_t mark, std::string_view screen_end,
                        std::string_view taken_over = {}) {
    const std::string since = p.raw_since(mark);
    const std::size_t enter = since.find(taken_over);
    if (enter == std::string::npos) {
        return false;
    }
    const std::size_t clear = since.find(CLEAR_SCREEN, enter);
    return clear != std::string::npos && since.ends_with(screen_end) &&
           since.size() >= clear + CLEAR_SCREEN.size() + screen_end.size();
}

// Text shown on the screen from (row, col).
struct Shown {
    int row;
    int col;
    std::string_view text;
};

bool shows(const PtyProgram& p, const Shown& shown) {
    return p.text_at(shown.row, shown.col, static_cast<int>(shown.text.size())) == shown.text;
}

// A place of the program: the keys that lead there from the statistics screen, each typed
// once the screen of the one before is drawn; the last bytes of its screen and what it
// shows; a key to type there and what the game screen it leads to shows.
struct Place {
    const char* name;
    std::vector<std::string_view> keys;
    std::string_view screen_end;
    Shown shown;
    std::string_view next_key;
    Shown next_shown;
};

std::ostream& operator<<(std::ostream& out, const Place& place) {
    return out << place.name;
}

// "pally" is a word but never the answer: a game of it goes on.
const Place PLACES[] = {
    {"StatisticsScreen",
     {},
     RECORD_SCREEN_END,
     {1, 1, FIRST_SCREEN_TEXT},
     "x",
     {TOP_KEY_ROW.row, TOP_KEY_ROW.first_col, TOP_KEY_ROW.letters}},
    {"MiddleOfAGame",
     {"x", "p", "a", "l", "l", "y", "\n", "r", "o"},
     GAME_SCREEN_END,
     {3, 5, "RO   "},
     "b",
     {3, 5, "ROB  "}},
};
const Place& MIDDLE_OF_A_GAME = PLACES[1];

// Waits for the statistics screen of RECORD drawn after the mark, then types the keys of
// the place.
void go_to(PtyProgram& p, const Place& place, std::size_t mark = 0) {
    ASSERT_TRUE(p.wait_for([&](const PtyProgram& q) {
        return screen_drawn_since(q, mark, RECORD_SCREEN_END);
    })) << p.describe();
    for (const std::string_view key : place.keys) {
        const std::size_t before = p.raw().size();
        p.send(key);
        ASSERT_TRUE(p.wait_for([&](const PtyProgram& q) {
            return screen_drawn_since(q, before, GAME_SCREEN_END);
        })) << "after key "
            << PtyProgram::escape(key) << "\n"
            << p.describe();
    }
    ASSERT_TRUE(shows(p, place.shown)) << p.describe();
}

// After the mark the program has taken the terminal over again with `taken_over` and
// drawn the place anew: the alternate screen, the cursor hidden, raw mode made from the
// settings it found.
void expect_taken_over_at(PtyProgram& p, const Place& place, std::size_t mark, const termios& found,
                          std::string_view taken_over = TAKE_OVER) {
    ASSERT_TRUE(p.wait_for([&](const PtyProgram& q) {
        return screen_drawn_since(q, mark, place.screen_end, taken_over);
    })) << "the program should take the terminal over and draw its screen anew\n"
        << p.describe();
    EXPECT_TRUE(shows(p, place.shown)) << p.describe();
    EXPECT_TRUE(p.alt_screen()) << p.describe();
    EXPECT_FALSE(p.cursor_visible()) << p.describe();
    const auto now = p.settings_now();
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(PtyProgram::settings_diff(raw_mode_of(found), *now), "");
}

// The place's next key is handled as usual, and the screen has been drawn once when the
// terminal was taken over after the mark, then once for the key: no key was lost, none
// invented, and no screen drawn twice.
void expect_next_key_works(PtyProgram& p, const Place& place, std::size_t taken_over_mark) {
    p.send(place.next_key);
    ASSERT_TRUE(p.wait_for([&](const PtyProgram& q) {
        return shows(q, place.next_shown) && q.raw().ends_with(GAME_SCREEN_END);
    })) << p.describe();
    const std::string since = p.raw_since(taken_over_mark);
    std::size_t screens = 0;
    for (std::size_t at = since.find(CLEAR_SCREEN); at != std::string::npos;
         at = since.find(CLEAR_SCREEN, at + 1)) {
        ++screens;
    }
    EXPECT_EQ(screens, 2u) << PtyProgram::escape(since);
}

PtyOptions game_with_record() {
    PtyOptions options;
    options.program = FIVEWORD_BINARY;
    options.stats_txt = RECORD;
    return options;
}

// ---- signals that end the program ---------------------------------------------------------

// Run under a shell that ignores a hang-up and the interrupt key, as nohup does, the game
// keeps ignoring them: neither ends it.
TEST(IgnoredAtStart, HangUpAndInterruptStayIgnored) {
    PtyOptions options = game_with_record();
    options.program = "/bin/sh";
    options.args = {"-c", std::string("trap '' HUP INT; exec ") + FIVEWORD_BINARY};
    PtyProgram p(options);
    ASSERT_TRUE(p.wait_first_screen()) << p.describe();
    ASSERT_EQ(kill(p.pid(), SIGHUP), 0);
    p.send("\x03");
    p.send("x");
    ASSERT_TRUE(p.wait_for_text(TOP_KEY_ROW.row, TOP_KEY_ROW.first_col, TOP_KEY_ROW.letters))
        << p.describe();
    p.send("\x1b");
    const auto status = p.wait_exit();
    ASSERT_TRUE(status.has_value()) << p.describe();
    EXPECT_EQ(status->exit_code(), 0) << status->describe();
}

struct EndingSignal {
    const char* name;
    int signal;
    std::string_view typed; // the key that makes the terminal send it, or "" for kill()
};

std::ostream& operator<<(std::ostream& out, const EndingSignal& s) {
    return out << s.name;
}

const EndingSignal ENDING_SIGNALS[] = {
    {"CtrlC", SIGINT, "\x03"},
    {"CtrlBackslash", SIGQUIT, "\x1c"},
    {"Terminate", SIGTERM, ""},
    {"HangUp", SIGHUP, ""},
    {"IllegalInstruction", SIGILL, ""},
    {"Trap", SIGTRAP, ""},
    {"Abort", SIGABRT, ""},
    {"BusError", SIGBUS, ""},
    {"ArithmeticError", SIGFPE, ""},
    {"User1", SIGUSR1, ""},
    {"SegmentationFault", SIGSEGV, ""},
    {"User2", SIGUSR2, ""},
    {"BrokenPipe", SIGPIPE, ""},
    {"Alarm", SIGALRM, ""},
    {"StackFault", SIGSTKFLT, ""},
    {"CpuTimeLimit", SIGXCPU, ""},
    {"FileSizeLimit", SIGXFSZ, ""},
    {"VirtualAlarm", SIGVTALRM, ""},
    {"ProfilingAlarm", SIGPROF, ""},
    {"InputOutput", SIGIO, ""},
    {"PowerFailure", SIGPWR, ""},
    {"BadSystemCall", SIGSYS, ""},
    // The lowest real-time signal that no C library keeps for itself, and the highest.
    {"RealTimeLow", SIGRTMIN + 1, ""},
    {"RealTimeHigh", SIGRTMAX, ""},
};

// The program dies by the signal, after the mark writing only the sequences that hand the
// terminal back, which is as found; no game is recorded.
void expect_died_handing_the_terminal_back(PtyProgram& p, int signal, std::size_t mark) {
    const auto status = p.wait_exit();
    ASSERT_TRUE(status.has_value()) << "the program does not end\n" << p.describe();
    EXPECT_TRUE(status->signalled()) << status->describe();
    EXPECT_EQ(status->signal(), signal) << status->describe();
    EXPECT_EQ(PtyProgram::escape(p.raw_since(mark)), PtyProgram::escape(LEAVE_SEQUENCES))
        << "after the last screen, only the sequences that hand the terminal back";
    EXPECT_FALSE(p.alt_screen()) << p.describe();
    EXPECT_TRUE(p.cursor_visible()) << p.describe();
    const auto after = p.settings_now();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(PtyProgram::settings_diff(p.settings_at_start(), *after), "");
    EXPECT_EQ(p.read_file("stats.txt"), RECORD) << "no game is recorded";
}

class EndingSignalTest : public ::testing::TestWithParam<std::tuple<EndingSignal, Place>> {};

TEST_P(EndingSignalTest, HandsTheTerminalBackAsFoundAndDiesByTheSignal) {
    const auto& [ending, place] = GetParam();
    PtyProgram p(game_with_record());
    ASSERT_NO_FATAL_FAILURE(go_to(p, place));
    const std::size_t mark = p.raw().size();

    if (ending.typed.empty()) {
        ASSERT_EQ(kill(p.pid(), ending.signal), 0);
    } else {
        p.send(ending.typed);
    }
    expect_died_handing_the_terminal_back(p, ending.signal, mark);
}

INSTANTIATE_TEST_SUITE_P(SignalsAndPlaces, EndingSignalTest,
                         ::testing::Combine(::testing::ValuesIn(ENDING_SIGNALS),
                                            ::testing::ValuesIn(PLACES)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "In" +
                                    std::get<1>(info.param).name;
                         });

// ---- processes ----------------------------------------------------------------------------

// The fields of /proc/<pid>/stat after the command name: state, then the parent's pid.
struct ProcessStat {
    char state = 0; // 0 when there is no such process
    pid_t parent = 0;
};

ProcessStat process_stat(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line)) {
        return {};
    }
    const std::size_t name_end = line.rfind(')');
    if (name_end == std::string::npos) {
        return {};
    }
    std::istringstream rest(line.substr(name_end + 1));
    ProcessStat stat;
    rest >> stat.state >> stat.parent;
    return rest ? stat : ProcessStat{};
}

bool stopped(pid_t pid) {
    return process_stat(pid).state == 'T';
}

// Voluntary and involuntary context switches so far: they grow whenever the process has
// run.
long context_switches(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    long total = 0;
    for (std::string line; std::getline(file, line);) {
        if (line.find("ctxt_switches:") != std::string::npos) {
            total += std::stol(line.substr(line.find(':') + 1));
        }
    }
    return total;
}

// Whether the signal waits to be delivered to the process, held back.
bool signal_pending(pid_t pid, int signal) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    const std::uint64_t bit = std::uint64_t{1} << (signal - 1);
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
            if ((std::stoull(line.substr(line.find(':') + 1), nullptr, 16) & bit) != 0) {
                return true;
            }
        }
    }
    return false;
}

// Gone, or a zombie waiting to be reaped.
bool ended(pid_t pid) {
    const char state = process_stat(pid).state;
    return state == 0 || state == 'Z' || state == 'X';
}

// The processes whose parent is `parent` and whose program file is `program`.
std::vector<pid_t> children_running(pid_t parent, const std::string& program) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (auto entry = std::filesystem::directory_iterator("/proc", ec);
         !ec && entry != std::filesystem::directory_iterator(); entry.increment(ec)) {
        const std::string name = entry->path().filename().string();
        pid_t pid = 0;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error != std::errc() || end != name.data() + name.size()) {
            continue;
        }
        std::error_code link_error;
        const auto exe = std::filesystem::read_symlink(entry->path() / "exe", link_error);
        if (!link_error && process_stat(pid).parent == parent &&
            std::filesystem::equivalent(exe, program, link_error)) {
            found.push_back(pid);
        }
    }
    return found;
}

// ---- stops that do not happen, and stops from outside --------------------------------------

// The program is its terminal's session leader here: its process group is orphaned, and
// the kernel discards the stop, for no shell could continue it.
class SuspendWithoutAShell : public ::testing::TestWithParam<Place> {};

TEST_P(SuspendWithoutAShell, CtrlZHandsTheTerminalBackAndTakesItAgainAtOnce) {
    const Place& place = GetParam();
    PtyProgram p(game_with_record());
    ASSERT_NO_FATAL_FAILURE(go_to(p, place));
    const std::size_t mark = p.raw().size();

    p.send("\x1a");
    ASSERT_NO_FATAL_FAILURE(expect_taken_over_at(p, place, mark, p.settings_at_start()));
    EXPECT_TRUE(p.raw_since(mark).starts_with(LEAVE_SEQUENCES))
        << "handed back first: " << PtyProgram::escape(p.raw_since(mark).substr(0, 40));
    expect_next_key_works(p, place, mark);
    EXPECT_EQ(p.read_file("stats.txt"), RECORD);
}

INSTANTIATE_TEST_SUITE_P(Places, SuspendWithoutAShell, ::testing::ValuesIn(PLACES),
                         [](const auto& info) { return std::string(info.param.name); });

// A stop the program cannot see (SIGSTOP), or a continue without any stop: the terminal
// is never handed back and stays on the alternate screen, where the program takes it over
// again without entering it anew, so that the cursor's place saved on entering stays the
// shell's. At the end the cursor is back where it was before the game.
struct OutsideStop {
    const char* name;
    std::vector<int> signals; // sent in turn, each SIGSTOP waited for until it has stopped
};

std::ostream& operator<<(std::ostream& out, const OutsideStop& stop) {
    return out << stop.name;
}

const OutsideStop OUTSIDE_STOPS[] = {
    {"ContinueWithoutAStop", {SIGCONT}},
    {"StopAndContinue", {SIGSTOP, SIGCONT}},
    {"ContinueThenStopAndContinue", {SIGCONT, SIGSTOP, SIGCONT}},
};

// The shell's lines before the game; the cursor is then on row 4, column 1.
constexpr const char* LINES_BEFORE = "printf 'before 1\\nbefore 2\\nbefore 3\\n'; exec ";

class OutsideStopTest : public ::testing::TestWithParam<std::tuple<OutsideStop, Place>> {};

TEST_P(OutsideStopTest, TheProgramTakesTheTerminalAgainAndLeavesTheCursorWhereItWas) {
    const auto& [stop, place] = GetParam();
    PtyOptions options = game_with_record();
    options.program = "/bin/sh";
    options.args = {"-c", std::string(LINES_BEFORE) + FIVEWORD_BINARY};
    PtyProgram p(options);
    ASSERT_NO_FATAL_FAILURE(go_to(p, place));

    const std::size_t mark = p.raw().size();
    std::size_t last = mark;
    for (const int signal : stop.signals) {
        const std::size_t before = p.raw().size();
        last = before;
        ASSERT_EQ(kill(p.pid(), signal), 0);
        if (signal == SIGSTOP) {
            ASSERT_TRUE(p.poll_for([&](const PtyProgram& q) { return stopped(q.pid()); }))
                << "the program does not stop\n"
                << p.describe();
        } else {
            ASSERT_NO_FATAL_FAILURE(
                expect_taken_over_at(p, place, before, p.settings_at_start(), TAKE_AGAIN));
        }
    }
    EXPECT_EQ(p.raw_since(mark).find(ENTER_SEQUENCES), std::string::npos)
        << "the alternate screen entered again: " << PtyProgram::escape(p.raw_since(mark));
    expect_next_key_works(p, place, last);

    p.send("\x1b");
    const auto status = p.wait_exit();
    ASSERT_TRUE(status.has_value()) << p.describe();
    EXPECT_EQ(status->exit_code(), 0) << status->describe();
    EXPECT_FALSE(p.alt_screen()) << p.describe();
    EXPECT_EQ(p.screen_text().substr(0, 27), "before 1\nbefore 2\nbefore 3\n") << p.describe();
    EXPECT_EQ(p.cursor(), std::make_pair(4, 1)) << p.describe();
    EXPECT_EQ(p.read_file("stats.txt"), RECORD);
}

INSTANTIATE_TEST_SUITE_P(StopsAndPlaces, OutsideStopTest,
                         ::testing::Combine(::testing::ValuesIn(OUTSIDE_STOPS),
                                            ::testing::ValuesIn(PLACES)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "In" +
                                    std::get<1>(info.param).name;
                         });

// ---- under a job-control shell ---------------------------------------------------------

// The program started from an interactive shell with job control, so that its process
// group can be stopped. The shell is dash: it leaves the terminal's settings as a stopped
// or ended job left them (a shell that puts its own back, as bash does, would hide a
// program that failed to restore them), and it reads its commands in canonical mode, so
// the settings at its prompt are those its commands find.
constexpr std::string_view PROMPT = "READY> ";
constexpr const char* SHELL = "/bin/dash";

class JobControl : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(access(SHELL, X_OK), 0) << SHELL << " is needed as the job-control shell";
        PtyOptions options;
        options.program = SHELL;
        options.args = {"-i"};
        options.env = {{"PS1", std::string(PROMPT)}, {"ENV", ""}, {"TERM", "xterm"}};
        options.stats_txt = RECORD;
        shell_.emplace(options);
        ASSERT_TRUE(prompt_since(0)) << sh().describe();
    }

    void TearDown() override {
        // A game left behind by a failed test; it is still the shell's child, so its pid
        // has not been reused.
        if (game_ > 0 && shell_ && process_stat(game_).parent == sh().pid()) {
            kill(game_, SIGKILL);
        }
    }

    PtyProgram& sh() {
        return *shell_;
    }

    // Waits until the shell has printed its prompt after the mark.
    bool prompt_since(std::size_t mark) {
        return sh().wait_for(
            [&](const PtyProgram& p) { return p.raw_since(mark).ends_with(PROMPT); });
    }

    // Types a command line and waits for the next prompt.
    void command(std::string_view line) {
        const std::size_t mark = sh().raw().size();
        sh().send(std::string(line) + "\n");
        ASSERT_TRUE(prompt_since(mark)) << "after " << line << "\n" << sh().describe();
    }

    // Starts the game (or another build of it) from the prompt and goes to the place.
    void start_game(const Place& place, const char* program = FIVEWORD_BINARY) {
        const auto settings = sh().settings_now();
        ASSERT_TRUE(settings.has_value());
        found_ = *settings;
        const std::size_t mark = sh().raw().size();
        sh().send(std::string(program) + "\n");
        ASSERT_NO_FATAL_FAILURE(go_to(sh(), place, mark));
        ASSERT_TRUE(sh().poll_for([&](const PtyProgram& p) {
            const auto games = children_running(p.pid(), program);
            game_ = games.size() == 1 ? games[0] : -1;
            return game_ > 0;
        })) << "the game's process is not found";
    }

    // Ctrl-Z: the game stops and the shell's prompt comes back on the normal screen, with
    // the settings the game found.
    void suspend() {
        const std::size_t mark = sh().raw().size();
        sh().send("\x1a");
        ASSERT_NO_FATAL_FAILURE(expect_stopped_at_prompt(mark));
        EXPECT_TRUE(sh().raw_since(mark).starts_with(LEAVE_SEQUENCES))
            << "the terminal is handed back before the stop: "
            << PtyProgram::escape(sh().raw_since(mark));
    }

    // The game has stopped after the mark, having handed the terminal back: after the
    // sequences that do it, only the shell's own text.
    void expect_stopped_at_prompt(std::size_t mark) {
        ASSERT_TRUE(sh().poll_for([&](const PtyProgram& p) {
            return stopped(game_) && p.raw_since(mark).ends_with(PROMPT);
        })) << "the game should stop and the prompt come back\n"
            << sh().describe();
        const std::string since = sh().raw_since(mark);
        const std::size_t leave = since.find(LEAVE_SEQUENCES);
        ASSERT_NE(leave, std::string::npos) << PtyProgram::escape(since);
        EXPECT_EQ(since.find('\x1b', leave + LEAVE_SEQUENCES.size()), std::string::npos)
            << "the game wrote after handing the terminal back: " << PtyProgram::escape(since);
        EXPECT_FALSE(sh().alt_screen()) << sh().describe();
        EXPECT_TRUE(sh().cursor_visible()) << sh().describe();
        expect_settings_as_found("at the prompt after the stop");
    }

    // Brings the game back to the foreground: it takes the terminal over again before it
    // writes anything, and draws the place anew before it reads a key.
    void resume(const Place& place) {
        taken_over_mark_ = sh().raw().size();
        sh().send("fg\n");
        ASSERT_NO_FATAL_FAILURE(expect_taken_over_at(sh(), place, taken_over_mark_, found_));
        const std::string since = sh().raw_since(taken_over_mark_);
        EXPECT_EQ(since.substr(0, since.find(ENTER_SEQUENCES)).find('\x1b'), std::string::npos)
            << "the game wrote before taking the terminal over: " << PtyProgram::escape(since);
    }

    // The next key works in the resumed game; then ESC ends it with status 0, the terminal
    // as found and the record unchanged.
    void play_on_and_leave(const Place& place) {
        ASSERT_NO_FATAL_FAILURE(expect_next_key_works(sh(), place, taken_over_mark_));
        leave(RECORD);
    }

    // The place's next key shows what it should, typed once.
    void type_next_key(const Place& place) {
        sh().send(place.next_key);
        ASSERT_TRUE(sh().wait_for([&](const PtyProgram& p) {
            return shows(p, place.next_shown) && p.raw().ends_with(GAME_SCREEN_END);
        })) << sh().describe();
    }

    // ESC ends the game with status 0, the terminal as found and the record as given.
    void leave(const std::string& record) {
        const std::size_t before_escape = sh().raw().size();
        sh().send("\x1b");
        ASSERT_TRUE(prompt_since(before_escape)) << sh().describe();
        EXPECT_FALSE(sh().alt_screen()) << sh().describe();
        EXPECT_TRUE(sh().cursor_visible()) << sh().describe();
        expect_settings_as_found("after the game has ended");
        const std::size_t before_status = sh().raw().size();
        command("echo status=$?");
        EXPECT_NE(sh().raw_since(before_status).find("status=0\r\n"), std::string::npos)
            << sh().describe();
        EXPECT_EQ(sh().read_file("stats.txt"), record);
    }

    // The game, waiting in the background, gets the signal and a continue: it dies by the
    // signal, writing nothing, and the record stays as it was.
    void expect_dies_without_a_trace(int signal) {
        const std::size_t mark = sh().raw().size();
        ASSERT_EQ(kill(game_, signal), 0);
        ASSERT_EQ(kill(game_, SIGCONT), 0);
        ASSERT_TRUE(sh().poll_for([&](const PtyProgram&) { return ended(game_); }))
            << "the game is in state '" << process_stat(game_).state << "' instead of ended\n"
            << sh().describe();
        command("wait %1; echo status=$?");
        EXPECT_NE(sh().raw_since(mark).find("status=" + std::to_string(128 + signal)),
                  std::string::npos)
            << sh().describe();
        EXPECT_EQ(sh().raw_since(mark).find('\x1b'), std::string::npos)
            << "the game wrote to the shell's terminal\n"
            << sh().describe();
        expect_settings_as_found("after the game's death in the background");
        EXPECT_EQ(sh().read_file("stats.txt"), RECORD);
    }

    void expect_settings_as_found(const char* when) {
        const auto now = sh().settings_now();
        ASSERT_TRUE(now.has_value());
        EXPECT_EQ(PtyProgram::settings_diff(found_, *now), "") << when;
    }

    std::optional<PtyProgram> shell_;
    pid_t game_ = -1;
    termios found_{};                 // the settings the game found when it started
    std::size_t taken_over_mark_ = 0; // before the output in which it takes the terminal again
};

class SuspendAndResume : public JobControl, public ::testing::WithParamInterface<Place> {};

TEST_P(SuspendAndResume, CtrlZThenForegroundRedrawsAndPlaysOn) {
    const Place& place = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_game(place));
    ASSERT_NO_FATAL_FAILURE(suspend());
    ASSERT_NO_FATAL_FAILURE(resume(place));
    play_on_and_leave(place);
}

INSTANTIATE_TEST_SUITE_P(Places, SuspendAndResume, ::testing::ValuesIn(PLACES),
                         [](const auto& info) { return std::string(info.param.name); });

// Continued in the background, the game writes nothing and changes nothing while the
// shell holds the terminal: it waits, stopped again, until it is brought back.
TEST_F(JobControl, ContinuedInTheBackgroundTheGameWaitsStoppedAndLeavesTheTerminalAlone) {
    const Place& game = MIDDLE_OF_A_GAME;
    ASSERT_NO_FATAL_FAILURE(start_game(game));
    ASSERT_NO_FATAL_FAILURE(suspend());
    const std::size_t mark = sh().raw().size();
    const long switches = context_switches(game_);
    command("bg");
    ASSERT_TRUE(sh().poll_for([&](const PtyProgram&) {
        return stopped(game_) && context_switches(game_) > switches;
    })) << "the game should run, then wait stopped";
    command("echo $((6 * 7))");
    EXPECT_NE(sh().raw_since(mark).find("\r\n42\r\n"), std::string::npos) << sh().describe();
    EXPECT_EQ(sh().raw_since(mark).find('\x1b'), std::string::npos)
        << "the game wrote to the terminal in the background\n"
        << sh().describe();
    EXPECT_FALSE(sh().alt_screen()) << sh().describe();
    expect_settings_as_found("with the game in the background");
    ASSERT_NO_FATAL_FAILURE(resume(game));
    play_on_and_leave(game);
}

// A game in the background that tries to read a key is stopped by the terminal (SIGTTIN)
// in the middle of its read. Here the shell waits on a FIFO so that a typed line stays
// unread: the game sees it and is stopped; the line is `fg`, run when the FIFO opens.
TEST_F(JobControl, StoppedByAReadInTheBackgroundTheGameTakesTheTerminalWhenInTheForeground) {
    const Place& game = MIDDLE_OF_A_GAME;
    ASSERT_NO_FATAL_FAILURE(start_game(game));
    ASSERT_NO_FATAL_FAILURE(suspend());
    command("bg");
    const std::string gate = sh().work_dir() + "/gate";
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0) << std::strerror(errno);
    const std::size_t mark = sh().raw().size();
    sh().send("read line < gate\nfg\n");
    ASSERT_TRUE(sh().poll_for([&](const PtyProgram&) { return stopped(game_); }))
        << "the game should be stopped by its read in the background\n"
        << sh().describe();
    EXPECT_EQ(sh().raw_since(mark).find(ENTER_SEQUENCES), std::string::npos)
        << "the game took the terminal in the background\n"
        << sh().describe();
    expect_settings_as_found("with the game stopped in the background");

    int writer = -1;
    ASSERT_TRUE(sh().poll_for([&](const PtyProgram&) {
        writer = open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0;
    })) << "the shell does not open the FIFO: "
        << std::strerror(errno);
    ASSERT_EQ(write(writer, "\n", 1), 1);
    close(writer);
    taken_over_mark_ = mark;
    ASSERT_NO_FATAL_FAILURE(expect_taken_over_at(sh(), game, mark, found_));
    play_on_and_leave(game);
}

class BackgroundEndingTest : public JobControl,
                             public ::testing::WithParamInterface<EndingSignal> {};

// In the background the terminal is the shell's: the game, waiting stopped, dies as soon
// as the signal reaches it (with the continue a shell's kill sends a stopped job), without
// touching the terminal.
TEST_P(BackgroundEndingTest, TheGameDiesWithoutTouchingTheShellsTerminal) {
    ASSERT_NO_FATAL_FAILURE(start_game(MIDDLE_OF_A_GAME));
    ASSERT_NO_FATAL_FAILURE(suspend());
    const long switches = context_switches(game_);
    command("bg");
    ASSERT_TRUE(sh().poll_for(
        [&](const PtyProgram&) { return stopped(game_) && context_switches(game_) > switches; }));
    expect_dies_without_a_trace(GetParam().signal);
}

INSTANTIATE_TEST_SUITE_P(Signals, BackgroundEndingTest, ::testing::ValuesIn(ENDING_SIGNALS),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- stops at moments other than the key read ------------------------------------------------

// Waits until the game is blocked in one of these system calls.
bool blocked_in(pid_t pid, std::initializer_list<long> calls) {
    const std::optional<long> call = blocked_in_syscall(pid);
    return call && std::find(calls.begin(), calls.end(), *call) != calls.end();
}

// The number of screens begun (clears) in the output.
std::size_t screens_in(std::string_view output) {
    std::size_t screens = 0;
    for (std::size_t at = output.find(CLEAR_SCREEN); at != std::string::npos;
         at = output.find(CLEAR_SCREEN, at + 1)) {
        ++screens;
    }
    return screens;
}

// A rejected row stays on the board; DEL takes its last letter away.
const Place REJECTED_ROW = {"RejectedRow",   {"x", "z", "z", "z", "z", "z"},
                            GAME_SCREEN_END, {2, 5, "ZZZZZ"},
                            "\x7f",          {2, 5, "ZZZZ "}};

// The middle of a game with "b" typed; DEL takes it away again.
const Place B_TYPED = {"BTyped", {}, GAME_SCREEN_END, {3, 5, "ROB  "}, "\x7f", {3, 5, "RO   "}};

// Ctrl-Z while the rejected row's flash pauses: the game hands the terminal back at once,
// and the rest of the flash and the next screen are drawn only after `fg`, on the
// alternate screen. A late Ctrl-Z (a loaded machine) is a stop at the key read; the flash
// is then tried again.
TEST_F(JobControl, StopDuringTheFlashDrawsNothingOnTheShellsScreen) {
    ASSERT_NO_FATAL_FAILURE(start_game(REJECTED_ROW));
    bool in_the_pause = false;
    for (int attempt = 0; attempt < 5 && !in_the_pause; ++attempt) {
        const std::size_t mark = sh().raw().size();
        sh().send("\n");
        in_the_pause = sh().poll_for(
            [&](const PtyProgram&) {
                return blocked_in(game_, {SYS_nanosleep, SYS_clock_nanosleep});
            },
            milliseconds{2000}, milliseconds{1});
        sh().send("\x1a");
        ASSERT_NO_FATAL_FAILURE(expect_stopped_at_prompt(mark));
        const std::string since = sh().raw_since(mark);
        in_the_pause =
            in_the_pause && screens_in(since.substr(0, since.find(LEAVE_SEQUENCES))) == 1;
        ASSERT_NO_FATAL_FAILURE(resume(REJECTED_ROW));
    }
    ASSERT_TRUE(in_the_pause) << "no Ctrl-Z reached the game during the pause";
    ASSERT_NO_FATAL_FAILURE(type_next_key(REJECTED_ROW));
    leave(RECORD);
}

// Holds the output with Ctrl-S, then types the key, if any, and waits until the game's
// write of the key's screen waits for the output to go on.
void hold_output(PtyProgram& p, pid_t game, std::string_view key) {
    ASSERT_TRUE(p.settings_at_start().c_iflag & IXON) << "the terminal has no flow control";
    p.send("\x13");
    if (key.empty()) {
        return;
    }
    p.send(key);
    ASSERT_TRUE(p.poll_for([&](const PtyProgram&) { return blocked_in(game, {SYS_write}); }))
        << "the game's write should wait for the output to go on";
}

// A stop while output is held: Ctrl-Z (for which the kernel lets the output go on), or
// SIGTSTP from outside (for which it does not).
struct StopWhileHeld {
    const char* name;
    std::string_view typed; // the key that stops the game, or "" for kill()
};

std::ostream& operator<<(std::ostream& out, const StopWhileHeld& stop) {
    return out << stop.name;
}

class StopWhileHeldTest : public JobControl, public ::testing::WithParamInterface<StopWhileHeld> {};

// The output stopped (Ctrl-S) while the game draws: its write waits. The stop takes effect
// all the same: the game hands the terminal back before the rest of the screen, and draws
// the screen whole after `fg`. The typed key is handled once.
TEST_P(StopWhileHeldTest, StopWhileAWriteIsBlockedDrawsNothingOnTheShellsScreen) {
    ASSERT_NO_FATAL_FAILURE(start_game(MIDDLE_OF_A_GAME));
    const std::size_t mark = sh().raw().size();
    ASSERT_NO_FATAL_FAILURE(hold_output(sh(), game_, "b"));
    if (GetParam().typed.empty()) {
        ASSERT_EQ(kill(game_, SIGTSTP), 0);
    } else {
        sh().send(GetParam().typed);
    }
    ASSERT_NO_FATAL_FAILURE(expect_stopped_at_prompt(mark));
    ASSERT_NO_FATAL_FAILURE(resume(B_TYPED));
    ASSERT_NO_FATAL_FAILURE(type_next_key(B_TYPED));
    leave(RECORD);
}

INSTANTIATE_TEST_SUITE_P(Stops, StopWhileHeldTest,
                         ::testing::Values(StopWhileHeld{"CtrlZ", "\x1a"},
                                           StopWhileHeld{"StopFromOutside", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- output held, stuck or non-blocking ------------------------------------------------------

// Where the game is when its output is held: waiting for a key, or with a key's screen
// waiting to be written.
struct HeldAt {
    const char* name;
    std::string_view key; // typed after Ctrl-S, or ""
};

std::ostream& operator<<(std::ostream& out, const HeldAt& held) {
    return out << held.name;
}

const HeldAt HELD_AT[] = {{"AtTheKeyRead", ""}, {"WithAScreenWaiting", "b"}};

const EndingSignal SIGNALS_FROM_OUTSIDE[] = {
    {"Terminate", SIGTERM, ""}, {"Interrupt", SIGINT, ""}, {"HangUp", SIGHUP, ""}};

class HeldOutputEndingTest : public ::testing::TestWithParam<std::tuple<EndingSignal, HeldAt>> {};

// Output held with Ctrl-S: a signal from outside (for which the kernel does not let the
// output go, as it does for the interrupt key) still ends the game at once, the terminal
// handed back whole and as found.
TEST_P(HeldOutputEndingTest, TheGameEndsWithTheTerminalHandedBackWhole) {
    const auto& [ending, held] = GetParam();
    PtyProgram p(game_with_record());
    ASSERT_NO_FATAL_FAILURE(go_to(p, MIDDLE_OF_A_GAME));
    const std::size_t mark = p.raw().size();
    ASSERT_NO_FATAL_FAILURE(hold_output(p, p.pid(), held.key));
    ASSERT_EQ(kill(p.pid(), ending.signal), 0);

    expect_died_handing_the_terminal_back(p, ending.signal, mark);
}

INSTANTIATE_TEST_SUITE_P(SignalsAndMoments, HeldOutputEndingTest,
                         ::testing::Combine(::testing::ValuesIn(SIGNALS_FROM_OUTSIDE),
                                            ::testing::ValuesIn(HELD_AT)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    std::get<1>(info.param).name;
                         });

// Keys that each draw a game screen: "b" and DEL in turn, many times over, more output than
// a terminal holds unread.
std::string many_screens_of_keys() {
    std::string keys;
    for (int i = 0; i < 200; ++i) {
        keys += "b\x7f";
    }
    return keys;
}

// The game in the middle of a game, its writes waiting on a terminal whose reader has
// stopped reading, with more screens to draw than the terminal holds.
void stick_output_mid_game(PtyProgram& p) {
    ASSERT_NO_FATAL_FAILURE(go_to(p, MIDDLE_OF_A_GAME));
    p.hold_reading(true);
    p.send(many_screens_of_keys());
    ASSERT_TRUE(p.poll_for([&](const PtyProgram& q) { return blocked_in(q.pid(), {SYS_write}); }))
        << "the game's write should wait for the terminal";
}

// A terminal that takes nothing more (its reader has stopped reading and everything it
// holds is full): an ending signal still ends the game, for the hand-back gives up
// waiting; the settings are as found.
TEST(StuckOutput, AnEndingSignalEndsTheGameAllTheSame) {
    PtyProgram p(game_with_record());
    ASSERT_NO_FATAL_FAILURE(stick_output_mid_game(p));
    ASSERT_EQ(kill(p.pid(), SIGTERM), 0);
    EXPECT_TRUE(p.poll_for([&](const PtyProgram& q) { return ended(q.pid()); }))
        << "the game hangs in the hand-back: state '" << process_stat(p.pid()).state << "'";
    p.hold_reading(false);
    const auto status = p.wait_exit();
    ASSERT_TRUE(status.has_value()) << p.describe();
    EXPECT_EQ(status->signal(), SIGTERM) << status->describe();
    const auto after = p.settings_now();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(PtyProgram::settings_diff(p.settings_at_start(), *after), "");
}

// A stop while the terminal takes no output: the hand-back gives up its sequences after its
// bound, and the game, in no shell's job control, takes the terminal again at once. Once
// the reader catches up, ESC hands the terminal back whole: the stuck hand-back before it
// does not keep the exit from writing the way back to the normal screen.
TEST(StuckOutput, AHandBackThatGaveUpDoesNotSilenceTheExit) {
    PtyProgram p(game_with_record());
    ASSERT_NO_FATAL_FAILURE(stick_output_mid_game(p));
    ASSERT_EQ(kill(p.pid(), SIGTSTP), 0);
    ASSERT_TRUE(p.poll_for([&](const PtyProgram& q) { return blocked_in(q.pid(), {SYS_poll}); }))
        << "the hand-back should wait for room for its sequences";
    ASSERT_TRUE(p.poll_for([&](const PtyProgram& q) { return blocked_in(q.pid(), {SYS_write}); }))
        << "the game should take the terminal again and wait to draw";
    p.hold_reading(false);
    p.send("\x1b");
    const auto status = p.wait_exit();
    ASSERT_TRUE(status.has_value()) << p.describe();
    EXPECT_EQ(status->exit_code(), 0) << status->describe();
    EXPECT_FALSE(p.alt_screen()) << p.describe();
    EXPECT_TRUE(p.cursor_visible()) << p.describe();
}

// The terminal's open file left non-blocking (by another program sharing it), and a reader
// that falls behind: the screens' writes and the exit sequence wait for room instead of
// being lost.
TEST(NonBlockingTerminal, EveryScreenAndTheExitSequenceArriveWhole) {
    PtyOptions options = game_with_record();
    options.before_exec = [] {
        const int flags = fcntl(1, F_GETFL);
        return flags >= 0 && fcntl(1, F_SETFL, flags | O_NONBLOCK) == 0;
    };
    PtyProgram p(options);
    ASSERT_NO_FATAL_FAILURE(go_to(p, MIDDLE_OF_A_GAME));
    const std::size_t mark = p.raw().size();
    const std::string keys = many_screens_of_keys();
    p.hold_reading(true);
    p.send(keys + "\x1b");
    // The game has drawn screens until the terminal was full, then waits for room; or, had
    // it dropped what was refused, it would have gone through every key and ended.
    ASSERT_TRUE(p.poll_for([&](const PtyProgram& q) {
        return ended(q.pid()) ||
               (q.unread_output() >= 4000 && blocked_in(q.pid(), {SYS_ppoll, SYS_poll}));
    })) << "the game neither waits nor ends";
    p.hold_reading(false);
    const auto status = p.wait_exit();
    ASSERT_TRUE(status.has_value()) << p.describe();
    EXPECT_EQ(status->exit_code(), 0) << status->describe();

    const std::string since = p.raw_since(mark);
    std::size_t screens = 0;
    for (std::size_t at = since.find(GAME_SCREEN_END); at != std::string::npos;
         at = since.find(GAME_SCREEN_END, at + 1)) {
        ++screens;
    }
    EXPECT_EQ(screens, keys.size()) << "screens lost or cut";
    EXPECT_TRUE(since.ends_with(std::string(GAME_SCREEN_END) + std::string(LEAVE_SEQUENCES)))
        << PtyProgram::escape(since.substr(since.size() > 80 ? since.size() - 80 : 0));
    EXPECT_FALSE(p.alt_screen()) << p.describe();
    EXPECT_TRUE(p.cursor_visible()) << p.describe();
    const auto after = p.settings_now();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(PtyProgram::settings_diff(p.settings_at_start(), *after), "");
}

// ---- more moments under a job-control shell -------------------------------------------------

// Started in the background, the game waits, stopped, without a byte written or a setting
// changed; brought to the foreground, it takes the terminal over and is played as usual.
TEST_F(JobControl, StartedInTheBackgroundTheGameWaitsUntilBroughtToTheForeground) {
    const auto settings = sh().settings_now();
    ASSERT_TRUE(settings.has_value());
    found_ = *settings;
    const std::size_t mark = sh().raw().size();
    command(std::string(FIVEWORD_BINARY) + " &");
    ASSERT_TRUE(sh().poll_for([&](const PtyProgram& p) {
        const auto games = children_running(p.pid(), FIVEWORD_BINARY);
        game_ = games.size() == 1 ? games[0] : -1;
        return game_ > 0 && stopped(game_);
    })) << "the game should wait stopped\n"
        << sh().describe();
    command("echo $((6 * 7))");
    EXPECT_NE(sh().raw_since(mark).find("\r\n42\r\n"), std::string::npos) << sh().describe();
    EXPECT_EQ(sh().raw_since(mark).find('\x1b'), std::string::npos)
        << "the game wrote to the terminal in the background\n"
        << sh().describe();
    expect_settings_as_found("with the game waiting in the background");

    const Place& first = PLACES[0];
    ASSERT_NO_FATAL_FAILURE(resume(first));
    play_on_and_leave(first);
}

class StartedInTheBackgroundEndingTest : public JobControl,
                                         public ::testing::WithParamInterface<EndingSignal> {};

TEST_P(StartedInTheBackgroundEndingTest, TheWaitingGameDiesWithoutTouchingTheTerminal) {
    const auto settings = sh().settings_now();
    ASSERT_TRUE(settings.has_value());
    found_ = *settings;
    command(std::string(FIVEWORD_BINARY) + " &");
    ASSERT_TRUE(sh().poll_for([&](const PtyProgram& p) {
        const auto games = children_running(p.pid(), FIVEWORD_BINARY);
        game_ = games.size() == 1 ? games[0] : -1;
        return game_ > 0 && stopped(game_);
    })) << sh().describe();
    expect_dies_without_a_trace(GetParam().signal);
}

INSTANTIATE_TEST_SUITE_P(Signals, StartedInTheBackgroundEndingTest,
                         ::testing::Values(ENDING_SIGNALS[0], ENDING_SIGNALS[2], ENDING_SIGNALS[3]),
                         [](const auto& info) { return std::string(info.param.name); });

// The sixth row of a game that is lost, Enter not yet typed.
const Place SIXTH_ROW = {"SixthRow",
                         {"x",  "p", "a", "l", "l", "y", "\n", "b", "l", "o", "w", "y",
                          "\n", "d", "a", "r", "n", "s", "\n", "l", "o", "r", "a", "n",
                          "\n", "p", "o", "r", "t", "s", "\n", "c", "h", "o", "p", "s"},
                         GAME_SCREEN_END,
                         {7, 5, "CHOPS"},
                         "",
                         {}};

// The end screen after the loss.
const Place LOST = {"Lost", {}, END_SCREEN_END, {10, 2, "Too bad!"}, "", {}};

// The lock is tried again between short pauses: the game waits in one of them.
bool waits_for_the_lock(pid_t game) {
    return blocked_in(game, {SYS_flock, SYS_nanosleep, SYS_clock_nanosleep});
}

// Another player holds the record's lock when the game is lost. Ctrl-Z while the game
// waits for it: the game never stops with the lock held; the game is recorded once the
// lock is free, and only then does the game hand the terminal back and stop. After `fg`
// the end screen is drawn whole, and the record holds the loss once. The game played is
// the build whose lock wait is never reached, so that a slow test cannot outlast it.
TEST_F(JobControl, StopWhileWaitingForTheRecordsLockKeepsTheRecordRight) {
    ASSERT_NO_FATAL_FAILURE(start_game(SIXTH_ROW, FIVEWORD_PATIENT_BINARY));
    const std::string path = sh().work_dir() + "/stats.txt";
    const int other = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0) << std::strerror(errno);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    const std::size_t mark = sh().raw().size();
    sh().send("\n");
    const auto waits_for_lock = [&] { return waits_for_the_lock(game_); };
    ASSERT_TRUE(sh().poll_for([&](const PtyProgram&) { return waits_for_lock(); }))
        << "the game should wait for the lock";
    // The stop has reached the game when it has run its handler, or waits held back.
    const long switches = context_switches(game_);
    sh().send("\x1a");
    ASSERT_TRUE(sh().poll_for([&](const PtyProgram&) {
        return waits_for_lock() &&
               (context_switches(game_) > switches || signal_pending(game_, SIGTSTP));
    })) << sh().describe();
    EXPECT_FALSE(stopped(game_)) << "stopped while waiting for the lock";
    EXPECT_EQ(sh().read_file("stats.txt"), RECORD);
    ASSERT_EQ(flock(other, LOCK_UN), 0);
    close(other);

    ASSERT_NO_FATAL_FAILURE(expect_stopped_at_prompt(mark));
    EXPECT_EQ(sh().read_file("stats.txt"), RECORD_AND_A_LOSS);
    ASSERT_NO_FATAL_FAILURE(resume(LOST));
    leave(RECORD_AND_A_LOSS);
}

// A continue and a resize while the game waits for the record's lock, held by another
// player: nothing reaches the terminal while the game is inside the locked section; once
// the lock is free the game is recorded, then the end screen is drawn whole. The build
// whose lock wait is never reached, as above.
TEST_F(JobControl, AContinueOrAResizeWhileWaitingForTheRecordsLockWaitsForTheRecord) {
    ASSERT_NO_FATAL_FAILURE(start_game(SIXTH_ROW, FIVEWORD_PATIENT_BINARY));
    const std::string path = sh().work_dir() + "/stats.txt";
    const int other = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0) << std::strerror(errno);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    const std::size_t mark = sh().raw().size();
    sh().send("\n");
    ASSERT_TRUE(sh().poll_for([&](const PtyProgram&) { return waits_for_the_lock(game_); }))
        << "the game should wait for the lock";
    const long switches = context_switches(game_);
    ASSERT_EQ(kill(game_, SIGCONT), 0);
    sh().resize(30, 90);
    ASSERT_TRUE(sh().poll_for([&](const PtyProgram&) {
        return context_switches(game_) > switches && !signal_pending(game_, SIGCONT) &&
               !signal_pending(game_, SIGWINCH) && waits_for_the_lock(game_);
    })) << sh().describe();
    // Whatever the signals made the game write has arrived once the terminal is quiet.
    ASSERT_TRUE(sh().wait_quiet(milliseconds{300})) << sh().describe();
    EXPECT_EQ(sh().raw_since(mark), "") << "written inside the locked section";
    EXPECT_EQ(sh().read_file("stats.txt"), RECORD);
    ASSERT_EQ(flock(other, LOCK_UN), 0);
    close(other);

    ASSERT_TRUE(sh().wait_for([&](const PtyProgram& p) {
        return screen_drawn_since(p, mark, LOST.screen_end) && shows(p, LOST.shown);
    })) << sh().describe();
    EXPECT_EQ(sh().read_file("stats.txt"), RECORD_AND_A_LOSS);
    leave(RECORD_AND_A_LOSS);
}

// A game left pending by another player's lock; ESC, and while the exit's last try waits
// for the lock the game is stopped from outside and the shell takes the terminal back,
// changes its settings and puts the game in the background. When the try ends the game
// no longer holds the terminal: it writes its line and leaves the shell's settings alone.
TEST_F(JobControl, AGamePutInTheBackgroundDuringItsLastTryLeavesTheShellsSettingsAlone) {
    ASSERT_NO_FATAL_FAILURE(start_game(SIXTH_ROW));
    const std::string path = sh().work_dir() + "/stats.txt";
    const int other = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0) << std::strerror(errno);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    sh().send("\n");
    ASSERT_TRUE(sh().wait_for([&](const PtyProgram& p) { return shows(p, LOST.shown); }))
        << sh().describe();
    const std::size_t mark = sh().raw().size();
    sh().send("\x1b");
    ASSERT_TRUE(sh().poll_for([&](const PtyProgram&) { return blocked_in(game_, {SYS_flock}); }))
        << "the exit's last try should wait for the lock";
    ASSERT_EQ(kill(game_, SIGSTOP), 0);
    ASSERT_TRUE(prompt_since(mark)) << sh().describe();
    command("stty icanon echo -echoe");
    const auto shells = sh().settings_now();
    ASSERT_TRUE(shells.has_value());
    ASSERT_NE(PtyProgram::settings_diff(found_, *shells), "") << "the shell's settings are new";
    command("bg");
    ASSERT_TRUE(sh().poll_for([&](const PtyProgram&) { return ended(game_); }))
        << "the game is in state '" << process_stat(game_).state << "' instead of ended\n"
        << sh().describe();
    close(other);
    EXPECT_NE(sh().raw_since(mark).find(
                  "1 finished game could not be recorded: stats.txt stayed locked.\r\n"),
              std::string::npos)
        << PtyProgram::escape(sh().raw_since(mark));
    const auto now = sh().settings_now();
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(PtyProgram::settings_diff(*shells, *now), "")
        << "the game changed the shell's settings";
    EXPECT_EQ(sh().read_file("stats.txt"), RECORD);
}

// An arrow key ends the game by its first byte (ESC); the rest of its sequence is
// discarded with the settings' restoring and never reaches the shell.
TEST_F(JobControl, TheRestOfAnArrowKeyNeverReachesTheShell) {
    ASSERT_NO_FATAL_FAILURE(start_game(MIDDLE_OF_A_GAME));
    const std::size_t mark = sh().raw().size();
    sh().send("\x1b[A");
    ASSERT_TRUE(prompt_since(mark)) << sh().describe();
    expect_settings_as_found("after the game has ended");
    const std::size_t before = sh().raw().size();
    command("echo typed");
    EXPECT_EQ(sh().raw_since(before), "echo typed\r\ntyped\r\n" + std::string(PROMPT))
        << sh().describe();
    EXPECT_EQ(sh().read_file("stats.txt"), RECORD);
}

// ESC, and the rest of an arrow key's sequence 50 ms later, as over a slow link: the rest
// is discarded unechoed and never reaches the shell; the settings are as found. An attempt
// whose rest went later than meant (a loaded machine) is tried again.
TEST_F(JobControl, TheLateRestOfASplitArrowKeyNeverReachesTheShell) {
    using std::chrono::steady_clock;
    bool in_time = false;
    for (int attempt = 0; attempt < 5 && !in_time; ++attempt) {
        ASSERT_NO_FATAL_FAILURE(start_game(MIDDLE_OF_A_GAME));
        const std::size_t mark = sh().raw().size();
        const auto escape_sent = steady_clock::now();
        sh().send("\x1b");
        std::this_thread::sleep_for(milliseconds{50});
        sh().send("[A");
        in_time = steady_clock::now() - escape_sent < milliseconds{80};
        ASSERT_TRUE(prompt_since(mark)) << sh().describe();
        expect_settings_as_found("after the game has ended");
        if (!in_time) {
            sh().send("\x15"); // what may have reached the shell's line is erased
            continue;
        }
        const std::size_t before = sh().raw().size();
        command("echo typed");
        EXPECT_EQ(sh().raw_since(before), "echo typed\r\ntyped\r\n" + std::string(PROMPT))
            << sh().describe();
    }
    EXPECT_TRUE(in_time) << "the rest of the key never went within 80 ms of the ESC";
    EXPECT_EQ(sh().read_file("stats.txt"), RECORD);
}

// ---- signals as the parent left them ---------------------------------------------------------

// Signals blocked by the parent stay blocked the whole run, through a stop and a continue
// too: they never reach the game, which is played and left as usual.
TEST(BlockedAtStart, SignalsBlockedByTheParentStayBlocked) {
    PtyOptions options = game_with_record();
    options.blocked_signals = {SIGINT, SIGUSR1};
    PtyProgram p(options);
    ASSERT_NO_FATAL_FAILURE(go_to(p, MIDDLE_OF_A_GAME));
    ASSERT_EQ(kill(p.pid(), SIGUSR1), 0);
    p.send("\x03");
    ASSERT_EQ(kill(p.pid(), SIGSTOP), 0);
    ASSERT_TRUE(p.poll_for([&](const PtyProgram& q) { return stopped(q.pid()); }));
    const std::size_t mark = p.raw().size();
    ASSERT_EQ(kill(p.pid(), SIGCONT), 0);
    ASSERT_NO_FATAL_FAILURE(
        expect_taken_over_at(p, MIDDLE_OF_A_GAME, mark, p.settings_at_start(), TAKE_AGAIN));
    expect_next_key_works(p, MIDDLE_OF_A_GAME, mark);
    EXPECT_TRUE(signal_pending(p.pid(), SIGUSR1) && signal_pending(p.pid(), SIGINT))
        << "the blocked signals should still wait";
    p.send("\x1b");
    const auto status = p.wait_exit();
    ASSERT_TRUE(status.has_value()) << p.describe();
    EXPECT_EQ(status->exit_code(), 0) << status->describe();
    EXPECT_EQ(p.read_file("stats.txt"), RECORD);
}

// Under a file-size limit that leaves no room for the 64 bytes of a record (none at all,
// or 40 bytes), a finished game writes nothing and raises no signal: the game goes on to
// its end screen, the record untouched, and after ESC one line on the normal screen tells
// of the game not recorded; the exit status stays 0.
TEST(FileSizeLimit, TheGameGoesOnAndTheExitLineTellsOfTheGameNotRecorded) {
    const struct {
        const char* name;
        std::string command;
    } cases[] = {
        {"no room at all", std::string("ulimit -f 0; exec ") + FIVEWORD_BINARY},
        {"40 bytes", std::string("exec prlimit --fsize=40 ") + FIVEWORD_BINARY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtyOptions options = game_with_record();
        options.program = "/bin/sh";
        options.args = {"-c", c.command};
        PtyProgram p(options);
        ASSERT_NO_FATAL_FAILURE(go_to(p, SIXTH_ROW));
        p.send("\n");
        ASSERT_TRUE(p.wait_for([&](const PtyProgram& q) { return shows(q, LOST.shown); }))
            << p.describe();
        EXPECT_EQ(p.read_file("stats.txt"), RECORD);
        const std::size_t mark = p.raw().size();
        p.send("\x1b");
        const auto status = p.wait_exit();
        ASSERT_TRUE(status.has_value()) << p.describe();
        EXPECT_EQ(status->describe(), "exited with status 0");
        const std::string since = p.raw_since(mark);
        const std::size_t line = since.find(
            "1 finished game could not be recorded: stats.txt could not be written.\r\n");
        ASSERT_NE(line, std::string::npos) << PtyProgram::escape(since);
        EXPECT_LT(since.find(LEAVE_SEQUENCES), line) << "written before the terminal was back";
        EXPECT_FALSE(p.alt_screen()) << p.describe();
        const auto after = p.settings_now();
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(PtyProgram::settings_diff(p.settings_at_start(), *after), "");
        EXPECT_EQ(p.read_file("stats.txt"), RECORD);
    }
}

// ---- resize ----------------------------------------------------------------------------------

struct Resize {
    const char* name;
    unsigned short rows;
    unsigned short cols;
};

std::ostream& operator<<(std::ostream& out, const Resize& r) {
    return out << r.name;
}

const Resize RESIZES[] = {{"Shrunk", 18, 70}, {"Grown", 40, 120}};

class ResizeTest : public ::testing::TestWithParam<std::tuple<Resize, Place>> {};

// A new size: the screen is drawn whole again at once, without a key; nothing else
// changes, and the next key is handled as usual.
TEST_P(ResizeTest, TheScreenIsDrawnWholeAgainAtOnce) {
    // Named one by one: a lambda may not capture a structured binding in clang 14.
    const Resize& resize = std::get<0>(GetParam());
    const Place& place = std::get<1>(GetParam());
    PtyProgram p(game_with_record());
    ASSERT_NO_FATAL_FAILURE(go_to(p, place));
    const std::size_t mark = p.raw().size();
    p.resize(resize.rows, resize.cols);
    ASSERT_TRUE(p.wait_for([&](const PtyProgram& q) {
        return screen_drawn_since(q, mark, place.screen_end);
    })) << p.describe();
    EXPECT_TRUE(p.raw_since(mark).starts_with(CLEAR_SCREEN))
        << PtyProgram::escape(p.raw_since(mark));
    EXPECT_TRUE(shows(p, place.shown)) << p.describe();
    EXPECT_TRUE(p.alt_screen()) << p.describe();
    const auto now = p.settings_now();
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(PtyProgram::settings_diff(raw_mode_of(p.settings_at_start()), *now), "");
    expect_next_key_works(p, place, mark);
}

INSTANTIATE_TEST_SUITE_P(ResizesAndPlaces, ResizeTest,
                         ::testing::Combine(::testing::ValuesIn(RESIZES),
                                            ::testing::ValuesIn(PLACES)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "In" +
                                    std::get<1>(info.param).name;
                         });

// A resize on an end screen draws that end screen again: the redraw is no key, so it does
// not start the next game.
TEST(Resize, OnAnEndScreenTheEndScreenIsDrawnAgain) {
    PtyProgram p(game_with_record());
    ASSERT_NO_FATAL_FAILURE(go_to(p, PLACES[0]));
    p.send("x");
    ASSERT_TRUE(p.wait_for_text(TOP_KEY_ROW.row, TOP_KEY_ROW.first_col, TOP_KEY_ROW.letters))
        << p.describe();
    p.send(LOSING_ROWS);
    ASSERT_TRUE(p.wait_for([](const PtyProgram& q) { return q.raw().ends_with(END_SCREEN_END); }))
        << p.describe();
    const std::size_t mark = p.raw().size();
    p.resize(18, 70);
    ASSERT_TRUE(p.wait_for([&](const PtyProgram& q) {
        return screen_drawn_since(q, mark, END_SCREEN_END);
    })) << "the end screen should be drawn again\n"
        << p.describe();
    EXPECT_EQ(p.text_at(10, 2, 8), "Too bad!") << p.describe();
    EXPECT_EQ(p.row_text(fiveword_test::KEYBOARD[1].row), "") << "a new game's keyboard is shown";
}

// ---- colours ---------------------------------------------------------------------------------

// Any background: the board's cells have their own.
constexpr int ANY_BACKGROUND = -100;

// Every cell of the row from the column on, up to its last non-blank one, has this
// background, and every character this foreground.
bool colours_of_row(const PtyProgram& p, int row, int col, int fg, int bg) {
    const int end = static_cast<int>(p.row_text(row).size());
    for (int c = col; c <= std::min(end, p.cols()); ++c) {
        const Cell cell = p.cell(row, c);
        if ((bg != ANY_BACKGROUND && cell.bg != bg) || (cell.ch != U' ' && cell.fg != fg)) {
            return false;
        }
    }
    return true;
}

// The text is white on black on the alternate screen, right after the take-over and again
// after a stop, so that a light terminal theme shows it as a dark one does; the shell's own
// colours come back with the normal screen.
TEST_F(JobControl, TextIsWhiteWhileTheGameRunsAndTheShellKeepsItsOwnColours) {
    const Place& game = MIDDLE_OF_A_GAME;
    ASSERT_NO_FATAL_FAILURE(start_game(game));
    EXPECT_NE(sh().raw().find(TAKE_OVER + std::string(CLEAR_SCREEN)), std::string::npos);
    for (const int row : {1, 3, 11}) {
        EXPECT_TRUE(colours_of_row(sh(), row, 1, 15, ANY_BACKGROUND)) << "row " << row << "\n"
                                                                      << sh().describe();
    }
    ASSERT_NO_FATAL_FAILURE(suspend());
    EXPECT_TRUE(colours_of_row(sh(), sh().cursor().first, 1, -1, -1)) << sh().describe();
    ASSERT_NO_FATAL_FAILURE(resume(game));
    EXPECT_NE(sh().raw_since(taken_over_mark_).find(TAKE_OVER + std::string(CLEAR_SCREEN)),
              std::string::npos);
    EXPECT_TRUE(colours_of_row(sh(), 3, 1, 15, ANY_BACKGROUND)) << sh().describe();
    sh().send("\x1b");
    ASSERT_TRUE(prompt_since(sh().raw().size())) << sh().describe();
    command("echo plain");
    const int row = sh().cursor().first;
    EXPECT_EQ(sh().row_text(row - 1), "plain") << sh().describe();
    EXPECT_TRUE(colours_of_row(sh(), row - 1, 1, -1, -1)) << sh().describe();
    EXPECT_TRUE(colours_of_row(sh(), row, 1, -1, -1)) << sh().describe();
}

// The fields of /proc/<pid>/stat after the command name.
std::vector<std::string> stat_fields(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(file, line);
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    return {std::istream_iterator<std::string>(rest), std::istream_iterator<std::string>()};
}

// CPU time used so far, in clock ticks: the fields utime and stime, the 12th and 13th
// after the command name.
long cpu_ticks(pid_t pid) {
    const std::vector<std::string> fields = stat_fields(pid);
    return fields.size() < 13 ? -1 : std::stol(fields[11]) + std::stol(fields[12]);
}

// Whether the process's terminal has another process group than the process's own in
// the foreground (the fields pgrp and tpgid, the 3rd and 6th).
bool foreground_taken_from(pid_t pid) {
    const std::vector<std::string> fields = stat_fields(pid);
    return fields.size() >= 6 && fields[2] != fields[5];
}

// Started in the background of a process group that no shell controls (orphaned: its
// leader has gone), the game cannot be stopped, for the kernel discards the stop. It
// waits, asleep, writing nothing and using no processor time, and a signal that ends
// it ends it at once.
TEST_F(JobControl, InAnOrphanedBackgroundGroupTheGameSleepsUntilItIsEnded) {
    const std::string gate = sh().work_dir() + "/gate";
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0) << std::strerror(errno);
    const auto settings = sh().settings_now();
    ASSERT_TRUE(settings.has_value());
    found_ = *settings;
    command("exec 3<&0; (sh -c 'read line < gate; exec " + std::string(FIVEWORD_BINARY) +
            "' <&3 &); exec 3<&-");
    int writer = -1;
    ASSERT_TRUE(sh().poll_for([&](const PtyProgram&) {
        writer = open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0;
    })) << "the waiting shell does not open the FIFO";
    const std::size_t mark = sh().raw().size();
    ASSERT_EQ(write(writer, "\n", 1), 1);
    close(writer);
    pid_t game = -1;
    ASSERT_TRUE(sh().poll_for([&](const PtyProgram&) {
        const auto games = children_running(1, FIVEWORD_BINARY);
        const auto own = children_running(getpid(), FIVEWORD_BINARY);
        game = games.size() == 1 ? games[0] : own.size() == 1 ? own[0] : -1;
        return game > 0 && blocked_in(game, {SYS_rt_sigsuspend});
    })) << "the game should wait in the background\n"
        << sh().describe();
    const long ticks = cpu_ticks(game);
    ASSERT_TRUE(sh().wait_quiet(milliseconds{300}));
    EXPECT_EQ(sh().raw_since(mark).find('\x1b'), std::string::npos)
        << "the game wrote to the shell's terminal\n"
        << sh().describe();
    EXPECT_TRUE(blocked_in(game, {SYS_rt_sigsuspend}));
    EXPECT_LE(cpu_ticks(game) - ticks, 2) << "the game spins while it waits";
    expect_settings_as_found("with the game waiting in an orphaned group");
    ASSERT_EQ(kill(game, SIGTERM), 0);
    EXPECT_TRUE(sh().poll_for([&](const PtyProgram&) { return ended(game); }))
        << "state '" << process_stat(game).state << "'";
    EXPECT_EQ(sh().raw_since(mark).find('\x1b'), std::string::npos) << sh().describe();
}

// Another process of the session takes the terminal's foreground while the game holds
// it. A signal that ends the game then ends it without a write or a setting on the
// terminal, which is no longer the game's to hand back.
TEST_F(JobControl, AGameWhoseForegroundWasTakenDiesWithoutTouchingTheTerminal) {
    const auto settings = sh().settings_now();
    ASSERT_TRUE(settings.has_value());
    found_ = *settings;
    const std::size_t start = sh().raw().size();
    // In the background, waiting for the file "go": a job that then takes the foreground.
    sh().send("(trap '' TTOU; while [ ! -e go ]; do sleep 0.02; done; exec python3 -c "
              "'import os, time; os.tcsetpgrp(0, os.getpgrp()); time.sleep(60)') & " +
              std::string(FIVEWORD_BINARY) + "\n");
    ASSERT_NO_FATAL_FAILURE(go_to(sh(), PLACES[0], start));
    ASSERT_TRUE(sh().poll_for([&](const PtyProgram& p) {
        const auto games = children_running(p.pid(), FIVEWORD_BINARY);
        game_ = games.size() == 1 ? games[0] : -1;
        return game_ > 0;
    })) << "the game's process is not found";
    std::ofstream(sh().work_dir() + "/go").close();
    ASSERT_TRUE(sh().poll_for([&](const PtyProgram&) { return foreground_taken_from(game_); }))
        << "the job in the background did not take the foreground";
    const pid_t taker = std::stoi(stat_fields(game_)[5]);
    const std::size_t mark = sh().raw().size();
    ASSERT_EQ(kill(game_, SIGTERM), 0);
    EXPECT_TRUE(sh().poll_for([&](const PtyProgram&) { return ended(game_); }))
        << "state '" << process_stat(game_).state << "'";
    EXPECT_TRUE(sh().wait_quiet(milliseconds{300}));
    EXPECT_EQ(sh().raw_since(mark).find('\x1b'), std::string::npos)
        << "the game wrote to a terminal no longer its own\n"
        << sh().describe();
    ASSERT_EQ(kill(-taker, SIGKILL), 0);
}

} // namespace
} // namespace fiveword::e2e
