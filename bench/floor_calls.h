/* The run of both floors of the benchmarks, bench/baseline.c (a static glibc program) and
 * bench/floor.c (no C library at all): build/fiveword's own system calls, in its order,
 * replayed from the tables that bench/record_calls.sh recorded from strace
 * (bench/recorded_calls.h), and nothing else. bench/syscalls.sh checks, with strace, that
 * each floor makes the calls that build/fiveword makes, line for line, and that the tables
 * are what the program makes now.
 *
 * The includer defines floor_call (one system call, Linux x86-64, up to five arguments;
 * the kernel's result) and calls floor_run from its entry point.
 *
 * Each recorded call is its number and its arguments, each a value or a buffer of the
 * floor's: the in-buffers are static data (the floor's own handler, restorer and stack in
 * place of the program's), the out-buffers and the bytes written are the floor's own
 * arrays. The driver below chooses what follows each key as the scripted lost games of the
 * benchmarks play them (bench/common.sh): a game screen, or the game-over screen once a
 * game's keys are all in; ESC and the end of the input end the run. */
#ifndef FIVEWORD_FLOOR_CALLS_H
#define FIVEWORD_FLOOR_CALLS_H

#include <sys/syscall.h>

static long floor_call(long number, long a1, long a2, long a3, long a4, long a5);

/* The kernel's sigaction record, alternate-stack record, terminal-settings record and
 * pollfd. */
typedef void (*floor_handler)(int);
struct floor_sigaction {
    floor_handler handler;
    unsigned long flags;
    void (*restorer)(void);
    unsigned long mask;
};
struct floor_stack {
    void* base;
    int flags;
    unsigned long size;
};
struct floor_termios {
    unsigned int iflag, oflag, cflag, lflag;
    unsigned char line, cc[19];
};
struct floor_pollfd {
    int fd;
    short events, revents;
};

/* One argument of a recorded call: a buffer's address or a value, read as the value (on
 * x86-64 both are the 64 bits of one register). */
union floor_argument {
    const void* buffer;
    long value;
};
enum { FLOOR_ARGUMENTS = 5 };
struct floor_recorded_call {
    long number;
    union floor_argument arguments[FLOOR_ARGUMENTS];
};
/* The sizes recorded with the floor's own buffers are the reader's: each array is as
 * large as its largest use (recorded_calls.h). */
#define VALUE(number)                                                                              \
    { .value = (number) }
#define IN(record)                                                                                 \
    { .buffer = &(record) }
#define PATH(text)                                                                                 \
    { .buffer = (text) }
#define OUT(position, size)                                                                        \
    { .buffer = floor_out[position] }
#define INPUT(size)                                                                                \
    { .buffer = floor_input }
#define BYTES(size)                                                                                \
    { .buffer = floor_bytes }

/* Returns from a handler: the kernel's sigreturn. */
void floor_restore(void);
__asm__(".text\n"
        ".type floor_restore,@function\n"
        "floor_restore:\n"
        "\tmov $15, %eax\n"
        "\tsyscall\n");

/* The handlers of the floors end the run as the signal would. */
static void floor_on_signal(int signal) {
    floor_call(SYS_exit_group, 128 + signal, 0, 0, 0, 0);
}

#include "recorded_calls.h"

#define COUNT(array) (sizeof(array) / sizeof((array)[0]))
#define FLOOR_REPLAY(calls) floor_replay(calls, COUNT(calls))

/* Makes COUNT recorded calls in turn; the result of the last. */
static long floor_replay(const struct floor_recorded_call* calls, unsigned long count) {
    long result = 0;
    for (unsigned long i = 0; i < count; ++i) {
        const union floor_argument* arguments = calls[i].arguments;
        result = floor_call(calls[i].number, arguments[0].value, arguments[1].value,
                            arguments[2].value, arguments[3].value, arguments[4].value);
    }
    return result;
}

enum { KEY_ESC = 27 };

static void floor_run(void) {
    FLOOR_REPLAY(FLOOR_START_UP_CALLS);
    /* Game screens drawn since the last game-over screen. */
    unsigned screens = 0;
    for (;;) {
        if (FLOOR_REPLAY(FLOOR_KEY_WAIT_CALLS) != 1) {
            FLOOR_REPLAY(FLOOR_INPUT_END_EXIT_CALLS);
            return;
        }
        if (floor_input[0] == KEY_ESC) {
            FLOOR_REPLAY(FLOOR_ESC_EXIT_CALLS);
            return;
        }
        if (screens == FLOOR_GAME_SCREENS) {
            FLOOR_REPLAY(FLOOR_GAME_OVER_CALLS);
            screens = 0;
        } else {
            FLOOR_REPLAY(FLOOR_GAME_SCREEN_CALLS);
            ++screens;
        }
    }
}

#endif
