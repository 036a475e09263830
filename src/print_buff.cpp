#include "print_buff.hpp"

#include "syscalls.hpp"

namespace fiveword {

alignas(8) std::array<char, PRINT_BUFFER_SIZE> PRINT_BUFFER{};
std::uint64_t PRINT_BUFFER_INDEX = 0;

// A text that would leave no room for the zero byte after it goes out after what is
// already buffered, rather than past the end of the buffer.
void print_buff(const char* text) {
    const std::uint64_t length = strlen(text);
    if (PRINT_BUFFER_INDEX + length >= PRINT_BUFFER_SIZE) {
        flush_buff();
        if (length >= PRINT_BUFFER_SIZE) {
            sys_print(text);
            return;
        }
    }
    __builtin_memcpy(PRINT_BUFFER.data() + PRINT_BUFFER_INDEX, text, length);
    PRINT_BUFFER_INDEX += length;
}

void flush_buff() {
    sys_print(PRINT_BUFFER.data());
    sys_fill_memory(PRINT_BUFFER.data(), PRINT_BUFFER_SIZE / 8, 0);
    PRINT_BUFFER_INDEX = 0;
}

} // namespace fiveword
