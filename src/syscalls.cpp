#include "syscalls.hpp"

#include "fiveword.hpp"
#include "signals.hpp"
#include "termios.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace fiveword {

volatile sig_atomic_t TERMINAL_TAKEN_OVER = 0;
const char* (*BEFORE_EXIT)(bool patient) = nullptr;

// ---------------------------------------------------------------------------------------
// Text routines

uint64_t strlen(const char* text) {
    uint64_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

// Stored 128 bytes at a time where it can be, from one register holding the value twice,
// which keeps clearing the whole output buffer at every flush cheap.
void sys_fill_memory(void* destination, uint64_t count, uint64_t value) {
    using Pair = uint64_t __attribute__((vector_size(16)));
    const Pair pair = {value, value};
    auto* bytes = static_cast<unsigned char*>(destination);
    uint64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        for (int k = 0; k < 8; ++k) {
            __builtin_memcpy(bytes + 8 * i + 16 * k, &pair, sizeof pair);
        }
    }
    for (; i < count; ++i) {
        __builtin_memcpy(bytes + 8 * i, &value, sizeof value);
    }
}

char* decimal_digits(uint64_t number, char* end) {
    do {
        *--end = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    return end;
}

// Up to eight digits fill the word's positions; a number of more digits has no text in it,
// and the word is zero.
uint64_t itoa(uint64_t number) {
    uint64_t word = 0;
    if (number < 100000000) {
        char digits[8];
        const char* const first = decimal_digits(number, digits + 8);
        __builtin_memcpy(&word, first, static_cast<uint64_t>(digits + 8 - first));
    }
    return little_endian64(word);
}

// ---------------------------------------------------------------------------------------
// Output

// How a write to the standard output waits for the terminal. Gated: the screens' writes,
// which take up a stop, a continue or a resize before the first byte and wherever the
// write was interrupted, so that after a stop the rest goes to the terminal taken over
// again; output whose reader has gone ends the program as the broken pipe's signal does,
// even where the signal is ignored. Plain: taking the terminal over, with every handled
// signal held. Bounded: handing the terminal back, safe in a signal handler, never waiting
// without limit.
static constexpr uint64_t WRITE_GATED = 0;
static constexpr uint64_t WRITE_PLAIN = 1;
static constexpr uint64_t WRITE_BOUNDED = 2;

// Set when a write of the hand-back found the terminal taking nothing within the limit:
// the rest of that hand-back is not written.
static volatile sig_atomic_t OUTPUT_STUCK = 0;

// Waits until the descriptor is ready for the events. The stop, continue and resize
// signals are held back from the last look at their flags until the wait, which lets them
// through, so that none of them can slip in between and leave the wait waiting. False
// when the wait was interrupted or a flag is up.
static bool sys_wait_ready(int fd, short events) {
    sigset_t saved;
    ::sigprocmask(SIG_BLOCK, &FLAG_SIGNALS, &saved);
    bool interrupted = SIGNAL_STOP != 0 || SIGNAL_CONTINUED != 0 || SIGNAL_RESIZED != 0;
    if (!interrupted) {
        pollfd ready{fd, events, 0};
        interrupted = ::ppoll(&ready, 1, nullptr, &saved) < 0 && errno == EINTR;
    }
    ::sigprocmask(SIG_SETMASK, &saved, nullptr);
    return !interrupted;
}

static bool sys_output_ready_within(int milliseconds) {
    pollfd output{1, POLLOUT, 0};
    return ::poll(&output, 1, milliseconds) > 0;
}

// A terminal whose open file is non-blocking refuses bytes it has no room for: the write
// waits until it takes more.
static void sys_wait_for_output(uint64_t mode) {
    if (mode == WRITE_GATED) {
        sys_wait_ready(1, POLLOUT);
    } else if (mode == WRITE_PLAIN) {
        sys_output_ready_within(-1);
    }
}

// A bounded write goes ahead only once the terminal takes bytes, so that it never blocks.
static bool sys_may_write(uint64_t mode) {
    if (mode != WRITE_BOUNDED) {
        return true;
    }
    if (OUTPUT_STUCK == 0 && !sys_output_ready_within(HAND_BACK_WAIT_LIMIT_MS)) {
        OUTPUT_STUCK = 1;
    }
    return OUTPUT_STUCK == 0;
}

// Writes every byte, with at least one write even for an empty text: a short write is
// continued, an interrupted or refused one tried again; any other failure gives the rest
// up.
static void sys_write_all(const char* text, uint64_t length, uint64_t mode) {
    for (;;) {
        if (mode == WRITE_GATED) {
            sys_take_up_signals();
        }
        if (!sys_may_write(mode)) {
            return;
        }
        const int64_t written = sys_write(1, text, length);
        if (written < 0 && errno == EPIPE && mode == WRITE_GATED) {
            sys_die_by_signal(SIGPIPE);
        }
        if (written < 0 && errno == EAGAIN) {
            sys_wait_for_output(mode);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        const auto done = static_cast<uint64_t>(written);
        if (written < 0 || done >= length || done == 0) {
            return;
        }
        text += done;
        length -= done;
    }
}

static void sys_print_plain(const char* text) {
    sys_write_all(text, strlen(text), WRITE_PLAIN);
}

static void sys_print_bounded(const char* text) {
    sys_write_all(text, strlen(text), WRITE_BOUNDED);
}

void sys_print_bytes(const char* text, uint64_t length) {
    sys_write_all(text, length, WRITE_GATED);
}

void sys_print(const char* text) {
    sys_print_bytes(text, strlen(text));
}

void sys_enter_new_terminal() {
    sys_print_plain(ENTER_ALTERNATE_SCREEN_STRING);
    sys_print_plain(STORE_CURSOR_STRING);
    sys_print_plain(CURSOR_TOP_LEFT_STRING);
    sys_print_plain(HIDE_CURSOR);
}

void sys_exit_new_terminal() {
    sys_print_bounded(RESTORE_CURSOR_STRING);
    sys_print_bounded(EXIT_ALTERNATE_SCREEN_STRING);
    sys_print_bounded(SHOW_CURSOR);
}

// ---------------------------------------------------------------------------------------
// Terminal settings, taking the terminal over and handing it back

// Through the C library, which knows how the kernel lays the settings out on this system.
void sys_tcgetattr(struct termios* settings) {
    ::tcgetattr(0, settings);
}

int64_t sys_tcsetattr(const struct termios* settings, int when) {
    return ::tcsetattr(0, when, settings);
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

// A terminal never handed back (a stop the program could not see, or a continue without
// a stop) is still on the alternate screen: entering it again would save the cursor's
// place on it over the place saved on the normal screen, and the shell's prompt would
// come back there. Only the cursor is put top left and hidden again.
static void sys_enter_again_unless_handed_back() {
    if (TERMINAL_TAKEN_OVER == 0) {
        sys_enter_new_terminal();
    } else {
        sys_print_plain(CURSOR_TOP_LEFT_STRING);
        sys_print_plain(HIDE_CURSOR);
    }
}

// Made whole before any handler can hand the terminal back. The text is white on black
// from the start; leaving the alternate screen restores the colours in force before it.
// The first time, raw mode is made from the settings found; after a continue, the raw
// mode made at start is applied without asking for the settings again, which may still be
// the program's own after a stop it could not see.
static void sys_take_over(bool first_time) {
    sigset_t saved;
    sys_hold_signals(&saved);
    sys_enter_again_unless_handed_back();
    sys_print_plain(WHITE_ON_BLACK_STRING);
    if (first_time) {
        set_termios();
    } else {
        sys_tcsetattr(&TERMIOS_BUFF, TCSANOW);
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

// Output held with Ctrl-S is let go, as the kernel does for the interrupt key: a start
// alone undoes only a stop of this kind, so one is made first. Then a fresh limit for the
// hand-back's writes.
static void sys_begin_hand_back() {
    ::tcflow(1, TCOOFF);
    ::tcflow(1, TCOON);
    OUTPUT_STUCK = 0;
}

// Safe in a signal handler. A terminal held by another process group was handed back
// before the program lost it; touching it now would disturb the shell that holds it.
void sys_hand_terminal_back(int when) {
    if (TERMINAL_TAKEN_OVER == 0 || !sys_terminal_is_ours()) {
        return;
    }
    sys_begin_hand_back();
    reset_termios(when);
    sys_exit_new_terminal();
    TERMINAL_TAKEN_OVER = 0;
}

// ---------------------------------------------------------------------------------------
// Key read, pause, exit

// A read made while another process group holds the terminal stops the program (SIGTTIN);
// it is interrupted and taken up as any stop.
uint64_t sys_read_stdin() {
    for (;;) {
        sys_take_up_signals();
        if (SIGNAL_REDRAW != 0) {
            SIGNAL_REDRAW = 0;
            return KEY_REDRAW;
        }
        if (!sys_wait_ready(0, POLLIN)) {
            continue;
        }
        unsigned char key = 0;
        const int64_t count = sys_read(0, &key, 1);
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
// a stop is taken up at once. Ungated (the exit's wait for the rest of a key), nothing is
// done to the terminal: a flag waits for the next safe point.
static void sys_pause(uint64_t nanoseconds, bool gated) {
    timespec remaining{static_cast<time_t>(nanoseconds / 1000000000),
                       static_cast<long>(nanoseconds % 1000000000)};
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
        if (gated) {
            sys_take_up_signals();
        }
    }
}

void sys_sleep(uint64_t nanoseconds) {
    sys_pause(nanoseconds, true);
}

// What the program still owes, tried once more: the line that tells of it, or null.
static const char* sys_owed_line(bool patient) {
    return BEFORE_EXIT != nullptr ? BEFORE_EXIT(patient) : nullptr;
}

// The screen is handed back at once, before the last try to record games still pending,
// which may wait for the record's lock; an ending signal meanwhile cuts that wait short
// and ends the program once the line is written. Leaving without a message is ESC's,
// which may be the first byte of a key whose rest is still on its way: raw mode stays,
// echo off, for that long. What is still typed then is discarded with the settings'
// restoring, so that it never reaches the shell; a terminal that another process group
// holds by then (the game put in the background meanwhile) keeps that group's settings.
[[noreturn]] void sys_exit(const char* message) {
    sigset_t saved;
    sys_hold_signals(&saved);
    sys_hold_ending_signals();
    sys_begin_hand_back();
    sys_exit_new_terminal();
    const char* const owed = sys_owed_line(true);
    if (message == nullptr && RAW_MODE_SET != 0) {
        sys_pause(ESCAPE_TAIL_WAIT_NS, false);
    }
    if (sys_terminal_is_ours()) {
        reset_termios(TCSAFLUSH);
    }
    if (message != nullptr) {
        sys_print_bounded(message);
    }
    if (owed != nullptr) {
        sys_print_bounded(owed);
    }
    sys_end_by_held_signal(&saved);
    ::_exit(message == nullptr ? 0 : 1);
}

void sys_tell_what_is_owed(bool patient) {
    const char* const owed = sys_owed_line(patient);
    if (owed != nullptr) {
        sys_print_bounded(owed);
    }
}

// ---------------------------------------------------------------------------------------
// Statistics file wrappers

// With a standard descriptor closed at start, an opened file would take its number, where
// the terminal's exit sequences of a signal handler could land: it is moved above the
// standard descriptors.
static int64_t sys_above_standard_descriptors(int fd) {
    if (fd >= 0 && fd <= 2) {
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        ::close(fd);
        fd = moved;
    }
    return fd < 0 ? -errno : fd;
}

// Opening never blocks (a FIFO or a device), never makes the file the controlling
// terminal and never follows a link in the last component of the path.
int64_t sys_open(const char* path) {
    return sys_above_standard_descriptors(
        ::openat(AT_FDCWD, path, OPEN_FLAGS | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
}

// A descriptor of the name itself, a link included: it can be examined, not read.
int64_t sys_open_name(const char* path) {
    return sys_above_standard_descriptors(
        ::openat(AT_FDCWD, path, O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

int64_t sys_read(int64_t fd, void* buffer, uint64_t count) {
    return ::read(static_cast<int>(fd), buffer, count);
}

int64_t sys_write(int64_t fd, const void* buffer, uint64_t count) {
    return ::write(static_cast<int>(fd), buffer, count);
}

int64_t sys_pwrite(int64_t fd, const void* buffer, uint64_t count, uint64_t offset) {
    return ::pwrite(static_cast<int>(fd), buffer, count, static_cast<off_t>(offset));
}

int64_t sys_close(int64_t fd) {
    return ::close(static_cast<int>(fd));
}

int64_t sys_fstat(int64_t fd, struct stat* status) {
    return ::fstat(static_cast<int>(fd), status);
}

int64_t sys_fstatfs(int64_t fd, struct statfs* status) {
    return ::fstatfs(static_cast<int>(fd), status);
}

// What the path names, a link itself rather than what it points to.
int64_t sys_stat(const char* path, struct stat* status) {
    return ::fstatat(AT_FDCWD, path, status, AT_SYMLINK_NOFOLLOW);
}

// The target of the very link that a descriptor of sys_open_name holds.
int64_t sys_readlink(int64_t fd, char* buffer, uint64_t size) {
    return ::readlinkat(static_cast<int>(fd), "", buffer, size);
}

uint64_t sys_geteuid() {
    return ::geteuid();
}

// The largest file that this process may write, in bytes.
uint64_t sys_file_size_limit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    return limit.rlim_cur;
}

uint64_t sys_monotonic_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000 + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t sys_lock_deadline() {
    return sys_monotonic_ns() + LOCK_WAIT_LIMIT_NS;
}

// The lock wait's timer rings with SIGALRM from the kernel; an alarm sent by anyone else
// is noted and raised again once the wait is over, for the action found before it.
static volatile sig_atomic_t LOCK_FOREIGN_ALARM = 0;

static void sys_lock_alarm(int, siginfo_t* info, void*) {
    if (info->si_code != SI_KERNEL) {
        LOCK_FOREIGN_ALARM = 1;
    }
}

// The next ring in at most the interval, then one every interval, until disarmed: a ring
// that comes before the lock request sleeps is followed by another.
static void sys_arm_lock_timer(uint64_t remaining_ns) {
    const uint64_t first_us = remaining_ns / 1000 < LOCK_WAKE_INTERVAL_US ? remaining_ns / 1000 + 1
                                                                          : LOCK_WAKE_INTERVAL_US;
    const timeval every{0, static_cast<suseconds_t>(LOCK_WAKE_INTERVAL_US)};
    const timeval first{0, static_cast<suseconds_t>(first_us)};
    const itimerval timer{every, first};
    ::setitimer(ITIMER_REAL, &timer, nullptr);
}

static void sys_disarm_lock_timer() {
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
}

// A blocking lock request, cut off by the timer: tried again after every interruption
// until the deadline, an ending signal or a foreign alarm.
static bool sys_lock_asleep(int fd, int operation, uint64_t deadline) {
    for (;;) {
        const uint64_t now = sys_monotonic_ns();
        if (now >= deadline || ENDING_SIGNAL != 0 || LOCK_FOREIGN_ALARM != 0) {
            return false;
        }
        sys_arm_lock_timer(deadline - now);
        if (::flock(fd, operation) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

// Waits asleep with the ending signals and the timer's let through; the timer is disarmed
// while its ring still reaches the wait's own handler.
static bool sys_lock_waiting(int fd, int operation, uint64_t deadline) {
    struct sigaction alarm {};
    alarm.sa_sigaction = sys_lock_alarm;
    sigfillset(&alarm.sa_mask);
    alarm.sa_flags = SA_SIGINFO;
    struct sigaction found {};
    ::sigaction(SIGALRM, &alarm, &found);
    sigset_t waiting;
    sigset_t saved;
    ::sigprocmask(SIG_BLOCK, nullptr, &waiting);
    sys_let_ending_signals_through(&waiting);
    sigdelset(&waiting, SIGALRM);
    ::sigprocmask(SIG_SETMASK, &waiting, &saved);
    LOCK_FOREIGN_ALARM = 0;
    const bool held = sys_lock_asleep(fd, operation, deadline);
    sys_disarm_lock_timer();
    ::sigprocmask(SIG_SETMASK, &saved, nullptr);
    ::sigaction(SIGALRM, &found, nullptr);
    if (LOCK_FOREIGN_ALARM != 0) {
        ::raise(SIGALRM);
    }
    return held;
}

// An advisory lock, waited for until the deadline at most (LOCK_NO_WAIT: tried once).
// Whether it is held.
bool sys_lock(int64_t fd, int operation, uint64_t deadline) {
    if (::flock(static_cast<int>(fd), operation | LOCK_NB) == 0) {
        return true;
    }
    if (errno != EWOULDBLOCK || deadline == LOCK_NO_WAIT) {
        return false;
    }
    return sys_lock_waiting(static_cast<int>(fd), operation, deadline);
}

} // namespace fiveword
