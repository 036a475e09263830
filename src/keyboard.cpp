#include "keyboard.hpp"

#include "fiveword.hpp"
#include "print_buff.hpp"
#include "screen_manager.hpp"

namespace fiveword {

// The three keyboard rows as typed, each key one column right of the one before it; the
// second row starts in the column of the first, the third one column further right.
static constexpr const char* KEY_ROWS[3] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
static constexpr std::uint8_t KEY_ROW_START[3] = {1, 1, 2};

// Each letter's place, A to Z, from the rows it stands in.
static constexpr std::array<KeyLocation, 26> key_locations() {
    std::array<KeyLocation, 26> locations{};
    for (std::uint8_t row = 0; row < 3; ++row) {
        for (std::uint8_t i = 0; KEY_ROWS[row][i] != 0; ++i) {
            const auto column = static_cast<std::uint8_t>(KEY_ROW_START[row] + i);
            locations[KEY_ROWS[row][i] - 'A'] = {column, static_cast<std::uint8_t>(row + 1)};
        }
    }
    return locations;
}

constexpr std::array<KeyLocation, 26> KEYBOARD_CHARACTER_LOCATIONS = key_locations();

static constexpr bool every_letter_placed() {
    for (const KeyLocation key : KEYBOARD_CHARACTER_LOCATIONS) {
        if (key.y == 0) {
            return false;
        }
    }
    return true;
}

static_assert(every_letter_placed(), "the rows hold every letter");

constinit std::array<unsigned char, 128> KEYBOARD_CHARACTER_COLORS = filled<128>(COLOR_GREY);

// The keys' starts, one per letter, A to Z, at their places in the layout table.
static constexpr std::array<CellStart, 26> key_starts() {
    std::array<CellStart, 26> starts{};
    for (int i = 0; i < 26; ++i) {
        const KeyLocation key = KEYBOARD_CHARACTER_LOCATIONS[i];
        starts[i] = cell_start(key.y + KEYBOARD_OFFSET_Y, key.x + KEYBOARD_OFFSET_X);
    }
    return starts;
}

static constexpr std::array<CellStart, 26> KEY_STARTS = key_starts();
static constexpr std::uint64_t KEYS_BYTES = 26 * CELL_BYTES;

static_assert(begins_with(KEY_STARTS['Q' - 'A'].bytes, "\x1b[11;03H") &&
                  begins_with(KEY_STARTS['P' - 'A'].bytes, "\x1b[11;12H") &&
                  begins_with(KEY_STARTS['A' - 'A'].bytes, "\x1b[12;03H") &&
                  begins_with(KEY_STARTS['Z' - 'A'].bytes, "\x1b[13;04H") &&
                  begins_with(KEY_STARTS['M' - 'A'].bytes, "\x1b[13;10H"),
              "the keys at their terminal places");

// From Z down to A, then back to the frame's colour.
void draw_keyboard() {
    char* const out = print_buff_room(KEYS_BYTES);
    std::uint64_t length = 0;
    for (int i = 25; i >= 0; --i) {
        length +=
            put_cell(out + length, KEY_STARTS[i], KEYBOARD_CHARACTER_COLORS['A' + i], 'A' + i);
    }
    PRINT_BUFFER_INDEX += length;
    screen_manager_set_bg_color(COLOR_BLACK);
    flush_buff();
}

} // namespace fiveword
