#include "screen_manager.hpp"

#include "fiveword.hpp"
#include "keyboard.hpp"
#include "print_buff.hpp"
#include "state_manager.hpp"
#include "syscalls.hpp"

namespace fiveword {

// The board starts as the reset leaves it, fixed at compile time.
alignas(8) constinit std::array<unsigned char, 48> TABLE_CHARACTERS = filled<48>(' ');
alignas(8) constinit std::array<unsigned char, 48> TABLE_COLORS = filled<48>(COLOR_GREY);
std::uint64_t CURRENT_WORD_INDEX = 0;
std::uint64_t CURRENT_WORD_CHARACTER_INDEX = 0;

// Templates whose two-digit fields are overwritten before every use.
char SM_MOVE_CURSOR[] = "\x1b[00;00H";
char SM_SET_BG_COLOR[] = "\x1b[48;5;00m";

static_assert(sizeof SM_MOVE_CURSOR - 1 == 8 && sizeof SM_SET_BG_COLOR - 1 == 10);

// Offsets of the fields, counting the ESC as offset 0.
static constexpr int MOVE_ROW_FIELD = 2;
static constexpr int MOVE_COLUMN_FIELD = 5;
static constexpr int COLOR_FIELD = 7;

// ---------------------------------------------------------------------------------------
// Primitives

// Two decimal digits, tens in the low byte and units in the high byte, so that the
// value stored little-endian reads in order.
std::uint16_t itoa100(std::uint64_t number) {
    const unsigned byte = number & 0xFF;
    return static_cast<std::uint16_t>((48 + byte / 10) | (48 + byte % 10) << 8);
}

static void put_field(char* field, std::uint64_t number) {
    const std::uint16_t digits = itoa100(number);
    __builtin_memcpy(field, &digits, sizeof digits);
}

void screen_manager_move_cursor(std::uint64_t row, std::uint64_t column) {
    put_field(SM_MOVE_CURSOR + MOVE_ROW_FIELD, row);
    put_field(SM_MOVE_CURSOR + MOVE_COLUMN_FIELD, column);
    print_buff_bytes(SM_MOVE_CURSOR, sizeof SM_MOVE_CURSOR - 1);
}

void screen_manager_set_bg_color(std::uint64_t color) {
    put_field(SM_SET_BG_COLOR + COLOR_FIELD, color);
    print_buff_bytes(SM_SET_BG_COLOR, sizeof SM_SET_BG_COLOR - 1);
}

// A zero byte shows nothing: it is stored, but the index does not move past it.
void screen_manager_output_char(std::uint64_t character) {
    const char text = static_cast<char>(character);
    print_buff_bytes(&text, 1);
    PRINT_BUFFER_INDEX -= text == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------
// Board and frame

// From the bottom-right cell to the top-left one.
void show_grid() {
    for (std::uint64_t y = 6; y-- > 0;) {
        for (std::uint64_t x = 5; x-- > 0;) {
            screen_manager_move_cursor(y + GRID_OFFSET_Y, x + GRID_OFFSET_X);
            screen_manager_set_bg_color(TABLE_COLORS[8 * y + x]);
            screen_manager_output_char(TABLE_CHARACTERS[8 * y + x]);
        }
    }
    flush_buff();
}

// Every piece of the frame is one character of three bytes.
static_assert(sizeof HORIZONTAL_BORDER == 4 && sizeof VERTICAL_BORDER == 4 &&
              sizeof CORNER_BORDER[0] == 4);

static void draw_border_piece(std::uint64_t row, std::uint64_t column, const char* piece) {
    screen_manager_move_cursor(row, column);
    print_buff_bytes(piece, 3);
}

void draw_grid_border() {
    screen_manager_set_bg_color(COLOR_BLACK);
    for (std::uint64_t n = 6; n-- > 0;) {
        draw_border_piece(n + GRID_OFFSET_Y, GRID_OFFSET_X - 1, VERTICAL_BORDER);
    }
    for (std::uint64_t n = 6; n-- > 0;) {
        draw_border_piece(n + GRID_OFFSET_Y, GRID_OFFSET_X + 5, VERTICAL_BORDER);
    }
    for (std::uint64_t n = 5; n-- > 0;) {
        draw_border_piece(GRID_OFFSET_Y + 6, n + GRID_OFFSET_X, HORIZONTAL_BORDER);
    }
    for (std::uint64_t n = 5; n-- > 0;) {
        draw_border_piece(GRID_OFFSET_Y - 1, n + GRID_OFFSET_X, HORIZONTAL_BORDER);
    }
    draw_border_piece(GRID_OFFSET_Y - 1, GRID_OFFSET_X - 1, CORNER_BORDER[0]);
    draw_border_piece(GRID_OFFSET_Y - 1, GRID_OFFSET_X + 5, CORNER_BORDER[1]);
    draw_border_piece(GRID_OFFSET_Y + 6, GRID_OFFSET_X + 5, CORNER_BORDER[2]);
    draw_border_piece(GRID_OFFSET_Y + 6, GRID_OFFSET_X - 1, CORNER_BORDER[3]);
    flush_buff();
}

// ---------------------------------------------------------------------------------------
// Screens

static void show_board() {
    sys_print(CLEAR_SCREEN_STRING);
    show_grid();
    draw_grid_border();
}

void show_game_screen() {
    show_board();
    draw_keyboard();
}

void show_won_screen() {
    show_board();
    screen_manager_move_cursor(KEYBOARD_OFFSET_Y, KEYBOARD_OFFSET_X);
    print_buff(WON_MESSAGE);
    flush_buff();
}

void show_gameover_screen() {
    show_board();
    screen_manager_move_cursor(KEYBOARD_OFFSET_Y, KEYBOARD_OFFSET_X);
    print_buff(GAMEOVER_MESSAGE1);
    char target[sizeof TARGET_WORD + 1] = {};
    __builtin_memcpy(target, &TARGET_WORD, sizeof TARGET_WORD);
    print_buff(target);
    print_buff(GAMEOVER_MESSAGE2);
    flush_buff();
}

} // namespace fiveword
