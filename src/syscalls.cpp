#include "syscalls.hpp"

#include "termios.hpp"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace fiveword {

volatile std::sig_atomic_t SIGNAL_CONTINUED = 0;

// The mask in force while the key read waits and reads: the continue signal is let
// through only there, so a continue that arrives at any other moment is taken up by the
// next key read.
static sigset_t KEY_WAIT_MASK;

// ---------------------------------------------------------------------------------------
// Text routines

std::uint64_t strlen(const char* text) {
    std::uint64_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

// Stored 128 bytes at a time where it can be, from one register holding the value twice,
// which keeps clearing the whole output buffer at every flush cheap.
void sys_fill_memory(void* destination, std::uint64_t count, std::uint64_t value) {
    using Pair = std::uint64_t __attribute__((vector_size(16)));
    const Pair pair = {value, value};
    auto* bytes = static_cast<unsigned char*>(destination);
    std::uint64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        for (int k = 0; k < 8; ++k) {
            __builtin_memcpy(bytes + 8 * i + 16 * k, &pair, sizeof pair);
        }
    }
    for (; i < count; ++i) {
        __builtin_memcpy(bytes + 8 * i, &value, sizeof value);
    }
}

// Decimal digits packed into one word, most significant digit in the lowest byte; eight
// digit positions at most.
std::uint64_t itoa(std::uint64_t number) {
    std::uint64_t word = 0;
    for (int positions = 8; positions > 0; --positions) {
        word |= 48 + number % 10;
        number /= 10;
        if (number == 0) {
            break;
        }
        word <<= 8;
    }
    return word;
}

// ---------------------------------------------------------------------------------------
// Output

// Writes every byte, with at least one write even for an empty text: a short write is
// continued and an interrupted one retried; any other failure gives the rest up.
static void sys_write_all(int fd, const char* text, std::uint64_t length) {
    for (;;) {
        const ssize_t written = ::write(fd, text, length);
        if (written < 0) {
            if (errno != EINTR) {
                return;
            }
            continue;
        }
        const auto done = static_cast<std::uint64_t>(written);
        if (done >= length || done == 0) {
            return;
        }
        text += done;
        length -= done;
    }
}

void sys_print_bytes(const char* text, std::uint64_t length) {
    sys_write_all(1, text, length);
}

void sys_print(const char* text) {
    sys_print_bytes(text, strlen(text));
}

void sys_enter_new_terminal() {
    sys_print(ENTER_ALTERNATE_SCREEN_STRING);
    sys_print(STORE_CURSOR_STRING);
    sys_print(CURSOR_TOP_LEFT_STRING);
    sys_print(HIDE_CURSOR);
}

void sys_exit_new_terminal() {
    sys_print(EXIT_ALTERNATE_SCREEN_STRING);
    sys_print(RESTORE_CURSOR_STRING);
    sys_print(SHOW_CURSOR);
}

// ---------------------------------------------------------------------------------------
// Terminal settings, key read, pause, exit

void sys_tcgetattr(void* settings) {
    ::ioctl(0, TCGETS_REQUEST, settings);
}

void sys_tcsetattr(const void* settings) {
    ::ioctl(0, TCSETS_REQUEST, settings);
}

// A terminal that belongs to another process group is not ours to take.
static bool sys_terminal_is_ours() {
    const pid_t foreground = ::tcgetpgrp(0);
    return foreground < 0 || foreground == ::getpgrp();
}

void sys_retake_terminal() {
    sys_enter_new_terminal();
    sys_tcsetattr(TERMIOS_BUFF.data());
}

