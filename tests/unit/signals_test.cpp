// Signals: the handlers' flags and how the main flow takes them up, the stop signals held
// around the record's locked section, death by a signal with the terminal handed back.
// Every test that installs the handlers runs in a child process of its own.
#include "support.hpp"

#include "signals.hpp"
#include "syscalls.hpp"
#include "terminal.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <ostream>
#include <unistd.h>

using namespace fiveword;
using fiveword_test::TempDir;

namespace {

constexpr std::string_view EXIT_SEQUENCE = "\x1b[u\x1b[?1049l\x1b[?25h";

bool blocked(int signal) {
    sigset_t mask;
    ::sigprocmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

// Ends the child with 0 when the condition holds, else with the line's number.
#define CHILD_CHECK(condition)                                                                     \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::_Exit(__LINE__ % 250 + 1);                                                        \
        }                                                                                          \
    } while (false)

TEST(SignalsDeathTest, AStopHeldAroundTheLockedSectionIsTakenUpAfterTheRelease) {
    EXPECT_EXIT(
        {
            sys_install_signal_handlers();
            sys_hold_stop_signals();
            ::raise(SIGTSTP);
            CHILD_CHECK(SIGNAL_STOP == 0);
            sys_release_stop_signals();
            CHILD_CHECK(SIGNAL_STOP == SIGTSTP);
            CHILD_CHECK(!blocked(SIGTSTP) && !blocked(SIGTTIN) && !blocked(SIGTTOU));
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SignalsDeathTest, TheReleaseLeavesAStopSignalBlockedAtStartBlocked) {
    EXPECT_EXIT(
        {
            sigset_t ttin;
            sigemptyset(&ttin);
            sigaddset(&ttin, SIGTTIN);
            ::sigprocmask(SIG_BLOCK, &ttin, nullptr);
            sys_install_signal_handlers();
            sys_hold_stop_signals();
            sys_release_stop_signals();
            CHILD_CHECK(blocked(SIGTTIN) && !blocked(SIGTSTP));
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A resize interrupts nothing it should not: errno is kept, and the next key read hands
// back the redraw marker without waiting for a key.
TEST(SignalsDeathTest, AResizeMakesTheNextKeyReadAskForARedraw) {
    EXPECT_EXIT(
        {
            int fds[2];
            CHILD_CHECK(::pipe(fds) == 0);
            ::dup2(fds[0], 0);
            sys_install_signal_handlers();
            errno = EDOM;
            ::raise(SIGWINCH);
            CHILD_CHECK(errno == EDOM && SIGNAL_RESIZED == 1);
            CHILD_CHECK(sys_read_stdin() == KEY_REDRAW);
            CHILD_CHECK(SIGNAL_RESIZED == 0 && SIGNAL_REDRAW == 0);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Never reached: the recursion below has no end but a stack overflow.
volatile int NEVER = -1;

int recurse(int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (depth == NEVER) {
        return 0;
    }
    return recurse(depth + 1) + frame[0];
}

// An ending signal hands back only a terminal taken over, then kills by the same signal.
// The handler runs on a stack of its own, so that even a stack overflow hands the
// terminal back before the program dies of it.
struct Ending {
    const char* name;
    bool taken_over;
    int signal;
    bool stack_overflow; // the signal comes from a stack overflow rather than raise()
    std::string_view written;
};

std::ostream& operator<<(std::ostream& out, const Ending& e) {
    return out << e.name;
}

const Ending ENDINGS[] = {{"TakenOver", true, SIGUSR1, false, EXIT_SEQUENCE},
                          {"NotTakenOver", false, SIGTERM, false, ""},
                          {"StackOverflow", true, SIGSEGV, true, EXIT_SEQUENCE}};

class EndingSignalDeathTest : public ::testing::TestWithParam<Ending> {};

TEST_P(EndingSignalDeathTest, HandsBackWhatIsTakenOverAndKillsByTheSameSignal) {
    const Ending& ending = GetParam();
#if defined(__SANITIZE_ADDRESS__)
    if (ending.stack_overflow) {
        GTEST_SKIP() << "the address sanitizer takes stack overflows itself";
    }
#endif
    TempDir dir;
    const std::string out = dir.path() + "/out";
    EXPECT_EXIT(
        {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(::open("/dev/null", O_RDONLY), 0);
            sys_install_signal_handlers();
            TERMINAL_TAKEN_OVER = ending.taken_over ? 1 : 0;
            if (ending.stack_overflow) {
                std::_Exit(recurse(0));
            }
            ::raise(ending.signal);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(ending.signal), "");
    EXPECT_EQ(dir.read_file("out"), ending.written);
}

INSTANTIATE_TEST_SUITE_P(Terminals, EndingSignalDeathTest, ::testing::ValuesIn(ENDINGS),
                         [](const auto& info) { return std::string(info.param.name); });

// Output whose reader has gone ends the program by the broken pipe's signal, even where
// the parent ignored it.
TEST(SignalsDeathTest, AWriteToAPipeWithoutReaderKillsBySigpipeEvenWhereIgnored) {
    EXPECT_EXIT(
        {
            int fds[2];
            CHILD_CHECK(::pipe(fds) == 0);
            ::close(fds[0]);
            ::dup2(fds[1], 1);
            ::signal(SIGPIPE, SIG_IGN);
            sys_install_signal_handlers();
            sys_print("lost");
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGPIPE), "");
}

} // namespace
