#include "termios.hpp"

#include "syscalls.hpp"

namespace fiveword {

alignas(8) std::array<unsigned char, 64> TERMIOS_BUFF{};
alignas(8) std::array<unsigned char, 64> RESET_TERMIOS_BUFF{};
std::uint64_t RAW_MODE_SET = 0;

static void clear_local_flag(std::uint32_t flag) {
    std::uint32_t flags;
    __builtin_memcpy(&flags, TERMIOS_BUFF.data() + c_lflag, sizeof flags);
    flags &= ~flag;
    __builtin_memcpy(TERMIOS_BUFF.data() + c_lflag, &flags, sizeof flags);
}

void set_termios() {
    sys_tcgetattr(TERMIOS_BUFF.data());
    sys_tcgetattr(RESET_TERMIOS_BUFF.data());
    TERMIOS_BUFF[c_cc + VMIN_INDEX] = 1;
    TERMIOS_BUFF[c_cc + VTIME_INDEX] = 0;
    clear_local_flag(LFLAG_ICANON);
    clear_local_flag(LFLAG_ECHO);
    RAW_MODE_SET = sys_tcsetattr(TERMIOS_BUFF.data(), TCSETS_REQUEST) == 0 ? 1 : 0;
}

void reset_termios(std::uint64_t request) {
    sys_tcsetattr(RESET_TERMIOS_BUFF.data(), request);
}

} // namespace fiveword
