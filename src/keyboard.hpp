// The on-screen keyboard: its layout, the colour of every key, and its drawing.
#pragma once

#include <stdint.h>

namespace fiveword {

// A key's column within the keyboard (first byte) and its keyboard row (second byte).
struct KeyLocation {
    uint8_t x;
    uint8_t y;
};

// One entry per letter, A to Z.
extern const KeyLocation KEYBOARD_CHARACTER_LOCATIONS[26];

// The colour code of every key, indexed by character code.
extern unsigned char KEYBOARD_CHARACTER_COLORS[128];

void draw_keyboard();

} // namespace fiveword
