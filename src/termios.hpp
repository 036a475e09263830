// Raw single-byte input without echo, and its undoing.
#pragma once

#include <stdint.h>

namespace fiveword {

// Byte positions in the kernel's terminal-settings record, and the indices of the read
// time-out and of the minimum byte count of a read in its control characters (named apart
// from the system header's macros of the same meaning).
inline constexpr uint64_t c_lflag = 12;
inline constexpr uint64_t c_cc = 17;
inline constexpr uint64_t VTIME_INDEX = 5;
inline constexpr uint64_t VMIN_INDEX = 6;
inline constexpr uint64_t VERASE_INDEX = 2;

// Local-mode flags that raw mode clears.
inline constexpr uint32_t LFLAG_ICANON = 0x2;
inline constexpr uint32_t LFLAG_ECHO = 0x8;

// The working copy, edited into raw mode, and the settings found at start.
alignas(8) extern unsigned char TERMIOS_BUFF[64];
alignas(8) extern unsigned char RESET_TERMIOS_BUFF[64];

// 1 once raw mode is in force on a terminal on the standard input.
extern uint64_t RAW_MODE_SET;

// The terminal's own erase character in the settings found at start, the key that deletes
// as DEL does; _POSIX_VDISABLE when there is none (no terminal, or erase turned off).
extern unsigned char ERASE_CHAR;

void set_termios();
// The settings found at start, applied again with TCSETS, or with TCSETSF when leaving.
void reset_termios(uint64_t request);

} // namespace fiveword
