#include "stats_manager.hpp"

#include "fiveword.hpp"
#include "lock.hpp"
#include "print_buff.hpp"
#include "screen_manager.hpp"
#include "signals.hpp"
#include "syscalls.hpp"

#include <errno.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>

namespace fiveword {

alignas(8) uint64_t STATS_BUFFER[8]{};
int64_t STATS_FD = -1;
uint64_t STATS_PENDING[8]{};
uint64_t STATS_UNKEPT = 0;

// Why the games still pending were not recorded at the last try, and why the games
// counted in memory only were not.
static const char* STATS_PENDING_REASON = nullptr;
static const char* STATS_UNKEPT_REASON = nullptr;

// The line that tells, after the terminal is handed back, of games never recorded: the
// count (twenty digits at most), the text, the file's name and the longest reason.
static char STATS_EXIT_LINE[128]{};
static_assert(20 + sizeof STATS_UNRECORDED_MANY + sizeof STATS_PATH + 1 + sizeof STATS_UNWRITABLE <=
                      128 &&
                  20 + sizeof STATS_MISSING_MANY + sizeof STATS_MISSING <= 128,
              "the longest line fits its buffer");

char STATS_GUESSES_LINE1[] = "0:\t";
alignas(8) char STATS_BLOCK_BAR_BUFF[256]{};
uint64_t STATS_BLOCK_COUNT_BUFF[8]{};

// Room for the twenty digits of the largest 64-bit count and a zero byte.
static char STATS_LONG_COUNT_BUFF[21]{};

// ---------------------------------------------------------------------------------------
// The file

// The target of a link to the record, read from the very link that was checked.
static char STATS_LINK_TARGET[4096]{};

// A record is a regular file of at most 64 bytes; anything else is not the program's to
// read or write.
static bool stats_is_record(const struct stat& status) {
    return S_ISREG(status.st_mode) && static_cast<uint64_t>(status.st_size) <= STATS_SIZE;
}

// A link is followed only when it belongs to the player: a link that someone else planted
// in a directory they may write is not, be it the directory's owner.
static bool stats_link_is_trusted(const struct stat& link) {
    return link.st_uid == sys_geteuid();
}

// The path to open, with what it was found to be in status: the name itself when it is
// not a link, the target of a trusted link (not followed any further); null for anything
// else.
static const char* stats_checked_path(int64_t name_fd, struct stat* status) {
    if (sys_fstat(name_fd, status) != 0) {
        return nullptr;
    }
    if (!S_ISLNK(status->st_mode)) {
        return STATS_PATH;
    }
    if (!stats_link_is_trusted(*status)) {
        return nullptr;
    }
    const int64_t length = sys_readlink(name_fd, STATS_LINK_TARGET, sizeof STATS_LINK_TARGET);
    if (length <= 0 || static_cast<uint64_t>(length) >= sizeof STATS_LINK_TARGET) {
        return nullptr;
    }
    STATS_LINK_TARGET[static_cast<uint64_t>(length)] = 0;
    return sys_stat(STATS_LINK_TARGET, status) == 0 ? STATS_LINK_TARGET : nullptr;
}

// The kernel's filesystems whose files are settings and state rather than data, by their
// magic numbers: the files of procfs and cgroup report a size of 0 and pass for records.
static constexpr uint64_t PSEUDO_FILESYSTEMS[] = {
    0x9fa0,     // procfs
    0x62656572, // sysfs
    0x27e0eb,   // cgroup
    0x63677270, // cgroup2
    0x64626720, // debugfs
    0x74726163, // tracefs
    0x73636673, // securityfs
    0x62656570, // configfs
    0xde5e81e4, // efivarfs
    0xcafe4a11, // bpf
    0x6165676c, // pstore
    0xf97cff8c, // selinuxfs
    0x43415d53, // smackfs
    0x42494e4d, // binfmt_misc
    0x65735543, // fusectl
    0x7655821,  // resctrl
};
static_assert(sizeof PSEUDO_FILESYSTEMS / sizeof PSEUDO_FILESYSTEMS[0] == 16);

static bool stats_holds_data(int64_t fd) {
    struct statfs filesystem {};
    if (sys_fstatfs(fd, &filesystem) != 0) {
        return false;
    }
    const auto type = static_cast<uint64_t>(filesystem.f_type);
    for (const uint64_t pseudo : PSEUDO_FILESYSTEMS) {
        if (type == pseudo) {
            return false;
        }
    }
    return true;
}

// The opened file is the record that was checked, still a record, and holds data.
static bool stats_opened_is(const struct stat& checked) {
    struct stat opened {};
    return sys_fstat(STATS_FD, &opened) == 0 && opened.st_dev == checked.st_dev &&
           opened.st_ino == checked.st_ino && stats_is_record(opened) && stats_holds_data(STATS_FD);
}

// Opens the record for reading and writing; anything but a record (missing, read-only,
// a directory, a FIFO, a device, a longer file, a link not the player's, a file swapped
// in meanwhile) counts as absent and is never opened for reading or writing; a kernel
// setting is opened, found out and closed untouched. Why it is absent, or null with what
// was opened in checked.
static const char* stats_open(struct stat* checked) {
    STATS_FD = -1;
    const int64_t name_fd = sys_open_name(STATS_PATH);
    if (name_fd < 0) {
        return name_fd == -ENOENT ? STATS_MISSING : STATS_NOT_A_RECORD;
    }
    const char* path = stats_checked_path(name_fd, checked);
    sys_close(name_fd);
    if (path == nullptr || !stats_is_record(*checked)) {
        return STATS_NOT_A_RECORD;
    }
    STATS_FD = sys_open(path);
    if (STATS_FD < 0) {
        return STATS_UNWRITABLE;
    }
    if (!stats_opened_is(*checked)) {
        sys_close(STATS_FD);
        STATS_FD = -1;
        return STATS_NOT_A_RECORD;
    }
    return nullptr;
}

// The name still bears the opened file, through the same link rules: a record moved away
// or replaced while its lock was waited for is no longer the record. A name that is not a
// link is looked at in one call.
static bool stats_still_named(const struct stat& opened) {
    struct stat named {};
    if (sys_stat(STATS_PATH, &named) != 0) {
        return false;
    }
    if (S_ISLNK(named.st_mode)) {
        const int64_t name_fd = sys_open_name(STATS_PATH);
        if (name_fd < 0) {
            return false;
        }
        const bool checked = stats_checked_path(name_fd, &named) != nullptr;
        sys_close(name_fd);
        if (!checked) {
            return false;
        }
    }
    return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// Opens the record and takes its lock by the deadline; a file that no longer bears the
// name once locked is let go, and the one that bears it now is tried instead. Null with
// the lock held, or why not; the file stays open when only the lock was not had.
static const char* stats_open_locked(int operation, uint64_t deadline) {
    for (;;) {
        struct stat opened {};
        const char* const absent = stats_open(&opened);
        if (absent != nullptr) {
            return absent;
        }
        if (!sys_lock(STATS_FD, operation, deadline)) {
            return STATS_STAYED_LOCKED;
        }
        if (stats_still_named(opened)) {
            return nullptr;
        }
        sys_close(STATS_FD);
        STATS_FD = -1;
        if (sys_monotonic_ns() >= deadline) {
            return STATS_KEPT_CHANGING;
        }
    }
}

// The counters between this processor's order and the file's little-endian one, each way:
// nothing to do where the two orders are the same.
static void stats_swap_file_order() {
    for (uint64_t i = 0; i < count_of(STATS_BUFFER); ++i) {
        STATS_BUFFER[i] = little_endian64(STATS_BUFFER[i]);
    }
}

// The bytes that the read delivers replace as many leading bytes of the counter block.
static int64_t stats_read_block() {
    stats_swap_file_order();
    const int64_t count = sys_read(STATS_FD, STATS_BUFFER, STATS_SIZE);
    stats_swap_file_order();
    return count;
}

// The counter block as it is in memory, a short write continued.
static bool stats_write_counters() {
    const auto* bytes = reinterpret_cast<const unsigned char*>(STATS_BUFFER);
    uint64_t done = 0;
    while (done < STATS_SIZE) {
        const int64_t written = sys_pwrite(STATS_FD, bytes + done, STATS_SIZE - done, done);
        if (written <= 0) {
            return false;
        }
        done += static_cast<uint64_t>(written);
    }
    return true;
}

// All 64 bytes or none, in the file's order: not a byte when the file-size limit would cut
// the block (the limit's signal never comes).
static bool stats_write_block() {
    if (sys_file_size_limit() < STATS_SIZE) {
        return false;
    }
    stats_swap_file_order();
    const bool written = stats_write_counters();
    stats_swap_file_order();
    return written;
}

// A counter stops at the largest count instead of wrapping round to zero.
static void stats_add(uint64_t index, uint64_t count) {
    STATS_BUFFER[index] =
        STATS_BUFFER[index] > UINT64_MAX - count ? UINT64_MAX : STATS_BUFFER[index] + count;
}

static void stats_add_pending() {
    for (uint64_t i = 0; i < count_of(STATS_PENDING); ++i) {
        stats_add(i, STATS_PENDING[i]);
    }
}

static void stats_keep_pending(const char* reason) {
    STATS_PENDING_REASON = reason;
    BEFORE_EXIT = stats_record_pending_at_exit;
}

// Games finished without a record, none owed to it, are counted in memory only, as they
// always were, and told of at exit.
static void stats_keep_in_memory(const char* reason) {
    stats_add_pending();
    STATS_UNKEPT += STATS_PENDING[0];
    STATS_UNKEPT_REASON = reason;
    sys_fill_memory(STATS_PENDING, count_of(STATS_PENDING), 0);
    BEFORE_EXIT = stats_record_pending_at_exit;
}

// Under the exclusive lock only: the re-read starts from a cleared block, so that nothing
// read earlier comes back, and the games still pending are added to what the file holds
// now. Null once written, or why not.
static const char* stats_record_locked() {
    sys_fill_memory(STATS_BUFFER, count_of(STATS_BUFFER), 0);
    if (stats_read_block() < 0) {
        return STATS_UNREADABLE;
    }
    stats_add_pending();
    if (!stats_write_block()) {
        return STATS_UNWRITABLE;
    }
    sys_fill_memory(STATS_PENDING, count_of(STATS_PENDING), 0);
    return nullptr;
}

// When the lock is not had in time, or the file cannot be read or written, the file is
// left as it is and the games stay pending. Without a record the games are counted in
// memory only, unless games are owed to it from an earlier try: these stay pending, with
// every game after them, until the record is back or the exit tells of them.
static void stats_settle(const char* failure, bool owed) {
    if (failure == nullptr) {
        return;
    }
    const bool no_record = STATS_FD < 0 && failure != STATS_KEPT_CHANGING;
    if (no_record && !owed) {
        stats_keep_in_memory(failure);
    } else {
        stats_keep_pending(failure);
    }
}

// A stopped program never keeps the lock: stops wait from before the lock until the
// close; an ending signal meanwhile cuts the wait short and ends the program after it.
static void stats_record_pending(bool owed, uint64_t deadline) {
    sys_hold_stop_signals();
    sys_hold_ending_signals();
    const char* failure = stats_open_locked(LOCK_EX, deadline);
    if (failure == nullptr) {
        failure = stats_record_locked();
    }
    if (STATS_FD >= 0) {
        sys_close(STATS_FD);
    }
    stats_settle(failure, owed);
    sys_release_stop_signals();
    sys_release_ending_signals();
}

// Every drawing shows what the file holds now: missing bytes count as zero, and an absent
// record shows zeros. After a wait that runs out the counts are read all the same, to be
// shown.
void stats_fill_buffer() {
    sys_fill_memory(STATS_BUFFER, count_of(STATS_BUFFER), 0);
    sys_hold_stop_signals();
    sys_hold_ending_signals();
    stats_open_locked(LOCK_SH, sys_lock_deadline());
    if (STATS_FD >= 0) {
        stats_read_block();
        sys_close(STATS_FD);
    }
    sys_release_stop_signals();
    sys_release_ending_signals();
}

// The finished game is pending until it is written, with any still pending before it.
void update_stats(uint64_t outcome) {
    const bool owed = STATS_PENDING[0] != 0;
    ++STATS_PENDING[0];
    ++STATS_PENDING[outcome];
    stats_record_pending(owed, sys_lock_deadline());
}

// ---------------------------------------------------------------------------------------
// Bars and counts

// With no finished game every bar is empty; a counter at or above the total (a damaged or
// foreign file) gets the full bar. Below it, the count's share of the scale, rounded down,
// without forming the product that may not fit 64 bits: the count is added once for each
// step of the scale, and every time the sum reaches the total the bar grows by one.
static uint64_t stats_bar_length(uint64_t count, uint64_t total) {
    if (total == 0) {
        return 0;
    }
    if (count >= total) {
        return STATS_BAR_SCALE;
    }
    uint64_t length = 0;
    uint64_t rest = 0;
    for (uint64_t step = 0; step < STATS_BAR_SCALE; ++step) {
        if (count >= total - rest) {
            rest -= total - count;
            ++length;
        } else {
            rest += count;
        }
    }
    return length;
}

void stats_calc_bars() {
    for (uint64_t i = 7; i >= 1; --i) {
        STATS_BLOCK_COUNT_BUFF[i] = stats_bar_length(STATS_BUFFER[i], STATS_BUFFER[0]);
    }
}

// The count shown for a counter: all counts are 0 while no game is recorded.
static uint64_t stats_shown_count(uint64_t index) {
    return STATS_BUFFER[0] == 0 ? 0 : STATS_BUFFER[index];
}

uint64_t get_stat_ascii(uint64_t index) {
    return itoa(stats_shown_count(index));
}

// Full decimal text of a count too large for the packed word; the buffer's last byte ends it.
static const char* stats_long_count(uint64_t count) {
    return decimal_digits(count, STATS_LONG_COUNT_BUFF + sizeof STATS_LONG_COUNT_BUFF - 1);
}

static void stats_print_count(uint64_t index) {
    const uint64_t count = stats_shown_count(index);
    if (count >= PACKED_COUNT_LIMIT) {
        print_buff(stats_long_count(count));
        return;
    }
    char text[9] = {};
    store_slot(text, get_stat_ascii(index));
    print_buff(text);
}

const char* stats_get_block_bar(uint64_t length) {
    sys_fill_memory(STATS_BLOCK_BAR_BUFF, 32, 0);
    for (uint64_t j = 0; j < length; ++j) {
        __builtin_memcpy(STATS_BLOCK_BAR_BUFF + 3 * j, BLOCK_CHAR, sizeof BLOCK_CHAR);
    }
    return STATS_BLOCK_BAR_BUFF;
}

// ---------------------------------------------------------------------------------------
// Lines and screen

void stats_print_success_line(uint64_t row, uint64_t bar_length) {
    STATS_GUESSES_LINE1[0] = static_cast<char>('0' + row);
    print_buff(STATS_GUESSES_LINE1);
    stats_print_count(row);
    print_buff(STATS_GUESSES_LINE2);
    print_buff(stats_get_block_bar(bar_length));
    print_buff(STATS_GUESSES_LINE3);
}

void stats_print_fail_line() {
    print_buff(STATS_GUESSES_LINE4);
    stats_print_count(7);
    print_buff(STATS_GUESSES_LINE2);
    print_buff(stats_get_block_bar(STATS_BLOCK_COUNT_BUFF[7]));
}

void stats_print_total_line() {
    print_buff(STATS_TOTAL_LINE);
    stats_print_count(0);
}

void show_stats_screen() {
    stats_fill_buffer();
    sys_print(CLEAR_SCREEN_STRING);
    screen_manager_move_cursor(0, 0);
    print_buff(STATS_MESSAGE);
    stats_calc_bars();
    for (uint64_t i = 1; i <= 6; ++i) {
        stats_print_success_line(i, STATS_BLOCK_COUNT_BUFF[i]);
    }
    stats_print_fail_line();
    stats_print_total_line();
    flush_buff();
}

// ---------------------------------------------------------------------------------------
// The line at exit

static char* stats_append(char* at, const char* text) {
    while (*text != 0) {
        *at++ = *text++;
    }
    return at;
}

// The count of every game not in the file, with the reason of the last try.
static const char* stats_unrecorded_line() {
    const uint64_t games = STATS_PENDING[0] + STATS_UNKEPT;
    const char* const reason = STATS_PENDING[0] != 0 ? STATS_PENDING_REASON : STATS_UNKEPT_REASON;
    char* at = stats_append(STATS_EXIT_LINE, stats_long_count(games));
    if (reason == STATS_MISSING) {
        at = stats_append(at, games == 1 ? STATS_MISSING_ONE : STATS_MISSING_MANY);
    } else {
        at = stats_append(at, games == 1 ? STATS_UNRECORDED_ONE : STATS_UNRECORDED_MANY);
        at = stats_append(at, STATS_PATH);
        at = stats_append(at, " ");
    }
    at = stats_append(at, reason);
    *at = 0;
    return STATS_EXIT_LINE;
}

const char* stats_record_pending_at_exit(bool patient) {
    if (STATS_PENDING[0] != 0) {
        stats_record_pending(true, patient ? sys_lock_deadline() : LOCK_NO_WAIT);
    }
    return STATS_PENDING[0] + STATS_UNKEPT == 0 ? nullptr : stats_unrecorded_line();
}

} // namespace fiveword
