/*
 * Runs one game from reset to win or loss through GAMESTATE: 0 after a reset, 1 while playing, 2
 * won, 3 lost. A submitted row is looked up first, and an unknown word only flashes. A known word
 * is compared with the target, coloured, and recorded through update_stats when it ends the game.
 * The colouring works on the row at CURRENT_WORD_INDEX, so that index moves on last.
 */
#include "state_manager.hpp"

#include "fiveword.hpp"
#include "keyboard.hpp"
#include "screen_manager.hpp"
#include "stats_manager.hpp"
#include "syscalls.hpp"
#include "word_manager.hpp"

namespace fiveword {

uint64_t TARGET_WORD = 0;
unsigned char TARGET_CHAR_TABLE[128]{};

// ---------------------------------------------------------------------------------------
// Reset

void reset_gamestate() {
    TARGET_WORD = 0;
    GAMESTATE = 0;
    // Lengths are in 8-byte words: 16 cover the 128 entries.
    sys_fill_memory(TARGET_CHAR_TABLE, 16, 0);
    CURRENT_WORD_INDEX = 0;
    CURRENT_WORD_CHARACTER_INDEX = 0;
    sys_fill_memory(TABLE_CHARACTERS, 6, repeat_byte(' '));
    sys_fill_memory(TABLE_COLORS, 6, repeat_byte(COLOR_GREY));
    sys_fill_memory(KEYBOARD_CHARACTER_COLORS, 16, repeat_byte(COLOR_GREY));
}

// ---------------------------------------------------------------------------------------
// Colouring an accepted row

static unsigned char target_letter(uint64_t column) {
    return static_cast<unsigned char>(TARGET_WORD >> (8 * column));
}

void start_playing() {
    GAMESTATE = 1;
    TARGET_WORD = get_random_word();
}

// With target APPLE and guess PAPER, R turns black on the keyboard, the third letter P green, and
// the first P, A and E yellow.
void update_colors() {
    unsigned char* const cells = TABLE_CHARACTERS + 8 * CURRENT_WORD_INDEX;
    unsigned char* const colors = TABLE_COLORS + 8 * CURRENT_WORD_INDEX;
    unsigned char* const count = TARGET_CHAR_TABLE;
    unsigned char* const key = KEYBOARD_CHARACTER_COLORS;

    sys_fill_memory(count, 16, 0);
    for (uint64_t i = 0; i < 5; ++i) {
        ++count[target_letter(i)];
    }
    // Must run before counts are used up, when zero still means the letter is absent from the
    // target.
    for (uint64_t i = 0; i < 5; ++i) {
        if (count[cells[i]] == 0) {
            key[cells[i]] = COLOR_BLACK;
        }
    }
    // Exact matches claim their letters before any yellow can.
    for (uint64_t i = 0; i < 5; ++i) {
        if (cells[i] == target_letter(i)) {
            --count[cells[i]];
            colors[i] = COLOR_GREEN;
            key[cells[i]] = COLOR_GREEN;
        }
    }
    for (uint64_t i = 0; i < 5; ++i) {
        if (count[cells[i]] != 0 && colors[i] != COLOR_GREEN) {
            --count[cells[i]];
            colors[i] = COLOR_YELLOW;
            // A key already green is never lowered to yellow.
            if (key[cells[i]] != COLOR_GREEN) {
                key[cells[i]] = COLOR_YELLOW;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Judging a submitted row

static void fill_row_colors(unsigned char color) {
    sys_fill_memory(TABLE_COLORS + 8 * CURRENT_WORD_INDEX, 1, repeat_byte(color));
}

// Red for a moment, then grey again; nothing else changes.
static void handle_word_submitted_nonexistent() {
    fill_row_colors(COLOR_RED);
    show_game_screen();
    sys_sleep(REJECTED_ROW_PAUSE_NANOSECONDS);
    fill_row_colors(COLOR_GREY);
    show_game_screen();
}

void handle_word_submitted() {
    const uint64_t row = CURRENT_WORD_INDEX;
    const uint64_t slot = load_slot(TABLE_CHARACTERS + 8 * row);
    if (word_exists(slot) == 0) {
        handle_word_submitted_nonexistent();
        return;
    }
    // The row's three spare bytes hold spaces from the reset, the target's are zero, so they are
    // masked off.
    if ((slot & WORD5BYTEMASK) == TARGET_WORD) {
        update_stats(row + 1);
        fill_row_colors(COLOR_GREEN);
        GAMESTATE = 2;
    } else if (row == 5) {
        // Outcomes 1 to 6 are the winning row, 7 a loss.
        update_stats(7);
        update_colors();
        GAMESTATE = 3;
    } else {
        update_colors();
    }
    CURRENT_WORD_INDEX = row + 1;
    CURRENT_WORD_CHARACTER_INDEX = 0;
}

} // namespace fiveword
