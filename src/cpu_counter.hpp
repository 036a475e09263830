// The processor's own counter: the game's only source of randomness.
#pragma once

#include <stdint.h>

namespace fiveword {

// A count that keeps running, read without entering the kernel: the processor's counter
// where user space may read it, otherwise the monotonic clock in nanoseconds.
uint64_t read_cpu_counter();

} // namespace fiveword
