// The target, the letter counts, the game reset and the judgement of a submitted row.
#pragma once

#include <stdint.h>

namespace fiveword {

// Five upper-case letters in the low-order bytes, the high-order bytes zero; 0 while no
// game runs.
extern uint64_t TARGET_WORD;

// Per-letter counts of the target while a row is judged, indexed by character code.
extern unsigned char TARGET_CHAR_TABLE[128];

// The pause of the rejected-row flash.
inline constexpr uint64_t REJECTED_ROW_PAUSE_NANOSECONDS = 130000000;

void reset_gamestate();
// The playing phase, with a new target drawn.
void start_playing();
void handle_word_submitted();
void update_colors();

} // namespace fiveword
