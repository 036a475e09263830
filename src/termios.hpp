// Raw single-byte input without echo, and its undoing.
#pragma once

#include <array>
#include <cstdint>

namespace fiveword {

// Byte positions in the kernel's terminal-settings record, and the indices of the read
// time-out and of the minimum byte count of a read in its control characters (named apart
// from the system header's macros of the same meaning).
inline constexpr std::uint64_t c_lflag = 12;
inline constexpr std::uint64_t c_cc = 17;
inline constexpr std::uint64_t VTIME_INDEX = 5;
inline constexpr std::uint64_t VMIN_INDEX = 6;

// Local-mode flags that raw mode clears.
inline constexpr std::uint32_t LFLAG_ICANON = 0x2;
inline constexpr std::uint32_t LFLAG_ECHO = 0x8;

// The working copy, edited into raw mode, and the settings found at start.
alignas(8) extern std::array<unsigned char, 64> TERMIOS_BUFF;
alignas(8) extern std::array<unsigned char, 64> RESET_TERMIOS_BUFF;

// 1 once raw mode is in force on a terminal on the standard input.
extern std::uint64_t RAW_MODE_SET;

void set_termios();
// The settings found at start, applied again with TCSETS, or with TCSETSF when leaving.
void reset_termios(std::uint64_t request);

} // namespace fiveword