std::uint64_t sys_read_stdin() {
    for (;;) {
        if (SIGNAL_CONTINUED != 0) {
            SIGNAL_CONTINUED = 0;
            if (sys_terminal_is_ours()) {
                sys_retake_terminal();
                return KEY_REDRAW;
            }
        }
        pollfd input{0, POLLIN, 0};
        if (::ppoll(&input, 1, nullptr, &KEY_WAIT_MASK) < 0 && errno == EINTR) {
            continue;
        }
        // The read lets the continue signal through as the wait does. A read made while
        // another process group holds the terminal stops the program (SIGTTIN); continued,
        // it must give up (EINTR) rather than go on reading in a terminal not yet taken
        // over again.
        sigset_t outside;
        ::sigprocmask(SIG_SETMASK, &KEY_WAIT_MASK, &outside);
        unsigned char key = 0;
        ssize_t count = -1;
        int read_errno = EINTR;
        if (SIGNAL_CONTINUED == 0) {
            count = ::read(0, &key, 1);
            read_errno = errno;
        }
        ::sigprocmask(SIG_SETMASK, &outside, nullptr);
        if (count == 1) {
            return key;
        }
        if (count == 0) {
            sys_exit(ERROR_READ_ZERO_BYTES);
        }
        if (read_errno != EINTR) {
            sys_exit(ERROR_READ_FAILED);
        }
    }
}

