/* The freestanding floor of the benchmarks: no C library at all. Its own entry point and
 * raw system calls make fiveword's recorded system calls (bench/floor_calls.h) and nothing
 * else: what the program's calls cost with nothing in front of them. Built with -nostdlib
 * -static -O2 -s. */
#include "floor_calls.h"

static long floor_call(long number, long a1, long a2, long a3, long a4, long a5) {
    register long r10 __asm__("r10") = a4;
    register long r8 __asm__("r8") = a5;
    long result;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(a1), "S"(a2), "d"(a3), "r"(r10), "r"(r8)
                     : "rcx", "r11", "memory");
    return result;
}

/* The entry point: a stack aligned as a call expects it. */
void floor_start(void);
__asm__(".text\n"
        ".globl _start\n"
        ".type _start,@function\n"
        "_start:\n"
        "\txor %ebp, %ebp\n"
        "\tand $-16, %rsp\n"
        "\tcall floor_start\n"
        "\thlt\n");

void floor_start(void) {
    floor_run();
}
