/* The glibc floor of the benchmarks: a static C program (-static -O2 -s, like a static
 * build of the program against the system's C library) that pays the C library's own
 * start and makes fiveword's recorded system calls (bench/floor_calls.h), each through the
 * C library's syscall function, and nothing else. */
#define _GNU_SOURCE
#include <unistd.h>

#include "floor_calls.h"

static long floor_call(long number, long a1, long a2, long a3, long a4, long a5) {
    return syscall(number, a1, a2, a3, a4, a5);
}

int main(void) {
    floor_run();
    return 0;
}
