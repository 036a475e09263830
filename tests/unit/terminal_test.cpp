// Terminal control: the enter and exit sequences, the key read, the pause, the exit path
// and raw mode, against pipes, files and a real pseudo-terminal.
#include "support.hpp"

#include "syscalls.hpp"
#include "terminal.hpp"
#include "termios.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <ostream>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace fiveword;
using fiveword_test::OutputCapture;
using fiveword_test::TempDir;

namespace {

// The three exit writes joined into one text, for checks on a file or on captured text, where the
// borders between writes are lost.
constexpr std::string_view EXIT_SEQUENCE = "\x1b[u\x1b[?1049l\x1b[?25h";

// Puts a descriptor in place of the standard input for a test's lifetime.
class StdinReplacement {
  public:
    // Takes ownership of fd: the caller must not use or close it afterwards. The old input is
    // duplicated first, because dup2 closes whatever descriptor 0 held.
    explicit StdinReplacement(int fd) : saved_(::dup(0)) {
        ::dup2(fd, 0);
        ::close(fd);
    }
    ~StdinReplacement() {
        ::dup2(saved_, 0);
        ::close(saved_);
    }
    // A copy would hold the same saved_ number, and the second destructor would restore from and
    // close a descriptor that is already gone.
    StdinReplacement(const StdinReplacement&) = delete;
    StdinReplacement& operator=(const StdinReplacement&) = delete;

  private:
    int saved_;
};

// Gives the read end, which the caller then owns. The bytes are written before anyone reads, so
// they must fit in the pipe's own buffer or the write would block for good. With the write end
// closed, a reader gets the bytes and then end of input; with no bytes, end of input at once.
int pipe_holding(std::string_view bytes) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    return fds[0];
}

void redirect_stdout_to(const std::string& path) {
    // Nothing restores the old standard output, so this is called only inside the child processes
    // of the exit tests. O_TRUNC lets one test use the same path twice and see only the later
    // output.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    ::close(fd);
}

// Must exist although it does nothing: by default SIGALRM ends the process, and an ignored signal
// would not interrupt a call.
void no_op_handler(int) {}

// Interrupts blocking calls every few milliseconds, without restarting them.
void start_interrupting_timer() {
    // The empty braces leave sa_flags at 0, so without SA_RESTART a blocked read or write returns
    // with EINTR instead of being resumed by the system.
    struct sigaction action {};
    action.sa_handler = no_op_handler;
    ::sigaction(SIGALRM, &action, nullptr);
    // The first pair is the repeat interval and the second the first expiry, in seconds and
    // microseconds. A zero second pair would disarm the timer.
    const itimerval every_2ms{{0, 2000}, {0, 2000}};
    ::setitimer(ITIMER_REAL, &every_2ms, nullptr);
}

TEST(TerminalSequences, EnterIsFourWritesAndExitThree) {
    OutputCapture enter;
    sys_enter_new_terminal();
    EXPECT_EQ(enter.stop(),
              (std::vector<std::string>{"\x1b[?1049h", "\x1b[s", "\x1b[1;1H", "\x1b[?25l"}));
    OutputCapture exit;
    sys_exit_new_terminal();
    EXPECT_EQ(exit.stop(), (std::vector<std::string>{"\x1b[u", "\x1b[?1049l", "\x1b[?25h"}));
}

// The value must come back without sign extension: byte 0xFF has to arrive as 255, not as a 64-bit
// word of all ones. Byte 0 must arrive as a key, not as end of input.
TEST(KeyRead, EveryByteValueArrivesAsItselfOnePerRead) {
    std::string all(256, 0);
    for (int i = 0; i < 256; ++i) {
        all[i] = static_cast<char>(i);
    }
    StdinReplacement input(pipe_holding(all));
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(sys_read_stdin(), static_cast<std::uint64_t>(i));
    }
}

TEST(KeyRead, ReadsNothingAhead) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "ab", 2), 2);
    ::close(fds[1]);
    // Duplicated before StdinReplacement closes fds[0]. Both descriptors read the same pipe, so
    // this one sees exactly what the key read left behind.
    const int reader = ::dup(fds[0]);
    StdinReplacement input(fds[0]);
    EXPECT_EQ(sys_read_stdin(), 'a');
    char rest = 0;
    // The write end is already closed, so if the key read had taken both bytes this would return 0
    // and fail rather than block.
    EXPECT_EQ(::read(reader, &rest, 1), 1);
    EXPECT_EQ(rest, 'b') << "the second byte stays for the next read";
    ::close(reader);
}

