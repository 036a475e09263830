#include "syscalls.hpp"

#include "signals.hpp"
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

volatile std::sig_atomic_t TERMINAL_TAKEN_OVER = 0;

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

char* decimal_digits(std::uint64_t number, char* end) {
    do {
        *--end = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    return end;
}

// Up to eight digits fill the word's positions; a number of more digits has no text in it,
// and the word is zero.
std::uint64_t itoa(std::uint64_t number) {
    std::uint64_t word = 0;
    if (number < 100000000) {
        char digits[8];
        const char* const first = decimal_digits(number, digits + 8);
        __builtin_memcpy(&word, first, static_cast<std::uint64_t>(digits + 8 - first));
    }
    return word;
}

// ---------------------------------------------------------------------------------------
// Output

// Writes every byte, with at least one write even for an empty text: a short write is
// continued and an interrupted one retried; any other failure gives the rest up.
//
// The screens' writes are gated: a stop, a continue or a resize is taken up before the
// first byte and wherever the write was interrupted, so that after a stop the rest goes to
// the terminal taken over again; and output whose reader has gone ends the program as the
// broken pipe's signal does, even where the signal is ignored. The other writes (taking
// the terminal over, handing it back, the exit message) take nothing up and are safe in a
// signal handler.
static void sys_write_all(const char* text, std::uint64_t length, bool gated) {
    for (;;) {
        if (gated) {
            sys_take_up_signals();
        }
        const std::int64_t written = sys_write(1, text, length);
        if (written < 0 && errno == EPIPE && gated) {
            sys_die_by_signal(SIGPIPE);
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        const auto done = static_cast<std::uint64_t>(written);
        if (written < 0 || done >= length || done == 0) {
            return;
        }
        text += done;
        length -= done;
    }
}

static void sys_print_raw(const char* text) {
    sys_write_all(text, strlen(text), false);
}

void sys_print_bytes(const char* text, std::uint64_t length) {
    sys_write_all(text, length, true);
}

void sys_print(const char* text) {
    sys_print_bytes(text, strlen(text));
}

void sys_enter_new_terminal() {
    sys_print_raw(ENTER_ALTERNATE_SCREEN_STRING);
    sys_print_raw(STORE_CURSOR_STRING);
    sys_print_raw(CURSOR_TOP_LEFT_STRING);
    sys_print_raw(HIDE_CURSOR);
}

void sys_exit_new_terminal() {
    sys_print_raw(EXIT_ALTERNATE_SCREEN_STRING);
    sys_print_raw(RESTORE_CURSOR_STRING);
    sys_print_raw(SHOW_CURSOR);
}

// ---------------------------------------------------------------------------------------
// Terminal settings, taking the terminal over and handing it back

void sys_tcgetattr(void* settings) {
    ::ioctl(0, TCGETS_REQUEST, settings);
}

void sys_tcsetattr(const void* settings, std::uint64_t request) {
    ::ioctl(0, request, settings);
}

// A terminal that belongs to another process group is not ours to touch. Without a
// terminal on the standard input, the one of the standard output counts.
bool sys_terminal_is_ours() {
    pid_t foreground = ::tcgetpgrp(0);
    if (foreground < 0) {
        foreground = ::tcgetpgrp(1);
    }
    return foreground < 0 || foreground == ::getpgrp();
}

// Made whole before any handler can hand the terminal back. The text is white from the
// start; leaving the alternate screen restores the colours in force before it. The first
// time, raw mode is made from the settings found; after a continue, the raw mode made at
// start is applied without asking for the settings again, which may still be the
// program's own after a stop it could not see.
static void sys_take_over(bool first_time) {
    sigset_t saved;
    sys_hold_signals(&saved);
    sys_enter_new_terminal();
    sys_print_raw(WHITE_TEXT_STRING);
    if (first_time) {
        set_termios();
    } else {
        sys_tcsetattr(TERMIOS_BUFF.data(), TCSETS_REQUEST);
    }
    TERMINAL_TAKEN_OVER = 1;
    sys_release_signals(&saved);
}

void sys_take_terminal_over() {
    sys_take_over(true);
}

void sys_retake_terminal() {
    sys_take_over(false);
}

// Safe in a signal handler. A terminal held by another process group was handed back
// before the program lost it; touching it now would disturb the shell that holds it.
void sys_hand_terminal_back(std::uint64_t request) {
    if (TERMINAL_TAKEN_OVER == 0 || !sys_terminal_is_ours()) {
        return;
    }
    reset_termios(request);
    sys_exit_new_terminal();
    TERMINAL_TAKEN_OVER = 0;
}

// ---------------------------------------------------------------------------------------
// Key read, pause, exit

// The stop, continue and resize signals are held back from the last look at their flags
// until the wait, which lets them through, so that none of them can slip in between and
// leave the wait waiting for a key. False when the wait was interrupted.
static bool sys_wait_for_key() {
    sigset_t saved;
    ::sigprocmask(SIG_BLOCK, &FLAG_SIGNALS, &saved);
    bool interrupted = SIGNAL_STOP != 0 || SIGNAL_CONTINUED != 0 || SIGNAL_RESIZED != 0;
    if (!interrupted) {
        pollfd input{0, POLLIN, 0};
        interrupted = ::ppoll(&input, 1, nullptr, &saved) < 0 && errno == EINTR;
    }
    ::sigprocmask(SIG_SETMASK, &saved, nullptr);
    return !interrupted;
}

// A read made while another process group holds the terminal stops the program (SIGTTIN);
// it is interrupted and taken up as any stop.
std::uint64_t sys_read_stdin() {
    for (;;) {
        sys_take_up_signals();
        if (SIGNAL_REDRAW != 0) {
            SIGNAL_REDRAW = 0;
            return KEY_REDRAW;
        }
        if (!sys_wait_for_key()) {
            continue;
        }
        unsigned char key = 0;
        const std::int64_t count = sys_read(0, &key, 1);
        if (count == 1) {
            return key;
        }
        if (count == 0) {
            sys_exit(ERROR_READ_ZERO_BYTES);
        }
        if (errno != EINTR) {
            sys_exit(ERROR_READ_FAILED);
        }
    }
}

// An interrupted pause goes on for the rest of its time. Gated as the screens' writes are:
// a stop is taken up at once. Ungated (the record's lock wait, inside its locked
// section), nothing is done to the terminal: a flag waits for the next safe point.
static void sys_pause(std::uint64_t nanoseconds, bool gated) {
    timespec remaining{static_cast<time_t>(nanoseconds / 1000000000),
                       static_cast<long>(nanoseconds % 1000000000)};
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
        if (gated) {
            sys_take_up_signals();
        }
    }
}

void sys_sleep(std::uint64_t nanoseconds) {
    sys_pause(nanoseconds, true);
}

// What is still typed (the rest of an arrow key's sequence) is discarded with the
// settings' restoring, so that it never reaches the shell.
[[noreturn]] void sys_exit(const char* message) {
    sigset_t saved;
    sys_hold_signals(&saved);
    reset_termios(TCSETSF_REQUEST);
    sys_exit_new_terminal();
    if (message != nullptr) {
        sys_print_raw(message);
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
        sys_pause(pause, false);
        waited += pause;
        pause = 2 * pause < LOCK_LONGEST_PAUSE_NS ? 2 * pause : LOCK_LONGEST_PAUSE_NS;
    }
}

} // namespace fiveword
