// Program-wide data and the packed-word helpers shared by every module.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace fiveword {

// The game phase: 0 no game, 1 playing, 2 won, 3 gameover.
extern int64_t GAMESTATE;

// Keeps the five letter bytes of a packed word and clears bytes 5 to 7.
inline constexpr uint64_t WORD5BYTEMASK = 0xFFFFFFFFFF;

// Between a lower-case letter and its upper-case one.
inline constexpr unsigned LETTER_CASE_OFFSET = 'a' - 'A';

// Added to a packed word, turns five upper-case letters into lower case.
inline constexpr uint64_t CASE_OFFSET = LETTER_CASE_OFFSET * 0x0101010101ULL;

// One byte value repeated in all eight bytes of a fill value.
constexpr uint64_t repeat_byte(unsigned char byte) {
    return 0x0101010101010101ULL * byte;
}

// The eight equal bytes of one slot of a byte table, for static initial values: a table
// of n slots lists n of them.
#define FIVEWORD_SLOT_OF(byte) byte, byte, byte, byte, byte, byte, byte, byte

// A table made by a constexpr function, which cannot return a plain array.
template <typename T, size_t N> struct Table { T at[N]; };

// The number of elements of an array.
template <typename T, size_t N> constexpr size_t count_of(const T (&)[N]) {
    return N;
}

// Colour codes: indices into the terminal's 256-colour palette, used as backgrounds.
inline constexpr unsigned char COLOR_BLACK = 0;
inline constexpr unsigned char COLOR_RED = 1;
inline constexpr unsigned char COLOR_GREEN = 2;
inline constexpr unsigned char COLOR_YELLOW = 3;
inline constexpr unsigned char COLOR_GREY = 8;

// The packed words, the two-digit fields and the record's counters keep their lowest byte
// first in memory, whatever the processor's own order: a value goes through these on its
// way between a register and memory, unchanged where the processor's order is the same.
inline constexpr bool HOST_IS_LITTLE_ENDIAN = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
static_assert(HOST_IS_LITTLE_ENDIAN || __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__,
              "bytes are kept in one of the two usual orders");

constexpr uint64_t little_endian64(uint64_t value) {
    return HOST_IS_LITTLE_ENDIAN ? value : __builtin_bswap64(value);
}

constexpr uint32_t little_endian32(uint32_t value) {
    return HOST_IS_LITTLE_ENDIAN ? value : __builtin_bswap32(value);
}

// Reads an 8-byte slot of a byte table as one little-endian 64-bit value.
inline uint64_t load_slot(const unsigned char* slot) {
    uint64_t value;
    __builtin_memcpy(&value, slot, sizeof value);
    return little_endian64(value);
}

// Stores a 64-bit value as the eight bytes of a slot, lowest byte first.
inline void store_slot(void* slot, uint64_t value) {
    const uint64_t bytes = little_endian64(value);
    __builtin_memcpy(slot, &bytes, sizeof bytes);
}

} // namespace fiveword