TEST(KeyReadDeathTest, EndOfInputRestoresTheTerminalThenGivesTheMessageAndStatus1) {
    TempDir dir;
    const std::string out = dir.path() + "/out";
    // EXPECT_EXIT runs the block in a child process and looks only at its error output and status.
    // The standard output therefore goes to a file that the parent reads afterwards.
    EXPECT_EXIT(
        {
            StdinReplacement input(pipe_holding(""));
            redirect_stdout_to(out);
            sys_read_stdin();
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(dir.read_file("out"),
              std::string(EXIT_SEQUENCE) + "ERROR: SYS_READ_STDIN received 0 bytes, exiting.\n");
}

// A directory can be opened for reading, but read on it fails with EISDIR. That error never goes
// away, so a loop that retried on every error would not end.
TEST(KeyReadDeathTest, AFailedReadEndsWithTheFailureMessageInsteadOfLooping) {
    TempDir dir;
    const std::string out = dir.path() + "/out";
    EXPECT_EXIT(
        {
            StdinReplacement input(::open("/", O_RDONLY | O_DIRECTORY));
            redirect_stdout_to(out);
            sys_read_stdin();
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(dir.read_file("out"),
              std::string(EXIT_SEQUENCE) + "ERROR: SYS_READ_STDIN failed, exiting.\n");
}

TEST(KeyReadDeathTest, AnInterruptedReadIsRetried) {
#if defined(FIVEWORD_UNDER_EMULATOR) && defined(__i386__)
    GTEST_SKIP() << "the emulator of i386 aborts a thread that a signal every 2 ms interrupts";
#endif
    // The key comes after 50 ms and the timer fires every 2 ms, so the wait meets about 25
    // signals. Status 2 means a wrong byte, 3 that no pipe could be made. The write end stays
    // open, so the read waits instead of seeing end of input.
    EXPECT_EXIT(
        {
            int fds[2];
            if (::pipe(fds) != 0) {
                std::_Exit(3);
            }
            StdinReplacement input(fds[0]);
            start_interrupting_timer();
            std::thread late_key([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                (void)!::write(fds[1], "k", 1);
            });
            const std::uint64_t key = sys_read_stdin();
            late_key.join();
            std::_Exit(key == 'k' ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

// The writer's end of the pipe blocking, or non-blocking as an open file left so by
// another program: either way every byte arrives, in order.
class Output : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(BlockingAndNot, Output, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "NonBlocking" : "Blocking");
});

// 200000 bytes are far more than the pipe takes at once, so the writer keeps meeting a full pipe:
// it blocks and is interrupted, writes only a part, or in the non-blocking case is refused with
// EAGAIN.
TEST_P(Output, InterruptedShortAndRefusedWritesAreContinuedUntilEveryByteIsOut) {
    std::string text(200000, 0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A repeating alphabet makes a lost or repeated piece visible, and holds no zero byte,
        // which would end the text early for sys_print.
        text[i] = static_cast<char>('a' + i % 26);
    }
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
    if (GetParam()) {
        ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    }
    // Writer and reader must run at the same time: a single thread would fill the pipe and never
    // get to empty it.
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], 1);
        // Started in the child because a timer is not inherited across fork; the parent's reads
        // and sleeps stay undisturbed.
        start_interrupting_timer();
        sys_print(text.c_str());
        // Leaves at once, so that the child neither goes on with the test nor runs the exit
        // handlers it inherited.
        std::_Exit(0);
    }
    ::close(fds[1]);
    std::string received;
    char chunk[1024];
    ssize_t n;
    // Ends when every write end is closed. That is why the parent closes its own copy first;
    // otherwise the read would wait forever after the child's exit.
    while ((n = ::read(fds[0], chunk, sizeof chunk)) > 0) {
        received.append(chunk, static_cast<std::size_t>(n));
        // A slow reader keeps the pipe full. 200000 bytes in chunks of at most 1024 take at least
        // 196 reads, so some 39 ms and many timer signals.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(received.size(), text.size());
    // Compared as a truth value, so that a failure does not print both long texts.
    EXPECT_TRUE(received == text) << "the output arrived out of order or cut";
}

// A null message means status 0 and no text, a message means status 1. In both cases the sequences
// come first, so the message lands on the normal screen.
TEST(ExitPathDeathTest, RestoresAndExitsWithStatusByMessage) {
    TempDir dir;
    const std::string out = dir.path() + "/out";
    EXPECT_EXIT(
        {
            redirect_stdout_to(out);
            sys_exit(nullptr);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(dir.read_file("out"), EXIT_SEQUENCE) << "nothing is printed but the sequences";
    EXPECT_EXIT(
        {
            redirect_stdout_to(out);
            sys_exit("bye\n");
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(dir.read_file("out"), std::string(EXIT_SEQUENCE) + "bye\n");
}

double seconds_for_sleep(std::uint64_t nanoseconds) {
    const auto start = std::chrono::steady_clock::now();
    sys_sleep(nanoseconds);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(Pause, LastsAtLeastItsDurationEvenWhenInterrupted) {
    EXPECT_GE(seconds_for_sleep(130000000), 0.130);
    // In a child, so that the timer and handler do not reach later tests. A sleep that gave up at
    // the first signal would last about 2 ms, not 130, and end with status 2. Only the lower bound
    // is checked, since a busy system may wake the program late.
    EXPECT_EXIT(
        {
            start_interrupting_timer();
            std::_Exit(seconds_for_sleep(130000000) >= 0.130 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------------------
// Raw mode on a real pseudo-terminal

// The settings as the system lays them out, compared flag word by flag word and control
// character by control character. The speeds are not compared: they follow from the
// control flags, and an emulator of powerpc leaves them unset.
struct Settings {
    termios values{};
    bool operator==(const Settings& other) const {
        const termios& a = values;
        const termios& b = other.values;
        return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
               a.c_lflag == b.c_lflag && a.c_line == b.c_line &&
               std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
    }
};

Settings current_settings() {
    // Zeroed first, so a failed tcgetattr gives empty settings rather than stray memory.
    // Descriptor 0 is the pseudo-terminal as long as the fixture's stdin_ is in place.
    Settings settings{};
    ::tcgetattr(0, &settings.values);
    return settings;
}

// The test holds the master end and plays the keyboard and screen; the code under test sees the
// other end as its standard input.
class RawMode : public ::testing::Test {
  protected:
    void SetUp() override {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        // The other end can be opened only after grantpt and unlockpt, in this order. O_NOCTTY on
        // both opens keeps it from becoming the test's controlling terminal.
        ASSERT_EQ(::grantpt(master_), 0);
        ASSERT_EQ(::unlockpt(master_), 0);
        stdin_.emplace(::open(::ptsname(master_), O_RDWR | O_NOCTTY));
        // Start from settings that raw mode must change: a read time-out and a byte count.
        Settings found = current_settings();
        // VTIME counts tenths of a second, so 5 is half a second. If raw mode left these two
        // values, a read without a key would return 0 bytes after that time, which sys_read_stdin
        // takes for end of input.
        found.values.c_cc[VMIN] = 0;
        found.values.c_cc[VTIME] = 5;
        ::tcsetattr(0, TCSANOW, &found.values);
        // Read back instead of copied, because tcsetattr reports success even when it applied only
        // some of the changes.
        found_ = current_settings();
    }
    void TearDown() override {
        stdin_.reset();
        ::close(master_);
    }
    int master_ = -1;
    // Optional because it can be built only once SetUp has opened the terminal, and must be undone
    // in TearDown before the master closes.
    std::optional<StdinReplacement> stdin_;
    Settings found_{};
};

// Bytes typed and not yet read: the rest of an arrow key's sequence.
int pending_input() {
    // Stays -1 if the ioctl fails, so a failure cannot pass for an empty input.
    int count = -1;
    ::ioctl(0, FIONREAD, &count);
    return count;
}

TEST_F(RawMode, TheExitPathDiscardsWhatIsStillTypedAndRestoresTheSettings) {
    set_termios();
    ASSERT_EQ(::write(master_, "[A", 2), 2);
    ASSERT_EQ(sys_read_stdin(), '[') << "the first byte is read";
    // The child inherits the saved settings and shares the terminal, so what it discards and
    // restores is visible to the parent below.
    EXPECT_EXIT(
        {
            redirect_stdout_to("/dev/null");
            sys_exit(nullptr);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(pending_input(), 0) << "the rest of the sequence would reach the shell";
    EXPECT_EQ(current_settings(), found_);
}

TEST_F(RawMode, AStopHandsBackWithoutDiscardingWhatIsTyped) {
    set_termios();
    TERMINAL_TAKEN_OVER = 1;
    ASSERT_EQ(::write(master_, "ab", 2), 2);
    pollfd input{0, POLLIN, 0};
    // Waits until the typed bytes have reached the input side; otherwise the count below could be
    // taken too early.
    ASSERT_EQ(::poll(&input, 1, 5000), 1);
    OutputCapture out;
    // TCSANOW changes the settings at once and keeps unread input, where TCSAFLUSH would drop it.
    sys_hand_terminal_back(TCSANOW);
    EXPECT_EQ(out.text(), EXIT_SEQUENCE);
    EXPECT_EQ(TERMINAL_TAKEN_OVER, 0);
    EXPECT_EQ(pending_input(), 2) << "keys typed before a stop are handled after it";
    EXPECT_EQ(current_settings(), found_);
}

// Taking the terminal over again after a continue: from the normal screen (handed back at
// a stop) the enter sequence comes first; still on the alternate screen (a stop the
// program could not see, a continue without a stop), neither the alternate screen nor the
// cursor's saving is written again. Always then white text on black, and raw mode.
struct Retake {
    const char* name;
    std::sig_atomic_t taken_over;
    // One element per write, so the way the sequences are split counts as well as their bytes.
    std::vector<std::string> writes;
};

std::ostream& operator<<(std::ostream& out, const Retake& retake) {
    return out << retake.name;
}

const Retake RETAKES[] = {
    {"HandedBack",
     0,
     {"\x1b[?1049h", "\x1b[s", "\x1b[1;1H", "\x1b[?25l", "\x1b[38;5;15m\x1b[48;5;00m"}},
    {"NeverHandedBack", 1, {"\x1b[1;1H", "\x1b[?25l", "\x1b[38;5;15m\x1b[48;5;00m"}},
};

class RetakeTest : public RawMode, public ::testing::WithParamInterface<Retake> {};

INSTANTIATE_TEST_SUITE_P(States, RetakeTest, ::testing::ValuesIn(RETAKES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(RetakeTest, WritesWhatTheScreenNeedsAndAppliesRawMode) {
    set_termios();
    const Settings raw = current_settings();
    // Puts the normal settings back, so that the raw settings found at the end can only come from
    // sys_retake_terminal.
    reset_termios(TCSANOW);
    TERMINAL_TAKEN_OVER = GetParam().taken_over;
    OutputCapture out;
    sys_retake_terminal();
    EXPECT_EQ(out.stop(), GetParam().writes);
    EXPECT_EQ(TERMINAL_TAKEN_OVER, 1);
    EXPECT_EQ(current_settings(), raw);
    // The flag is global to the process, and later tests would otherwise start as if the terminal
    // were taken over.
    TERMINAL_TAKEN_OVER = 0;
    reset_termios(TCSANOW);
}

TEST_F(RawMode, ClearsOnlyLineInputAndEchoAndSetsOneByteReads) {
    set_termios();
    const Settings raw = current_settings();
    // set_termios must save the found settings before it changes them, since reset_termios
    // restores from this copy.
    EXPECT_EQ(Settings{RESET_TERMIOS_BUFF}, found_);
    EXPECT_EQ(raw.values.c_lflag, found_.values.c_lflag & ~static_cast<tcflag_t>(ICANON | ECHO));
    EXPECT_EQ(raw.values.c_cc[VMIN], 1) << "the system's index of the minimum byte count";
    EXPECT_EQ(raw.values.c_cc[VTIME], 0) << "the system's index of the read time-out";
    Settings expected = found_;
    // Taken from the result because the local flags were checked above; the final comparison then
    // covers all the other fields.
    expected.values.c_lflag = raw.values.c_lflag;
    expected.values.c_cc[VMIN] = 1;
    expected.values.c_cc[VTIME] = 0;
    EXPECT_EQ(raw, expected) << "nothing else changes";
    reset_termios(TCSANOW);
    EXPECT_EQ(current_settings(), found_);
}

// What the terminal does in raw mode, seen from its other end: a key is there to read
// without Enter, and nothing comes back as echo.
TEST_F(RawMode, KeysArriveOneAtATimeWithoutEcho) {
    set_termios();
    ASSERT_EQ(::write(master_, "e", 1), 1);
    pollfd input{0, POLLIN, 0};
    EXPECT_EQ(::poll(&input, 1, 5000), 1) << "a key waits for Enter";
    EXPECT_EQ(sys_read_stdin(), 'e');
    pollfd echo{master_, POLLIN, 0};
    // A result of 0 means that the full 200 ms passed with nothing to read on the master, where an
    // echo would appear.
    EXPECT_EQ(::poll(&echo, 1, 200), 0) << "the key was echoed";
    reset_termios(TCSANOW);
    EXPECT_EQ(current_settings(), found_);
}

} // namespace
