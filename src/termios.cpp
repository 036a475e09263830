#include "termios.hpp"

#include "syscalls.hpp"

#include <unistd.h>

namespace fiveword {

alignas(8) unsigned char TERMIOS_BUFF[64]{};
alignas(8) unsigned char RESET_TERMIOS_BUFF[64]{};
uint64_t RAW_MODE_SET = 0;
unsigned char ERASE_CHAR = _POSIX_VDISABLE;

static void clear_local_flag(uint32_t flag) {
    uint32_t flags;
    __builtin_memcpy(&flags, TERMIOS_BUFF + c_lflag, sizeof flags);
    flags &= ~flag;
    __builtin_memcpy(TERMIOS_BUFF + c_lflag, &flags, sizeof flags);
}

void set_termios() {
    sys_tcgetattr(TERMIOS_BUFF);
    sys_tcgetattr(RESET_TERMIOS_BUFF);
    TERMIOS_BUFF[c_cc + VMIN_INDEX] = 1;
    TERMIOS_BUFF[c_cc + VTIME_INDEX] = 0;
    clear_local_flag(LFLAG_ICANON);
    clear_local_flag(LFLAG_ECHO);
    RAW_MODE_SET = sys_tcsetattr(TERMIOS_BUFF, TCSETS_REQUEST) == 0 ? 1 : 0;
    if (RAW_MODE_SET != 0) {
        ERASE_CHAR = RESET_TERMIOS_BUFF[c_cc + VERASE_INDEX];
    }
}

void reset_termios(uint64_t request) {
    sys_tcsetattr(RESET_TERMIOS_BUFF, request);
}

} // namespace fiveword
