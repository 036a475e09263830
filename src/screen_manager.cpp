/*
 * Draws the board, its frame and the three game screens as terminal escape sequences. The cell
 * starts and the whole frame are composed at compile time; show_grid adds the current colours and
 * characters from the board tables. Pieces collect in the shared print buffer, and each screen
 * part ends with a flush. Order matters: the grid leaves its last cell's colour set, and the
 * frame, drawn next, turns the background black for what follows.
 */
#include "screen_manager.hpp"

#include "fiveword.hpp"
#include "keyboard.hpp"
#include "print_buff.hpp"
#include "state_manager.hpp"
#include "syscalls.hpp"

namespace fiveword {

// The board starts as the reset leaves it, fixed at compile time.
alignas(8) constinit unsigned char TABLE_CHARACTERS[48] = {
    FIVEWORD_SLOT_OF(' '), FIVEWORD_SLOT_OF(' '), FIVEWORD_SLOT_OF(' '),
    FIVEWORD_SLOT_OF(' '), FIVEWORD_SLOT_OF(' '), FIVEWORD_SLOT_OF(' ')};
alignas(8) constinit unsigned char TABLE_COLORS[48] = {
    FIVEWORD_SLOT_OF(COLOR_GREY), FIVEWORD_SLOT_OF(COLOR_GREY), FIVEWORD_SLOT_OF(COLOR_GREY),
    FIVEWORD_SLOT_OF(COLOR_GREY), FIVEWORD_SLOT_OF(COLOR_GREY), FIVEWORD_SLOT_OF(COLOR_GREY)};
uint64_t CURRENT_WORD_INDEX = 0;
// Runs from 0 to 5: the column of the next free cell, or 5 once the row is full.
uint64_t CURRENT_WORD_CHARACTER_INDEX = 0;

// Templates whose two-digit fields are overwritten before every use.
char SM_MOVE_CURSOR[sizeof MOVE_CURSOR_TEXT] = FIVEWORD_MOVE_CURSOR_TEXT;
char SM_SET_BG_COLOR[sizeof SET_BG_COLOR_TEXT] = FIVEWORD_SET_BG_COLOR_TEXT;

// ---------------------------------------------------------------------------------------
// Primitives

void screen_manager_move_cursor(uint64_t row, uint64_t column) {
    // Each field holds two digits: 7 becomes "07", but 100 would become ":0", so both numbers must
    // stay below 100.
    put_cursor_fields(SM_MOVE_CURSOR, row, column);
    print_buff_bytes(SM_MOVE_CURSOR, MOVE_CURSOR_BYTES);
}

void screen_manager_set_bg_color(uint64_t color) {
    put_field(SM_SET_BG_COLOR + COLOR_FIELD, color);
    print_buff_bytes(SM_SET_BG_COLOR, SET_BG_COLOR_BYTES);
}

// A zero byte shows nothing: it is stored, but the index does not move past it.
void screen_manager_output_char(uint64_t character) {
    const char text = static_cast<char>(character);
    print_buff_bytes(&text, 1);
    // The append has just raised the index by at least one, so this cannot wrap below zero; the
    // next text overwrites the zero byte.
    PRINT_BUFFER_INDEX -= text == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------
// Board and frame

// The cells' starts in drawing order, from the bottom-right cell to the top-left one, each
// with the place of its cell on the board in the byte after the start.
static constexpr Table<CellStart, 30> grid_cell_starts() {
    Table<CellStart, 30> starts{};
    int i = 0;
    for (uint64_t y = 6; y-- > 0;) {
        for (uint64_t x = 5; x-- > 0;) {
            starts.at[i] = cell_start(y + GRID_OFFSET_Y, x + GRID_OFFSET_X);
            // Entry 0 has y = 5 and x = 4: terminal row 7, column 9, and the mark 8 * 5 + 4 = 44.
            starts.at[i++].bytes[CELL_START_BYTES] = static_cast<char>(8 * y + x);
        }
    }
    return starts;
}

static constexpr Table<CellStart, 30> GRID_CELL_STARTS = grid_cell_starts();
static constexpr uint64_t GRID_BYTES = 30 * CELL_BYTES;

static_assert(begins_with(GRID_CELL_STARTS.at[0].bytes, "\x1b[07;09H\x1b[48;5;") &&
                  begins_with(GRID_CELL_STARTS.at[29].bytes, "\x1b[02;05H\x1b[48;5;"),
              "from the bottom-right cell to the top-left one");

// From the bottom-right cell to the top-left one.
void show_grid() {
    // put_cell writes 19 bytes even when it counts 18, so room is taken for 30 full cells, 570
    // bytes.
    char* const out = print_buff_room(GRID_BYTES);
    uint64_t length = 0;
    for (const CellStart& start : GRID_CELL_STARTS.at) {
        const unsigned char place = static_cast<unsigned char>(start.bytes[CELL_START_BYTES]);
        // put_cell overwrites the copied mark with the colour's first digit, so the mark never
        // reaches the terminal. After a cell counted as 18 bytes, the next one starts on its zero
        // byte and replaces it.
        length += put_cell(out + length, start, TABLE_COLORS[place], TABLE_CHARACTERS[place]);
    }
    PRINT_BUFFER_INDEX += length;
    flush_buff();
}

// Every piece of the frame is one character of three bytes.
static_assert(sizeof HORIZONTAL_BORDER == 4 && sizeof VERTICAL_BORDER == 4 &&
              sizeof CORNER_BORDER[0] == 4);

// Two sides of 6, two edges of 5 and 4 corners make 26 pieces of 8 + 3 bytes; the colour's 10
// bring the total to 296.
static constexpr uint64_t FRAME_BYTES = SET_BG_COLOR_BYTES + 26 * (MOVE_CURSOR_BYTES + 3);

// The frame never changes: composed once, as its colour, cursor moves and pieces append.
using FrameText = ComposedText<FRAME_BYTES>;

static constexpr void add_frame_piece(FrameText& frame, uint64_t row, uint64_t column,
                                      const char* piece) {
    frame.move_cursor(row, column);
    // Three bytes leave out the literal's closing zero, which would otherwise land inside the
    // frame.
    frame.append(piece, 3);
}

static constexpr FrameText frame_text() {
    FrameText frame;
    frame.set_bg_color(COLOR_BLACK);
    for (uint64_t n = 6; n-- > 0;) {
        add_frame_piece(frame, n + GRID_OFFSET_Y, GRID_OFFSET_X - 1, VERTICAL_BORDER);
    }
    for (uint64_t n = 6; n-- > 0;) {
        add_frame_piece(frame, n + GRID_OFFSET_Y, GRID_OFFSET_X + 5, VERTICAL_BORDER);
    }
    for (uint64_t n = 5; n-- > 0;) {
        add_frame_piece(frame, GRID_OFFSET_Y + 6, n + GRID_OFFSET_X, HORIZONTAL_BORDER);
    }
    for (uint64_t n = 5; n-- > 0;) {
        add_frame_piece(frame, GRID_OFFSET_Y - 1, n + GRID_OFFSET_X, HORIZONTAL_BORDER);
    }
    add_frame_piece(frame, GRID_OFFSET_Y - 1, GRID_OFFSET_X - 1, CORNER_BORDER[0]);
    add_frame_piece(frame, GRID_OFFSET_Y - 1, GRID_OFFSET_X + 5, CORNER_BORDER[1]);
    add_frame_piece(frame, GRID_OFFSET_Y + 6, GRID_OFFSET_X + 5, CORNER_BORDER[2]);
    add_frame_piece(frame, GRID_OFFSET_Y + 6, GRID_OFFSET_X - 1, CORNER_BORDER[3]);
    return frame;
}

static constexpr FrameText FRAME = frame_text();

// A piece too few would leave zero bytes at the end; one too many would index past the array,
// which constant evaluation rejects.
static_assert(FRAME.length == FRAME_BYTES, "the frame fills its text exactly");
static_assert(begins_with(FRAME.bytes, "\x1b[48;5;00m\x1b[07;04H║\x1b[06;04H║"),
              "colour 0, then the left side upwards");
static_assert(begins_with(FRAME.bytes + FRAME_BYTES - 44,
                          "\x1b[01;04H╔\x1b[01;10H╗\x1b[08;10H╝\x1b[08;04H╚"),
              "the corners last");

void draw_grid_border() {
    print_buff_bytes(FRAME.bytes, FRAME_BYTES);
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
    // The extra byte stays zero and ends the text for the strlen in print_buff; store_slot puts
    // the lowest byte, the first letter, first on either byte order.
    char target[sizeof TARGET_WORD + 1] = {};
    store_slot(target, TARGET_WORD);
    print_buff(target);
    print_buff(GAMEOVER_MESSAGE2);
    flush_buff();
}

} // namespace fiveword
