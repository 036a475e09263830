/* build/fiveword's own system calls, recorded by bench/record_calls.sh from strace
 * and replayed by bench/floor_calls.h. Made, not written: re-record after a change
 * of the program's calls. */
/* clang-format off */
#ifndef FIVEWORD_RECORDED_CALLS_H
#define FIVEWORD_RECORDED_CALLS_H

/* Each size is the largest use in the tables below: fstat and lstat fill 144 bytes of an
   out-buffer (fstatfs only 120), a key read takes 1, and the longest write sends 570. The size
   named in OUT, INPUT and BYTES is dropped when the macro expands, so the compiler can't notice an
   entry that outgrows its array, and the kernel would then run past the end. They are enumerators
   because C wants a constant expression for the length of a file-scope array, which a const int is
   not. */
enum { FLOOR_OUT_SIZE = 144, FLOOR_INPUT_SIZE = 1, FLOOR_BYTES_SIZE = 570 };
/* The same number stands as a plain 65536 in FLOOR_STACKS, which is what the kernel is told. The
   two must change together: with a smaller array, the kernel would place a handler's frame, which
   it builds from the top of the stack down, beyond the array. */
enum { FLOOR_SIGNAL_STACK_SIZE = 65536 };
/* Game screens drawn before the game-over screen of a scripted lost game. */
enum { FLOOR_GAME_SCREENS = 36 };
/* The floor's own buffers: what the calls write back, the keys read, the bytes
 * written (their content plays no part) and the handlers' stack. */
static unsigned char floor_out[5][FLOOR_OUT_SIZE];
/* The read that ends each key wait puts its byte here, and floor_run looks at it only when that
   read returned 1. At the end of the input (0) or on an error (negative) the byte is still the
   previous key, so the result has to be tested first. */
static unsigned char floor_input[FLOOR_INPUT_SIZE];
/* With no initialiser, static storage starts as zeros, so every recorded write sends zero bytes in
   the recorded length. Each one starts at the first byte: a write of 296 sends a prefix, one of
   570 the whole array. The pwrite64 of the game-over calls also takes its 64 bytes from here, so a
   replay that can open stats.txt in the working directory puts zeros over the start of that file. */
static const unsigned char floor_bytes[FLOOR_BYTES_SIZE];
/* Static, because the kernel keeps the address after sigaltstack returns and may use it until the
   process ends. The size is a multiple of 16, so with the base aligned to 16 the top, where the
   stack begins, is aligned too. */
static unsigned char floor_signal_stack[FLOOR_SIGNAL_STACK_SIZE] __attribute__((aligned(16)));

/* The tables pick these by index, so their order must not change. Bit n-1 stands for signal n:
   0x380000 has bits 19, 20 and 21 set, which are signals 20 to 22 (SIGTSTP, SIGTTIN, SIGTTOU),
   held back while stats.txt is in use. The last set adds 18 (SIGCONT) and 28 (SIGWINCH). It is
   blocked before each key wait, and ppoll swaps in the empty set 4 for just as long as it waits,
   so a signal that arrives between the two calls stays pending and interrupts the wait instead of
   slipping in before it. */
static const unsigned long FLOOR_SIGNAL_SETS[] = {
    0xfffffffc7fffffffUL,
    0x300000000UL,
    0xffffffffffffffffUL,
    0xfffffffc7ffbfeffUL,
    0x0UL,
    0xfffffffc7fbafeffUL,
    0x380000UL,
    0x83a0000UL,
};
/* The fields follow the kernel's order (handler, flags, restorer, mask), not that of the C
   library's struct sigaction. 0xc000000 is SA_ONSTACK (0x8000000), which runs the handler on the
   stack given to sigaltstack, plus SA_RESTORER (0x4000000), which says that the restorer field is
   filled in. The first entry adds SA_SIGINFO (4); the second serves signals 18, 20, 21, 22 and 28.
   The handler exits with 128 plus the signal, so signal 2 gives status 130, and control does not
   come back through floor_restore. */
static const struct floor_sigaction FLOOR_ACTIONS[] = {
    {floor_on_signal, 0xc000004UL, floor_restore, 0xfffffffc7fbafeffUL},
    {floor_on_signal, 0xc000000UL, floor_restore, 0xfffffffc7fbafeffUL},
};
/* Flags of 0 turn the alternate stack on. The start-up calls register it before the first
   rt_sigaction, so it is in place by the time a handler that asks for it can run. */
