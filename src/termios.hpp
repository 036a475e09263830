// Raw single-byte input without echo, and its undoing.
#pragma once

#include <stdint.h>
#include <termios.h>

namespace fiveword {

// The working copy, edited into raw mode, and the settings found at start: the terminal's
// settings as this system lays them out, its flags and control-character indices with them.
extern struct termios TERMIOS_BUFF;
extern struct termios RESET_TERMIOS_BUFF;

// 1 once raw mode is in force on a terminal on the standard input.
extern uint64_t RAW_MODE_SET;

// The terminal's own erase character in the settings found at start, the key that deletes
// as DEL does; _POSIX_VDISABLE when there is none (no terminal, or erase turned off).
extern unsigned char ERASE_CHAR;

void set_termios();
// The settings found at start, applied again at once (TCSANOW), or with what is still
// typed discarded first when leaving (TCSAFLUSH).
void reset_termios(int when);

} // namespace fiveword
