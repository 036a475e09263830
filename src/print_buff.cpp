#include "print_buff.hpp"

#include "syscalls.hpp"
#include "terminal.hpp"

namespace fiveword {

alignas(8) char PRINT_BUFFER[PRINT_BUFFER_SIZE]{};
uint64_t PRINT_BUFFER_INDEX = 0;

// A text that would leave no room for the zero byte after it goes out after what is
// already buffered, rather than past the end of the buffer.
void print_buff_overflow(const char* text, uint64_t length) {
    flush_buff();
    if (length >= PRINT_BUFFER_SIZE) {
        sys_print_bytes(text, length);
        return;
    }
    __builtin_memcpy(PRINT_BUFFER, text, length);
    PRINT_BUFFER_INDEX = length;
}

void print_buff(const char* text) {
    print_buff_bytes(text, strlen(text));
}

// The text before the index is the whole content of the buffer; afterwards the whole
// buffer is zero again. Every byte from the index on is zero already, so clearing the
// words that the text reached leaves all 8,192 bytes zero.
void flush_buff() {
    sys_print_bytes(PRINT_BUFFER, PRINT_BUFFER_INDEX);
    sys_fill_memory(PRINT_BUFFER, (PRINT_BUFFER_INDEX + 7) / 8, 0);
    PRINT_BUFFER_INDEX = 0;
}

} // namespace fiveword
