// The statistics file (the counter block of eight little-endian 64-bit counters: 0 games
// finished, 1 to 6 games won on that row, 7 games lost) and the statistics screen.
#pragma once

#include <stdint.h>

namespace fiveword {

inline constexpr char STATS_PATH[] = "stats.txt";
inline constexpr uint64_t STATS_SIZE = 64;

alignas(8) extern uint64_t STATS_BUFFER[8];
extern int64_t STATS_FD;

// Finished games not yet in the file, in the layout of the counter block: a game's result
// stays here while the lock is not had or the file cannot be read or written, and is
// added at the next update of the run or at exit.
extern uint64_t STATS_PENDING[8];

// Games finished while there was no usable record and none owed to it: counted in memory
// only, and told of at exit.
extern uint64_t STATS_UNKEPT;

// The line written at exit for games that could never be recorded; the count comes first.
// The reason is that of the last try.
inline constexpr char STATS_UNRECORDED_ONE[] = " finished game could not be recorded: ";
inline constexpr char STATS_UNRECORDED_MANY[] = " finished games could not be recorded: ";
inline constexpr char STATS_STAYED_LOCKED[] = "stayed locked.\n";
inline constexpr char STATS_UNREADABLE[] = "could not be read.\n";
inline constexpr char STATS_UNWRITABLE[] = "could not be written.\n";
inline constexpr char STATS_NOT_A_RECORD[] = "is not a record.\n";
inline constexpr char STATS_KEPT_CHANGING[] = "kept being replaced.\n";
static_assert(sizeof STATS_UNWRITABLE >= sizeof STATS_STAYED_LOCKED &&
                  sizeof STATS_UNWRITABLE >= sizeof STATS_UNREADABLE &&
                  sizeof STATS_UNWRITABLE >= sizeof STATS_NOT_A_RECORD &&
                  sizeof STATS_UNWRITABLE >= sizeof STATS_KEPT_CHANGING,
              "the longest reason sizes the line");
// Without a record of that name, the line says how to start one.
inline constexpr char STATS_MISSING_ONE[] = " finished game was not recorded: ";
inline constexpr char STATS_MISSING_MANY[] = " finished games were not recorded: ";
inline constexpr char STATS_MISSING[] =
    "there is no stats.txt here (touch stats.txt to keep a record).\n";

void stats_fill_buffer();
void update_stats(uint64_t outcome);

// The exit's last try at the games still pending, one more bounded wait when patient and a
// single try otherwise: the line that tells of those still not recorded, or null.
const char* stats_record_pending_at_exit(bool patient);

// ---------------------------------------------------------------------------------------
// The screen

inline constexpr char STATS_MESSAGE[] = "Press ESC to leave, or any key to play\n\n";
inline constexpr char STATS_GUESSES_LINE2[] = "\t";
inline constexpr char STATS_GUESSES_LINE3[] = "\n\n";
inline constexpr char STATS_GUESSES_LINE4[] = "failed:\t";
inline constexpr char STATS_TOTAL_LINE[] = "\n══════════════\ntotal:\t";
inline constexpr char BLOCK_CHAR[] = "█";

// A bar of this many blocks stands for all finished games; no bar is longer.
inline constexpr uint64_t STATS_BAR_SCALE = 50;

// The first count that the packed decimal word cannot hold with its terminating zero.
inline constexpr uint64_t PACKED_COUNT_LIMIT = 10000000;

extern char STATS_GUESSES_LINE1[];
alignas(8) extern char STATS_BLOCK_BAR_BUFF[256];
extern uint64_t STATS_BLOCK_COUNT_BUFF[8];

static_assert(3 * STATS_BAR_SCALE + 1 <= 256, "the longest bar fits its buffer");

void show_stats_screen();
void stats_calc_bars();
void stats_print_success_line(uint64_t row, uint64_t bar_length);
void stats_print_fail_line();
void stats_print_total_line();
uint64_t get_stat_ascii(uint64_t index);
const char* stats_get_block_bar(uint64_t length);

} // namespace fiveword
