// The output buffer through which all drawing passes: texts are appended and leave in
// one write per screen component.
#pragma once

#include <array>
#include <cstdint>

namespace fiveword {

inline constexpr std::uint64_t PRINT_BUFFER_SIZE = 8192;

// Bytes before the index hold the texts appended since the last flush; every byte from
// the index on is zero.
alignas(8) extern std::array<char, PRINT_BUFFER_SIZE> PRINT_BUFFER;
extern std::uint64_t PRINT_BUFFER_INDEX;

void print_buff(const char* text);
void flush_buff();

} // namespace fiveword
