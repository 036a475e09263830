// Key handling: one byte from the keyboard becomes a change of the game state.
#pragma once

#include <stdint.h>

namespace fiveword {

inline constexpr uint64_t KEY_ESC = 27;
inline constexpr uint64_t KEY_ENTER = 10;
inline constexpr uint64_t KEY_DEL = 127;

void process_input_char(uint64_t key);

} // namespace fiveword