void sys_sleep(std::uint64_t nanoseconds) {
    timespec remaining{static_cast<time_t>(nanoseconds / 1000000000),
                       static_cast<long>(nanoseconds % 1000000000)};
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

[[noreturn]] void sys_exit(const char* message) {
    reset_termios();
    sys_exit_new_terminal();
    if (message != nullptr) {
        sys_print(message);
    }
    ::_exit(message == nullptr ? 0 : 1);
}

// ---------------------------------------------------------------------------------------
// Statistics file wrappers

// With a standard descriptor closed at start, an opened file would take its number, where
// the terminal's exit sequences of a signal handler could land: it is moved above the
// standard descriptors.
static std::int64_t sys_above_standard_descriptors(int fd) {
    if (fd >= 0 && fd <= 2) {
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        ::close(fd);
        fd = moved;
    }
    return fd < 0 ? -errno : fd;
}

// Opening never blocks (a FIFO or a device), never makes the file the controlling
// terminal and never follows a link in the last component of the path.
std::int64_t sys_open(const char* path) {
    return sys_above_standard_descriptors(
        ::openat(AT_FDCWD, path, OPEN_FLAGS | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
}

// A descriptor of the name itself, a link included: it can be examined, not read.
std::int64_t sys_open_name(const char* path) {
    return sys_above_standard_descriptors(
        ::openat(AT_FDCWD, path, O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

std::int64_t sys_read(std::int64_t fd, void* buffer, std::uint64_t count) {
    return ::read(static_cast<int>(fd), buffer, count);
}

std::int64_t sys_write(std::int64_t fd, const void* buffer, std::uint64_t count) {
    return ::write(static_cast<int>(fd), buffer, count);
}

std::int64_t sys_pwrite(std::int64_t fd, const void* buffer, std::uint64_t count,
                        std::uint64_t offset) {
    return ::pwrite(static_cast<int>(fd), buffer, count, static_cast<off_t>(offset));
}

std::int64_t sys_close(std::int64_t fd) {
    return ::close(static_cast<int>(fd));
}

std::int64_t sys_fstat(std::int64_t fd, struct stat* status) {
    return ::fstat(static_cast<int>(fd), status);
}

// What the path names, a link itself rather than what it points to.
std::int64_t sys_stat(const char* path, struct stat* status) {
    return ::fstatat(AT_FDCWD, path, status, AT_SYMLINK_NOFOLLOW);
}

// The target of the very link that a descriptor of sys_open_name holds.
std::int64_t sys_readlink(std::int64_t fd, char* buffer, std::uint64_t size) {
    return ::readlinkat(static_cast<int>(fd), "", buffer, size);
}

std::uint64_t sys_geteuid() {
    return ::geteuid();
}

// An advisory lock, waited for in short pauses that grow, for about LOCK_WAIT_LIMIT_NS
// at most; after that the caller goes on without it.
void sys_lock(std::int64_t fd, int operation) {
    std::uint64_t pause = LOCK_FIRST_PAUSE_NS;
    std::uint64_t waited = 0;
    while (::flock(static_cast<int>(fd), operation | LOCK_NB) != 0 && errno == EWOULDBLOCK &&
           waited < LOCK_WAIT_LIMIT_NS) {
        sys_sleep(pause);
        waited += pause;
        pause = 2 * pause < LOCK_LONGEST_PAUSE_NS ? 2 * pause : LOCK_LONGEST_PAUSE_NS;
    }
}

// The mask in force before the hold, put back by the release.
static sigset_t STOP_HOLD_SAVED_MASK;

// The signals that stop the program wait while a record is locked, so that a stopped
// game never keeps the lock from other players.
void sys_hold_stop_signals() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTSTP);
    sigaddset(&stops, SIGTTIN);
    sigaddset(&stops, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &stops, &STOP_HOLD_SAVED_MASK);
}

void sys_release_stop_signals() {
    ::sigprocmask(SIG_SETMASK, &STOP_HOLD_SAVED_MASK, nullptr);
}

// ---------------------------------------------------------------------------------------
// Signals: the handlers only hand the terminal back, set a flag, or re-raise; the main
// loop does everything else.

static constexpr int EXIT_SIGNALS[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

static sigset_t sys_handled_signals() {
    sigset_t handled;
    sigemptyset(&handled);
    for (const int signal : EXIT_SIGNALS) {
        sigaddset(&handled, signal);
    }
    sigaddset(&handled, SIGTSTP);
    sigaddset(&handled, SIGCONT);
    return handled;
}

static void sys_set_handler(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = sys_handled_signals();
    ::sigaction(signal, &action, nullptr);
}

// A terminal that another process group holds (the program runs in the background) was
// handed back when the program was stopped; touching it again would stop the program
// (SIGTTOU) or disturb the shell that holds it.
static void sys_hand_terminal_back() {
    if (!sys_terminal_is_ours()) {
        return;
    }
    reset_termios();
    sys_exit_new_terminal();
}

// Hands the terminal back, then lets the signal take its default action: death by the
// same signal, or a stop from which this returns when the program is continued.
static void sys_signal_exit(int signal) {
    sys_hand_terminal_back();
    sys_set_handler(signal, SIG_DFL);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    ::raise(signal);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
}

// Stops with the terminal restored; when continued, the next key read takes it over
// again and has the screen drawn anew. The continue signal is held back here and taken up
// later; when none is waiting, the stop did not happen (the kernel discards it for an
// orphaned process group, which no shell could continue), and the next key read is told
// to take the terminal over again all the same.
static void sys_signal_suspend(int signal) {
    const int saved_errno = errno;
    sys_signal_exit(signal);
    sys_set_handler(signal, sys_signal_suspend);
    sigset_t waiting;
    if (::sigpending(&waiting) == 0 && sigismember(&waiting, SIGCONT) == 0) {
        SIGNAL_CONTINUED = 1;
    }
    errno = saved_errno;
}

static void sys_signal_continue(int) {
    SIGNAL_CONTINUED = 1;
}

// Held back from before the terminal is taken over until the handlers can restore it.
// Output that cannot be written fails (EPIPE) from the very first write on, instead of
// killing the program.
void sys_block_signals() {
    const sigset_t handled = sys_handled_signals();
    ::sigprocmask(SIG_BLOCK, &handled, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

// A signal ignored at start (a game run under nohup) stays ignored.
static void sys_handle_unless_ignored(int signal, void (*handler)(int)) {
    struct sigaction found {};
    ::sigaction(signal, nullptr, &found);
    if (found.sa_handler != SIG_IGN) {
        sys_set_handler(signal, handler);
    }
}

void sys_install_signal_handlers() {
    for (const int signal : EXIT_SIGNALS) {
        sys_handle_unless_ignored(signal, sys_signal_exit);
    }
    sys_handle_unless_ignored(SIGTSTP, sys_signal_suspend);
    sys_set_handler(SIGCONT, sys_signal_continue);

    sigset_t unblock = sys_handled_signals();
    sigdelset(&unblock, SIGCONT);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::sigprocmask(SIG_BLOCK, nullptr, &KEY_WAIT_MASK);
    sigdelset(&KEY_WAIT_MASK, SIGCONT);
}

} // namespace fiveword
