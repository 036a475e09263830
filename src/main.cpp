// The entry point and the phase loop: the signals handled, the terminal taken over, then
// the statistics screen and game after game, each phase drawn until a key moves it on.

#include "fiveword.hpp"
#include "input_manager.hpp"
#include "screen_manager.hpp"
#include "signals.hpp"
#include "state_manager.hpp"
#include "stats_manager.hpp"
#include "syscalls.hpp"
#include "terminal.hpp"

namespace fiveword {

// Reads the next key and hands it on; a screen interrupted by a stop is simply drawn
// again by the caller's loop.
static void pass_key() {
    const uint64_t key = sys_read_stdin();
    if (key != KEY_REDRAW) {
        process_input_char(key);
    }
}

static void start() {
    uint64_t key;
    do {
        show_stats_screen();
        key = sys_read_stdin();
    } while (key == KEY_REDRAW);
    if (key == KEY_ESC) {
        sys_exit(nullptr);
    }
}

static void playing() {
    while (GAMESTATE != 2 && GAMESTATE != 3) {
        show_game_screen();
        pass_key();
    }
}

static void won() {
    while (GAMESTATE != 1) {
        show_won_screen();
        pass_key();
    }
}

static void gameover() {
    while (GAMESTATE != 1) {
        show_gameover_screen();
        pass_key();
    }
}

[[noreturn]] static void game() {
    start();
    start_playing();
    for (;;) {
        playing();
        if (GAMESTATE == 2) {
            won();
        } else {
            gameover();
        }
    }
}

} // namespace fiveword

int main() {
    fiveword::sys_install_signal_handlers();
    fiveword::sys_wait_for_foreground();
    fiveword::sys_take_terminal_over();
    fiveword::game();
}
