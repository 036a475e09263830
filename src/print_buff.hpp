// The output buffer through which all drawing passes: texts are appended and leave in
// one write per screen component.
#pragma once

#include <stdint.h>

namespace fiveword {

inline constexpr uint64_t PRINT_BUFFER_SIZE = 8192;

// Bytes before the index hold the texts appended since the last flush; every byte from
// the index on is zero.
alignas(8) extern char PRINT_BUFFER[PRINT_BUFFER_SIZE];
extern uint64_t PRINT_BUFFER_INDEX;

void print_buff(const char* text);
void flush_buff();

// A text too long for the room left: it goes out after what is already buffered.
void print_buff_overflow(const char* text, uint64_t length);

// Appends length bytes; with a constant length the copy is a few moves.
inline void print_buff_bytes(const char* text, uint64_t length) {
    if (PRINT_BUFFER_INDEX + length >= PRINT_BUFFER_SIZE) {
        print_buff_overflow(text, length);
        return;
    }
    __builtin_memcpy(PRINT_BUFFER + PRINT_BUFFER_INDEX, text, length);
    PRINT_BUFFER_INDEX += length;
}

// Where up to length bytes may be stored directly, length below the buffer's size: what
// is buffered goes out first when they would leave no room for the zero byte after them.
// The one who stores them adds their count to the index.
inline char* print_buff_room(uint64_t length) {
    if (PRINT_BUFFER_INDEX + length >= PRINT_BUFFER_SIZE) {
        flush_buff();
    }
    return PRINT_BUFFER + PRINT_BUFFER_INDEX;
}

} // namespace fiveword
