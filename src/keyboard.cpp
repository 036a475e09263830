#include "keyboard.hpp"

#include "fiveword.hpp"
#include "print_buff.hpp"
#include "screen_manager.hpp"

namespace fiveword {

// The three keyboard rows as typed, each key one column right of the one before it; the
// second row starts in the column of the first, the third one column further right.
static constexpr const char* KEY_ROWS[3] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
static constexpr uint8_t KEY_ROW_START[3] = {1, 1, 2};

// A letter's place, from the row it stands in; row 0 when no row holds it.
static constexpr KeyLocation key_location(char letter) {
    for (uint8_t row = 0; row < 3; ++row) {
        for (uint8_t i = 0; KEY_ROWS[row][i] != 0; ++i) {
            if (KEY_ROWS[row][i] == letter) {
                const auto column = static_cast<uint8_t>(KEY_ROW_START[row] + i);
                return {column, static_cast<uint8_t>(row + 1)};
            }
        }
    }
    return {0, 0};
}

constexpr KeyLocation KEYBOARD_CHARACTER_LOCATIONS[26] = {
    key_location('A'), key_location('B'), key_location('C'), key_location('D'), key_location('E'),
    key_location('F'), key_location('G'), key_location('H'), key_location('I'), key_location('J'),
    key_location('K'), key_location('L'), key_location('M'), key_location('N'), key_location('O'),
    key_location('P'), key_location('Q'), key_location('R'), key_location('S'), key_location('T'),
    key_location('U'), key_location('V'), key_location('W'), key_location('X'), key_location('Y'),
    key_location('Z')};

static constexpr bool every_letter_placed() {
    for (const KeyLocation key : KEYBOARD_CHARACTER_LOCATIONS) {
        if (key.y == 0) {
            return false;
        }
    }
    return true;
}

static_assert(every_letter_placed(), "the rows hold every letter");

// Sixteen slots of grey.
constinit unsigned char KEYBOARD_CHARACTER_COLORS[128] = {
    FIVEWORD_SLOT_OF(COLOR_GREY), FIVEWORD_SLOT_OF(COLOR_GREY), FIVEWORD_SLOT_OF(COLOR_GREY),
    FIVEWORD_SLOT_OF(COLOR_GREY), FIVEWORD_SLOT_OF(COLOR_GREY), FIVEWORD_SLOT_OF(COLOR_GREY),
    FIVEWORD_SLOT_OF(COLOR_GREY), FIVEWORD_SLOT_OF(COLOR_GREY), FIVEWORD_SLOT_OF(COLOR_GREY),
    FIVEWORD_SLOT_OF(COLOR_GREY), FIVEWORD_SLOT_OF(COLOR_GREY), FIVEWORD_SLOT_OF(COLOR_GREY),
    FIVEWORD_SLOT_OF(COLOR_GREY), FIVEWORD_SLOT_OF(COLOR_GREY), FIVEWORD_SLOT_OF(COLOR_GREY),
    FIVEWORD_SLOT_OF(COLOR_GREY)};

// The keys' starts, one per letter, A to Z, at their places in the layout table.
static constexpr Table<CellStart, 26> key_starts() {
    Table<CellStart, 26> starts{};
    for (int i = 0; i < 26; ++i) {
        const KeyLocation key = KEYBOARD_CHARACTER_LOCATIONS[i];
        starts.at[i] = cell_start(key.y + KEYBOARD_OFFSET_Y, key.x + KEYBOARD_OFFSET_X);
    }
    return starts;
}

static constexpr Table<CellStart, 26> KEY_STARTS = key_starts();
static constexpr uint64_t KEYS_BYTES = 26 * CELL_BYTES;

static_assert(begins_with(KEY_STARTS.at['Q' - 'A'].bytes, "\x1b[11;03H") &&
                  begins_with(KEY_STARTS.at['P' - 'A'].bytes, "\x1b[11;12H") &&
                  begins_with(KEY_STARTS.at['A' - 'A'].bytes, "\x1b[12;03H") &&
                  begins_with(KEY_STARTS.at['Z' - 'A'].bytes, "\x1b[13;04H") &&
                  begins_with(KEY_STARTS.at['M' - 'A'].bytes, "\x1b[13;10H"),
              "the keys at their terminal places");

// From Z down to A, then back to the frame's colour.
void draw_keyboard() {
    char* const out = print_buff_room(KEYS_BYTES);
    uint64_t length = 0;
    for (int i = 25; i >= 0; --i) {
        length +=
            put_cell(out + length, KEY_STARTS.at[i], KEYBOARD_CHARACTER_COLORS['A' + i], 'A' + i);
    }
    PRINT_BUFFER_INDEX += length;
    screen_manager_set_bg_color(COLOR_BLACK);
    flush_buff();
}

} // namespace fiveword
