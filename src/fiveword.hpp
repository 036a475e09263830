// Program-wide data and the packed-word helpers shared by every module.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace fiveword {

// The game phase: 0 no game, 1 playing, 2 won, 3 gameover.
extern std::int64_t GAMESTATE;

// Keeps the five letter bytes of a packed word and clears bytes 5 to 7.
inline constexpr std::uint64_t WORD5BYTEMASK = 0xFFFFFFFFFF;

// Added to a packed word, turns five upper-case letters into lower case.
inline constexpr std::uint64_t CASE_OFFSET = 0x2020202020;

// One byte value repeated in all eight bytes of a fill value.
constexpr std::uint64_t repeat_byte(unsigned char byte) {
    return 0x0101010101010101ULL * byte;
}

// A table of n bytes, all equal to the given value, for static initial values.
template <std::size_t N> constexpr std::array<unsigned char, N> filled(unsigned char byte) {
    std::array<unsigned char, N> table{};
    table.fill(byte);
    return table;
}

// Colour codes: indices into the terminal's 256-colour palette, used as backgrounds.
inline constexpr unsigned char COLOR_BLACK = 0;
inline constexpr unsigned char COLOR_RED = 1;
inline constexpr unsigned char COLOR_GREEN = 2;
inline constexpr unsigned char COLOR_YELLOW = 3;
inline constexpr unsigned char COLOR_GREY = 8;

// Reads an 8-byte slot of a byte table as one little-endian 64-bit value.
inline std::uint64_t load_slot(const unsigned char* slot) {
    std::uint64_t value;
    __builtin_memcpy(&value, slot, sizeof value);
    return value;
}

} // namespace fiveword
