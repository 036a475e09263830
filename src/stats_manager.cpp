#include "stats_manager.hpp"

#include "print_buff.hpp"
#include "screen_manager.hpp"
#include "syscalls.hpp"

#include <sys/file.h>

namespace fiveword {

alignas(8) std::array<std::uint64_t, 8> STATS_BUFFER{};
std::int64_t STATS_FD = 0;

char STATS_GUESSES_LINE1[] = "0:\t";
alignas(8) std::array<char, 256> STATS_BLOCK_BAR_BUFF{};
std::array<std::uint64_t, 8> STATS_BLOCK_COUNT_BUFF{};

// Room for the twenty digits of the largest 64-bit count and a zero byte.
static std::array<char, 21> STATS_LONG_COUNT_BUFF{};

// ---------------------------------------------------------------------------------------
// The file

// Opens the file and keeps it only when it is a regular file; anything else (missing,
// read-only, a directory, a FIFO, a device) counts as absent and is never read or written.
static void stats_open() {
    STATS_FD = sys_open(STATS_PATH);
    if (STATS_FD >= 0 && !sys_is_regular_file(STATS_FD)) {
        sys_close(STATS_FD);
        STATS_FD = -1;
    }
}

// The bytes that the read delivers replace as many leading bytes of the counter block.
static void stats_read_block() {
    sys_read(STATS_FD, STATS_BUFFER.data(), STATS_SIZE);
}

void stats_fill_buffer() {
    stats_open();
    if (STATS_FD < 0) {
        return;
    }
    sys_lock(STATS_FD, LOCK_SH);
    stats_read_block();
    sys_close(STATS_FD);
}

// The re-read and the write-back happen under one exclusive lock on one descriptor, so
// no increment of another player finishing at the same moment is lost.
void update_stats(std::uint64_t outcome) {
    stats_open();
    if (STATS_FD >= 0) {
        sys_lock(STATS_FD, LOCK_EX);
        stats_read_block();
    }
    ++STATS_BUFFER[0];
    ++STATS_BUFFER[outcome];
    if (STATS_FD >= 0) {
        sys_pwrite(STATS_FD, STATS_BUFFER.data(), STATS_SIZE, 0);
        sys_close(STATS_FD);
    }
}

// ---------------------------------------------------------------------------------------
// Bars and counts

// With no finished game every bar is empty; a counter at or above the total (a damaged or
// foreign file) gets the full bar; the product is formed without overflow.
static std::uint64_t stats_bar_length(std::uint64_t count, std::uint64_t total) {
    if (total == 0) {
        return 0;
    }
    if (count >= total) {
        return STATS_BAR_SCALE;
    }
    __extension__ using wide = unsigned __int128;
    return static_cast<std::uint64_t>(static_cast<wide>(count) * STATS_BAR_SCALE / total);
}

void stats_calc_bars() {
    for (std::uint64_t i = 7; i >= 1; --i) {
        STATS_BLOCK_COUNT_BUFF[i] = stats_bar_length(STATS_BUFFER[i], STATS_BUFFER[0]);
    }
}

// The count shown for a counter: all counts are 0 while no game is recorded.
static std::uint64_t stats_shown_count(std::uint64_t index) {
    return STATS_BUFFER[0] == 0 ? 0 : STATS_BUFFER[index];
}

std::uint64_t get_stat_ascii(std::uint64_t index) {
    return itoa(stats_shown_count(index));
}

// Full decimal text of a count too large for the packed word.
static const char* stats_long_count(std::uint64_t count) {
    std::uint64_t position = STATS_LONG_COUNT_BUFF.size() - 1;
    STATS_LONG_COUNT_BUFF[position] = 0;
    do {
        STATS_LONG_COUNT_BUFF[--position] = static_cast<char>('0' + count % 10);
        count /= 10;
    } while (count != 0);
    return STATS_LONG_COUNT_BUFF.data() + position;
}

static void stats_print_count(std::uint64_t index) {
    const std::uint64_t count = stats_shown_count(index);
    if (count >= PACKED_COUNT_LIMIT) {
        print_buff(stats_long_count(count));
        return;
    }
    char text[9] = {};
    const std::uint64_t word = get_stat_ascii(index);
    __builtin_memcpy(text, &word, sizeof word);
    print_buff(text);
}

const char* stats_get_block_bar(std::uint64_t length) {
    sys_fill_memory(STATS_BLOCK_BAR_BUFF.data(), 32, 0);
    for (std::uint64_t j = 0; j < length; ++j) {
        __builtin_memcpy(STATS_BLOCK_BAR_BUFF.data() + 3 * j, BLOCK_CHAR, sizeof BLOCK_CHAR);
    }
    return STATS_BLOCK_BAR_BUFF.data();
}

// ---------------------------------------------------------------------------------------
// Lines and screen

void stats_print_success_line(std::uint64_t row, std::uint64_t bar_length) {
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
    for (std::uint64_t i = 1; i <= 6; ++i) {
        stats_print_success_line(i, STATS_BLOCK_COUNT_BUFF[i]);
    }
    stats_print_fail_line();
    stats_print_total_line();
    flush_buff();
}

} // namespace fiveword
