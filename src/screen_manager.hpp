// Drawing primitives with their two-digit fields, the board with its frame, and the
// three game screens; the board and cursor data.
#pragma once

#include "fiveword.hpp"

#include <stdint.h>

namespace fiveword {

// ---------------------------------------------------------------------------------------
// Board and cursor

// Six row slots of 8 bytes; cell (row, column) is byte 8 * row + column.
alignas(8) extern unsigned char TABLE_CHARACTERS[48];
alignas(8) extern unsigned char TABLE_COLORS[48];
extern uint64_t CURRENT_WORD_INDEX;
extern uint64_t CURRENT_WORD_CHARACTER_INDEX;

// ---------------------------------------------------------------------------------------
// Layout

inline constexpr uint64_t GRID_OFFSET_Y = 2;
inline constexpr uint64_t GRID_OFFSET_X = 5;
inline constexpr uint64_t KEYBOARD_OFFSET_Y = 10;
inline constexpr uint64_t KEYBOARD_OFFSET_X = 2;

// ---------------------------------------------------------------------------------------
// Texts

// The escape-sequence templates as they start, and the offsets of their two-digit fields,
// counting the ESC as offset 0. The primitives patch the mutable copies in place; the
// pieces composed at compile time write the same fields into copies of their own. Each
// text is one literal, named by a macro: a plain array is initialised from a literal only.
#define FIVEWORD_MOVE_CURSOR_TEXT "\x1b[00;00H"
#define FIVEWORD_SET_BG_COLOR_TEXT "\x1b[48;5;00m"
inline constexpr char MOVE_CURSOR_TEXT[] = FIVEWORD_MOVE_CURSOR_TEXT;
inline constexpr char SET_BG_COLOR_TEXT[] = FIVEWORD_SET_BG_COLOR_TEXT;
inline constexpr int MOVE_ROW_FIELD = 2;
inline constexpr int MOVE_COLUMN_FIELD = 5;
inline constexpr int COLOR_FIELD = 7;
inline constexpr uint64_t MOVE_CURSOR_BYTES = sizeof MOVE_CURSOR_TEXT - 1;
inline constexpr uint64_t SET_BG_COLOR_BYTES = sizeof SET_BG_COLOR_TEXT - 1;
static_assert(MOVE_CURSOR_BYTES == 8 && SET_BG_COLOR_BYTES == 10);

extern char SM_MOVE_CURSOR[sizeof MOVE_CURSOR_TEXT];
extern char SM_SET_BG_COLOR[sizeof SET_BG_COLOR_TEXT];

inline constexpr char HORIZONTAL_BORDER[] = "═";
inline constexpr char VERTICAL_BORDER[] = "║";
// Top left, top right, bottom right, bottom left.
inline constexpr char CORNER_BORDER[4][4] = {"╔", "╗", "╝", "╚"};
inline constexpr char CLEAR_SCREEN_STRING[] = "\x1b[2J";
inline constexpr char WON_MESSAGE[] =
    "\x1b[6mYou guessed it!\x1b[25m\n Press ESC to leave, or any key to play again.";
inline constexpr char GAMEOVER_MESSAGE1[] = "Too bad! The word was ";
inline constexpr char GAMEOVER_MESSAGE2[] = ".\n Press ESC to leave, or any key to play again.";

// ---------------------------------------------------------------------------------------
// Operations

// Two decimal digits, tens in the low byte and units in the high byte, so that the
// value stored little-endian reads in order.
constexpr uint16_t itoa100(uint64_t number) {
    const unsigned byte = number & 0xFF;
    return static_cast<uint16_t>(('0' + byte / 10) | ('0' + byte % 10) << 8);
}

// Writes the two digits of a number into a template's field.
constexpr void put_field(char* field, uint64_t number) {
    const uint16_t digits = itoa100(number);
    field[0] = static_cast<char>(digits & 0xFF);
    field[1] = static_cast<char>(digits >> 8);
}

constexpr void put_cursor_fields(char* move, uint64_t row, uint64_t column) {
    put_field(move + MOVE_ROW_FIELD, row);
    put_field(move + MOVE_COLUMN_FIELD, column);
}

void screen_manager_move_cursor(uint64_t row, uint64_t column);
void screen_manager_set_bg_color(uint64_t color);
void screen_manager_output_char(uint64_t character);

// ---------------------------------------------------------------------------------------
// Texts composed at compile time

// A text made of what the primitives would append, for the pieces that never change.
template <uint64_t N> struct ComposedText {
    char bytes[N]{};
    uint64_t length = 0;

    constexpr void append(const char* text, uint64_t count) {
        for (uint64_t i = 0; i < count; ++i) {
            bytes[length++] = text[i];
        }
    }
    constexpr void move_cursor(uint64_t row, uint64_t column) {
        append(MOVE_CURSOR_TEXT, MOVE_CURSOR_BYTES);
        put_cursor_fields(bytes + length - MOVE_CURSOR_BYTES, row, column);
    }
    constexpr void set_bg_color(uint64_t color) {
        append(SET_BG_COLOR_TEXT, SET_BG_COLOR_BYTES);
        put_field(bytes + length - SET_BG_COLOR_BYTES + COLOR_FIELD, color);
    }
};

// Whether bytes begin with the whole of a zero-terminated text, for checks at compile time.
constexpr bool begins_with(const char* bytes, const char* text) {
    for (; *text != 0; ++bytes, ++text) {
        if (*bytes != *text) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Cells and keys

// The start of a board cell or a key as its cursor move and colour sequence write it: the
// move, then the colour sequence up to its field; 15 bytes, kept in 16, whose last one a
// table may use for its own mark (put_cell writes over it).
struct alignas(16) CellStart {
    char bytes[16];
};
inline constexpr uint64_t CELL_START_BYTES = MOVE_CURSOR_BYTES + COLOR_FIELD;
inline constexpr uint64_t CELL_BYTES = MOVE_CURSOR_BYTES + SET_BG_COLOR_BYTES + 1;
static_assert(CELL_START_BYTES == 15 && CELL_BYTES == 19);
static_assert(COLOR_FIELD + 3 == SET_BG_COLOR_BYTES, "one byte ends the colour after its field");

constexpr CellStart cell_start(uint64_t row, uint64_t column) {
    ComposedText<sizeof(CellStart)> text;
    text.move_cursor(row, column);
    text.append(SET_BG_COLOR_TEXT, COLOR_FIELD);
    CellStart start{};
    for (uint64_t i = 0; i < text.length; ++i) {
        start.bytes[i] = text.bytes[i];
    }
    return start;
}

static_assert(begins_with(cell_start(13, 12).bytes, "\x1b[13;12H\x1b[48;5;"));
static_assert(begins_with(cell_start(2, 5).bytes, "\x1b[02;05H\x1b[48;5;"));

// The byte that ends the colour sequence, just after its field.
inline constexpr uint32_t COLOR_END =
    static_cast<unsigned char>(SET_BG_COLOR_TEXT[COLOR_FIELD + 2]);

// Stores at out what the cursor move, the colour and the character of one cell append:
// the start, then the colour's field (its two digits as the field takes them), the end of
// the colour sequence and the character in one store; 19 bytes, or 18 for a zero
// character, whose zero byte then lies just past the text. Returns the count of text bytes.
inline uint64_t put_cell(char* out, const CellStart& start, uint64_t color, uint64_t character) {
    const uint32_t end = little_endian32(itoa100(color) | COLOR_END << 16 |
                                         static_cast<uint32_t>(character & 0xFF) << 24);
    __builtin_memcpy(out, start.bytes, sizeof start.bytes);
    __builtin_memcpy(out + CELL_START_BYTES, &end, sizeof end);
    return (character & 0xFF) != 0 ? CELL_BYTES : CELL_BYTES - 1;
}

// ---------------------------------------------------------------------------------------
// Screens

void show_grid();
void draw_grid_border();
void show_game_screen();
void show_won_screen();
void show_gameover_screen();

} // namespace fiveword
