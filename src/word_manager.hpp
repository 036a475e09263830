// The two built-in word lists as slots, the first-letter index over the allowed list,
// drawing a target and looking a row up.
#pragma once

#include "word_counts.hpp"

#include <stdint.h>

namespace fiveword {

// The allowed list, in ascending order, and one past its last slot.
extern const uint64_t WORDLIST[ALLOWED_WORD_COUNT];
extern const uint64_t* const WORDS_END;

// Entry i: position of the first slot of the bucket of letter 'a' + i; entry 26: the end
// of the allowed list.
extern const uint32_t WORD_JUMPTABLE[27];

// Positions of the first slot of each bucket.
extern const uint32_t WORDLIST_A, WORDLIST_B, WORDLIST_C, WORDLIST_D, WORDLIST_E, WORDLIST_F,
    WORDLIST_G, WORDLIST_H, WORDLIST_I, WORDLIST_J, WORDLIST_K, WORDLIST_L, WORDLIST_M, WORDLIST_N,
    WORDLIST_O, WORDLIST_P, WORDLIST_Q, WORDLIST_R, WORDLIST_S, WORDLIST_T, WORDLIST_U, WORDLIST_V,
    WORDLIST_W, WORDLIST_X, WORDLIST_Y, WORDLIST_Z;

// The answer list.
extern const uint64_t WORDLIST2[NUMBER_OF_WORDS];

uint64_t random_quadword(uint64_t bound);
uint64_t answer_word(uint64_t position);
uint64_t get_random_word();
uint64_t word_exists(uint64_t row_slot);

} // namespace fiveword
