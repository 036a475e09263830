/*
 * Keeps two copies of the terminal settings: one edited into raw mode and reapplied after a
 * continue, one left as found for handing the terminal back.
 */
#include "termios.hpp"

#include "syscalls.hpp"

#include <unistd.h>

namespace fiveword {

struct termios TERMIOS_BUFF {};
struct termios RESET_TERMIOS_BUFF {};
uint64_t RAW_MODE_SET = 0;
unsigned char ERASE_CHAR = _POSIX_VDISABLE;

void set_termios() {
    sys_tcgetattr(&TERMIOS_BUFF);
    sys_tcgetattr(&RESET_TERMIOS_BUFF);
    TERMIOS_BUFF.c_cc[VMIN] = 1;
    TERMIOS_BUFF.c_cc[VTIME] = 0;
    // ISIG is left as found, so Ctrl-C can still raise its signal.
    TERMIOS_BUFF.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    TERMIOS_BUFF.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    RAW_MODE_SET = sys_tcsetattr(&TERMIOS_BUFF, TCSANOW) == 0 ? 1 : 0;
    if (RAW_MODE_SET != 0) {
        // Without raw mode the terminal edits lines itself, so ERASE_CHAR stays disabled.
        ERASE_CHAR = RESET_TERMIOS_BUFF.c_cc[VERASE];
    }
}

void reset_termios(int when) {
    sys_tcsetattr(&RESET_TERMIOS_BUFF, when);
}

} // namespace fiveword
