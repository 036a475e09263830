#include "syscalls.hpp"

#include "fiveword.hpp"
#include "signals.hpp"
#include "terminal.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

namespace fiveword {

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
// Terminal settings

// Through the C library, which knows how the kernel lays the settings out on this system.
void sys_tcgetattr(struct termios* settings) {
    ::tcgetattr(0, settings);
}

int64_t sys_tcsetattr(const struct termios* settings, int when) {
    return ::tcsetattr(0, when, settings);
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

// An interrupted pause goes on for the rest of its time.
void sys_pause(uint64_t nanoseconds, bool gated) {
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
// and ends the program once the line is written.
[[noreturn]] void sys_exit(const char* message) {
    sigset_t saved;
    sys_hold_signals(&saved);
    sys_hold_ending_signals();
    sys_begin_hand_back();
    sys_exit_new_terminal();
    const char* const owed = sys_owed_line(true);
    sys_restore_settings_at_exit(message == nullptr);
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

} // namespace fiveword