static const struct floor_stack FLOOR_STACKS[] = {
    {floor_signal_stack, 0, 65536},
};
/* Each record is 36 bytes, four 4-byte flag words, the line byte and 19 control characters, the
   same 36 that the TCGETS calls (0x5401) write. Entry 0 goes in at start-up with TCSETS (0x5402):
   the local flags are zero, so input is neither gathered into lines nor echoed, and cc[6], VMIN,
   is 1, so a read waits for one byte. Entry 1 goes in at exit with TCSETSF (0x5404). Both are
   fixed data: what TCGETS reads stays in floor_out. When descriptor 0 is not a terminal these
   calls fail, and floor_replay carries on, as it does not look at errors. */
static const struct floor_termios FLOOR_SETTINGS[] = {
    {0x0, 0x0, 0x0, 0x0, 0, {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {0x0, 0x0, 0x0, 0x0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
};
/* Written back by the kernel (the events found). */
static struct floor_pollfd FLOOR_POLLS_0[] = {{0, 0x1, 0}};
/* Asks whether descriptor 1 can take output (0x4 is POLLOUT), for up to 1000 ms before each write
   of the exit calls. The one record serves every such poll, since the kernel sets revents afresh
   each time. It can't be const: the kernel would fail to write revents into read-only memory. The
   answer is not consulted, so after a timeout the write is made all the same. */
static struct floor_pollfd FLOOR_POLLS_1[] = {{1, 0x4, 0}};

/* From the program's first own call to its first key wait. */
static const struct floor_recorded_call FLOOR_START_UP_CALLS[] = {
    {SYS_rt_sigprocmask, {VALUE(0), IN(FLOOR_SIGNAL_SETS[0]), OUT(2, 8), VALUE(8)}},
    {SYS_sigaltstack, {IN(FLOOR_STACKS[0]), VALUE(0)}},
    {SYS_rt_sigprocmask, {VALUE(1), IN(FLOOR_SIGNAL_SETS[1]), VALUE(0), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(1), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(2), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(3), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(4), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(5), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigprocmask, {VALUE(0), IN(FLOOR_SIGNAL_SETS[2]), OUT(2, 8), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(6), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigprocmask, {VALUE(2), IN(FLOOR_SIGNAL_SETS[3]), VALUE(0), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(7), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(8), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(10), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(11), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(12), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(13), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(14), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(15), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(16), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(24), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(25), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(26), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(27), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(29), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(30), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(31), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(35), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(36), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(37), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(38), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(39), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(40), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(41), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(42), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(43), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(44), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(45), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(46), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(47), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(48), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(49), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(50), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(51), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(52), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(53), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(54), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(55), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(56), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(57), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(58), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(59), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(60), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(61), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(62), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(63), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(64), IN(FLOOR_ACTIONS[0]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(20), IN(FLOOR_ACTIONS[1]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(21), IN(FLOOR_ACTIONS[1]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(22), IN(FLOOR_ACTIONS[1]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(18), IN(FLOOR_ACTIONS[1]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigaction, {VALUE(28), IN(FLOOR_ACTIONS[1]), OUT(2, 32), VALUE(8)}},
    {SYS_rt_sigprocmask, {VALUE(2), IN(FLOOR_SIGNAL_SETS[4]), VALUE(0), VALUE(8)}},
    {SYS_ioctl, {VALUE(0), VALUE(0x540f), OUT(2, 4)}},
    {SYS_ioctl, {VALUE(1), VALUE(0x540f), OUT(2, 4)}},
    {SYS_rt_sigprocmask, {VALUE(0), IN(FLOOR_SIGNAL_SETS[5]), OUT(2, 8), VALUE(8)}},
    {SYS_write, {VALUE(1), BYTES(8), VALUE(8)}},
    {SYS_write, {VALUE(1), BYTES(3), VALUE(3)}},
    {SYS_write, {VALUE(1), BYTES(6), VALUE(6)}},
    {SYS_write, {VALUE(1), BYTES(6), VALUE(6)}},
    {SYS_write, {VALUE(1), BYTES(20), VALUE(20)}},
    {SYS_ioctl, {VALUE(0), VALUE(0x5401), OUT(2, 36)}},
    {SYS_ioctl, {VALUE(0), VALUE(0x5401), OUT(2, 36)}},
    {SYS_ioctl, {VALUE(0), VALUE(0x5402), IN(FLOOR_SETTINGS[0])}},
    {SYS_rt_sigprocmask, {VALUE(2), IN(FLOOR_SIGNAL_SETS[4]), VALUE(0), VALUE(8)}},
    {SYS_rt_sigprocmask, {VALUE(0), IN(FLOOR_SIGNAL_SETS[6]), OUT(2, 8), VALUE(8)}},
    {SYS_openat, {VALUE(-100), PATH("stats.txt"), VALUE(0x2a8000)}},
    {SYS_fstat, {VALUE(3), OUT(1, 144)}},
    {SYS_close, {VALUE(3)}},
    {SYS_openat, {VALUE(-100), PATH("stats.txt"), VALUE(0xa8902)}},
    {SYS_fstat, {VALUE(3), OUT(1, 144)}},
    {SYS_fstatfs, {VALUE(3), OUT(1, 120)}},
    {SYS_flock, {VALUE(3), VALUE(5)}},
    {SYS_lstat, {PATH("stats.txt"), OUT(1, 144)}},
    {SYS_read, {VALUE(3), OUT(1, 64), VALUE(64)}},
    {SYS_close, {VALUE(3)}},
    {SYS_rt_sigprocmask, {VALUE(1), IN(FLOOR_SIGNAL_SETS[6]), VALUE(0), VALUE(8)}},
    {SYS_write, {VALUE(1), BYTES(4), VALUE(4)}},
    {SYS_write, {VALUE(1), BYTES(152), VALUE(152)}},
};
/* The wait for a key, and its read: one byte, or none at the end of the input. */
static const struct floor_recorded_call FLOOR_KEY_WAIT_CALLS[] = {
    {SYS_rt_sigprocmask, {VALUE(0), IN(FLOOR_SIGNAL_SETS[7]), OUT(2, 8), VALUE(8)}},
    {SYS_ppoll, {IN(FLOOR_POLLS_0), VALUE(1), VALUE(0), IN(FLOOR_SIGNAL_SETS[4]), VALUE(8)}},
    {SYS_rt_sigprocmask, {VALUE(2), IN(FLOOR_SIGNAL_SETS[4]), VALUE(0), VALUE(8)}},
    {SYS_read, {VALUE(0), INPUT(1), VALUE(1)}},
};
/* After a key that draws a game screen. */
static const struct floor_recorded_call FLOOR_GAME_SCREEN_CALLS[] = {
    {SYS_write, {VALUE(1), BYTES(4), VALUE(4)}},
    {SYS_write, {VALUE(1), BYTES(570), VALUE(570)}},
    {SYS_write, {VALUE(1), BYTES(296), VALUE(296)}},
    {SYS_write, {VALUE(1), BYTES(504), VALUE(504)}},
};
/* After the key that ends a game: the record's update, the game-over screen. */
static const struct floor_recorded_call FLOOR_GAME_OVER_CALLS[] = {
    {SYS_rt_sigprocmask, {VALUE(0), IN(FLOOR_SIGNAL_SETS[6]), OUT(2, 8), VALUE(8)}},
    {SYS_openat, {VALUE(-100), PATH("stats.txt"), VALUE(0x2a8000)}},
    {SYS_fstat, {VALUE(3), OUT(1, 144)}},
    {SYS_close, {VALUE(3)}},
    {SYS_openat, {VALUE(-100), PATH("stats.txt"), VALUE(0xa8902)}},
    {SYS_fstat, {VALUE(3), OUT(1, 144)}},
    {SYS_fstatfs, {VALUE(3), OUT(1, 120)}},
    {SYS_flock, {VALUE(3), VALUE(6)}},
    {SYS_lstat, {PATH("stats.txt"), OUT(1, 144)}},
    {SYS_read, {VALUE(3), OUT(1, 64), VALUE(64)}},
    {SYS_prlimit64, {VALUE(0), VALUE(1), VALUE(0), OUT(3, 16)}},
    {SYS_pwrite64, {VALUE(3), BYTES(64), VALUE(64), VALUE(0)}},
    {SYS_close, {VALUE(3)}},
    {SYS_rt_sigprocmask, {VALUE(1), IN(FLOOR_SIGNAL_SETS[6]), VALUE(0), VALUE(8)}},
    {SYS_write, {VALUE(1), BYTES(4), VALUE(4)}},
    {SYS_write, {VALUE(1), BYTES(570), VALUE(570)}},
    {SYS_write, {VALUE(1), BYTES(296), VALUE(296)}},
    {SYS_write, {VALUE(1), BYTES(83), VALUE(83)}},
};
/* After ESC: the terminal handed back, exit status 0. */
static const struct floor_recorded_call FLOOR_ESC_EXIT_CALLS[] = {
    {SYS_rt_sigprocmask, {VALUE(0), IN(FLOOR_SIGNAL_SETS[5]), OUT(2, 8), VALUE(8)}},
    {SYS_ioctl, {VALUE(1), VALUE(0x540a), VALUE(0)}},
    {SYS_ioctl, {VALUE(1), VALUE(0x540a), VALUE(1)}},
    {SYS_poll, {IN(FLOOR_POLLS_1), VALUE(1), VALUE(1000)}},
    {SYS_write, {VALUE(1), BYTES(3), VALUE(3)}},
    {SYS_poll, {IN(FLOOR_POLLS_1), VALUE(1), VALUE(1000)}},
    {SYS_write, {VALUE(1), BYTES(8), VALUE(8)}},
    {SYS_poll, {IN(FLOOR_POLLS_1), VALUE(1), VALUE(1000)}},
    {SYS_write, {VALUE(1), BYTES(6), VALUE(6)}},
    {SYS_ioctl, {VALUE(0), VALUE(0x540f), OUT(2, 4)}},
    {SYS_ioctl, {VALUE(1), VALUE(0x540f), OUT(2, 4)}},
    {SYS_ioctl, {VALUE(0), VALUE(0x5404), IN(FLOOR_SETTINGS[1])}},
    {SYS_rt_sigprocmask, {VALUE(2), IN(FLOOR_SIGNAL_SETS[4]), VALUE(0), VALUE(8)}},
    {SYS_exit_group, {VALUE(0)}},
};
/* After the end of the input: the terminal handed back, the message, exit status 1. */
static const struct floor_recorded_call FLOOR_INPUT_END_EXIT_CALLS[] = {
    {SYS_rt_sigprocmask, {VALUE(0), IN(FLOOR_SIGNAL_SETS[5]), OUT(2, 8), VALUE(8)}},
    {SYS_ioctl, {VALUE(1), VALUE(0x540a), VALUE(0)}},
    {SYS_ioctl, {VALUE(1), VALUE(0x540a), VALUE(1)}},
    {SYS_poll, {IN(FLOOR_POLLS_1), VALUE(1), VALUE(1000)}},
    {SYS_write, {VALUE(1), BYTES(3), VALUE(3)}},
    {SYS_poll, {IN(FLOOR_POLLS_1), VALUE(1), VALUE(1000)}},
    {SYS_write, {VALUE(1), BYTES(8), VALUE(8)}},
    {SYS_poll, {IN(FLOOR_POLLS_1), VALUE(1), VALUE(1000)}},
    {SYS_write, {VALUE(1), BYTES(6), VALUE(6)}},
    {SYS_ioctl, {VALUE(0), VALUE(0x540f), OUT(2, 4)}},
    {SYS_ioctl, {VALUE(1), VALUE(0x540f), OUT(2, 4)}},
    {SYS_ioctl, {VALUE(0), VALUE(0x5404), IN(FLOOR_SETTINGS[1])}},
    {SYS_poll, {IN(FLOOR_POLLS_1), VALUE(1), VALUE(1000)}},
    {SYS_write, {VALUE(1), BYTES(49), VALUE(49)}},
    {SYS_rt_sigprocmask, {VALUE(2), IN(FLOOR_SIGNAL_SETS[4]), VALUE(0), VALUE(8)}},
    {SYS_exit_group, {VALUE(1)}},
};

#endif
/* clang-format on */
