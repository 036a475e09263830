// The on-screen keyboard: its layout, the colour of every key, and its drawing.
#pragma once

#include <array>
#include <cstdint>

namespace fiveword {

// A key's column within the keyboard (first byte) and its keyboard row (second byte).
struct KeyLocation {
    std::uint8_t x;
    std::uint8_t y;
};

// One entry per letter, A to Z.
extern const std::array<KeyLocation, 26> KEYBOARD_CHARACTER_LOCATIONS;

// The colour code of every key, indexed by character code.
extern std::array<unsigned char, 128> KEYBOARD_CHARACTER_COLORS;

void draw_keyboard();

} // namespace fiveword
