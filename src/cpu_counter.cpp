#include "cpu_counter.hpp"

#include <time.h>

namespace fiveword {

#if defined(__x86_64__) || defined(__i386__)

// The time-stamp counter.
uint64_t read_cpu_counter() {
    uint32_t low;
    uint32_t high;
    asm volatile("rdtsc" : "=a"(low), "=d"(high));
    return (static_cast<uint64_t>(high) << 32) + low;
}

#elif defined(__aarch64__)

// The virtual counter, which Linux lets user space read.
uint64_t read_cpu_counter() {
    uint64_t count;
    asm volatile("mrs %0, cntvct_el0" : "=r"(count));
    return count;
}

#elif defined(__riscv) && __riscv_xlen == 64

// The real-time counter.
uint64_t read_cpu_counter() {
    uint64_t count;
    asm volatile("rdtime %0" : "=r"(count));
    return count;
}

#elif defined(__powerpc64__)

// The time base.
uint64_t read_cpu_counter() {
    return __builtin_ppc_get_timebase();
}

#elif defined(__s390x__)

// The time-of-day clock, as the store-clock instruction gives it.
uint64_t read_cpu_counter() {
    uint64_t clock;
    asm volatile("stck %0" : "=Q"(clock) : : "cc");
    return clock;
}

#else

// No counter that user space may read (32-bit ARM in general): the monotonic clock, which
// the C library reads through the kernel's vDSO where it has one.
uint64_t read_cpu_counter() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000 + static_cast<uint64_t>(now.tv_nsec);
}

#endif

} // namespace fiveword
