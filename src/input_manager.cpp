/*
 * Turns one key byte into a change of the board, the cursor or the game phase. process_input_char
 * tries leaving first, then the end screens, then editing of the current row. The editing steps
 * share the cursor indices, and Enter hands on a full row only.
 */
#include "input_manager.hpp"

#include "fiveword.hpp"
#include "screen_manager.hpp"
#include "state_manager.hpp"
#include "syscalls.hpp"
#include "termios.hpp"

#include <unistd.h>

namespace fiveword {

static void handle_input_paused_state() {
    reset_gamestate();
    start_playing();
}

// Row 2, column 3 is byte 8 * 2 + 3 = 19. Column 5 would be a slot's padding, which show_grid
// never draws.
static unsigned char& cursor_cell() {
    return TABLE_CHARACTERS[8 * CURRENT_WORD_INDEX + CURRENT_WORD_CHARACTER_INDEX];
}

// DEL, and the terminal's own erase character where it has one (often ^H).
static bool is_backspace(unsigned char byte) {
    return byte == KEY_DEL || (ERASE_CHAR != _POSIX_VDISABLE && byte == ERASE_CHAR);
}

static void process_backspace() {
    if (CURRENT_WORD_CHARACTER_INDEX > 0) {
        // The index names the next free cell, so it steps back before the blank is written.
        --CURRENT_WORD_CHARACTER_INDEX;
        cursor_cell() = ' ';
    }
}

static void process_enter() {
    if (CURRENT_WORD_CHARACTER_INDEX == 5) {
        handle_word_submitted();
    }
}

static void process_upper_char(unsigned char letter) {
    cursor_cell() = letter;
    ++CURRENT_WORD_CHARACTER_INDEX;
}

// The rules are tried in order; the first that matches decides.
void process_input_char(uint64_t key) {
    const unsigned char byte = static_cast<unsigned char>(key);
    if (byte == KEY_ESC) {
        sys_exit(nullptr);
    }
    if (GAMESTATE >= 2) {
        handle_input_paused_state();
    } else if (is_backspace(byte)) {
        process_backspace();
    } else if (byte == KEY_ENTER) {
        process_enter();
    } else if (CURRENT_WORD_CHARACTER_INDEX == 5) {
        // Tested after backspace and Enter, which a full row must still accept.
        return;
    } else if (byte >= 'A' && byte <= 'Z') {
        process_upper_char(byte);
    } else if (byte >= 'a' && byte <= 'z') {
        process_upper_char(byte - LETTER_CASE_OFFSET);
    }
}

} // namespace fiveword
