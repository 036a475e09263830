/* The system calls of fiveword, in its order, with writes of its sizes, and nothing else:
 * the run of both floors of the benchmarks, bench/baseline.c (a static glibc program) and
 * bench/floor.c (no C library at all). bench/syscalls.sh checks, with strace, that each
 * floor makes the calls that build/fiveword makes, line for line.
 *
 * The includer defines floor_call (one system call, Linux x86-64, up to five arguments;
 * the kernel's result) and calls floor_run from its entry point.
 *
 * Start-up: the handled signals blocked and the broken-pipe signal ignored; the four
 * writes that take the terminal over; two TCGETS and one TCSETS on fd 0; the handlers,
 * each but the continue handler after a query of the action found (a signal ignored at
 * start stays ignored); the handled signals let through again, the key wait's mask
 * taken; the statistics file, when it exists and is a regular file (openat of the name
 * itself, fstat, close; openat of the file, fstat; then, with the stop signals held, a
 * shared flock that does not wait, a read of 64 bytes and close, and the mask put back);
 * the statistics screen (the clear, then the screen of a record of no games, byte for
 * byte).
 *
 * Per key: ppoll on fd 0 under the key wait's mask, then a one-byte read with that mask
 * in force (rt_sigprocmask before and after). ESC hands the terminal back (TCSETS, three
 * writes) and exits with status 0; the end of the input does so too, then writes its
 * message and exits with status 1. Any other key is taken as the scripted lost game of
 * the replay benchmark plays it (bench/common.sh): the key that starts a game and the
 * first 35 keys of the game are each followed by a game screen (four writes of 4, 570,
 * 296 and 504 bytes); the 36th by the record update (opened as at start, then with the
 * stop signals held an exclusive flock that does not wait, read, pwrite, close, the mask
 * put back) and the game-over screen (4, 570, 296 and 83 bytes).
 *
 * The standard descriptors are open in every benchmark run, so the record file never
 * takes one of them, and the floors make none of the calls with which the program would
 * move it above them. */
#ifndef FIVEWORD_FLOOR_CALLS_H
#define FIVEWORD_FLOOR_CALLS_H

static long floor_call(long number, long a1, long a2, long a3, long a4, long a5);

/* Linux x86-64 system call numbers and values. */
enum {
    NR_READ = 0,
    NR_WRITE = 1,
    NR_CLOSE = 3,
    NR_FSTAT = 5,
    NR_RT_SIGACTION = 13,
    NR_RT_SIGPROCMASK = 14,
    NR_RT_SIGRETURN = 15,
    NR_IOCTL = 16,
    NR_PWRITE64 = 18,
    NR_FLOCK = 73,
    NR_OPENAT = 257,
    NR_PPOLL = 271,
    NR_EXIT_GROUP = 231,
};
enum { SIG_BLOCK_HOW = 0, SIG_UNBLOCK_HOW = 1, SIG_SETMASK_HOW = 2, SIGSET_SIZE = 8 };
enum { SIGHUP_NR = 1, SIGINT_NR = 2, SIGQUIT_NR = 3, SIGPIPE_NR = 13, SIGTERM_NR = 15 };
enum { SIGCONT_NR = 18, SIGTSTP_NR = 20, SIGTTIN_NR = 21, SIGTTOU_NR = 22 };
enum { TCGETS_REQUEST = 0x5401, TCSETS_REQUEST = 0x5402 };
enum { ICANON_FLAG = 0x2, ECHO_FLAG = 0x8, VTIME_INDEX = 5, VMIN_INDEX = 6 };
enum { LOCK_SH_OP = 1, LOCK_EX_OP = 2, LOCK_NB_OP = 4 };
enum { S_IFMT_BITS = 0170000, S_IFREG_BITS = 0100000 };
#define AT_FDCWD_FD (-100L)
#define SA_RESTART_FLAG 0x10000000UL
#define SA_RESTORER_FLAG 0x04000000UL
#define SIG_IGN_HANDLER ((void (*)(int))1)

/* The record file as the program opens it: read and write, never blocking, never the
 * controlling terminal, never through a link, closed on exec (and large-file, as its C
 * library adds); first the name itself, a descriptor that can only be examined. */
#define STATS_OPEN_FLAGS (02 | 04000 | 0400 | 0400000 | 0100000 | 02000000)
#define STATS_NAME_FLAGS (010000000 | 0400000 | 0100000 | 02000000)

/* The kernel's sigaction record and terminal-settings record. */
struct floor_sigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)(void);
    unsigned long mask;
};
struct floor_termios {
    unsigned int iflag, oflag, cflag, lflag;
    unsigned char line, cc[19];
};
struct floor_stat {
    unsigned long dev, ino, nlink;
    unsigned int mode, uid, gid, pad;
    unsigned long rest[15];
};

#define SIGNAL_BIT(signal) (1UL << ((signal)-1))
/* The internal signals of the program's C library (musl), let through once, when its
 * first handler is installed. */
#define C_LIBRARY_SIGNALS (SIGNAL_BIT(33) | SIGNAL_BIT(34))

/* The handlers in the order installed; `query`: the action found is asked for first. The
 * signals of this table are held back from start until their handlers are in, and are
 * masked while a handler runs. */
static const struct {
    int signal;
    int query;
} HANDLERS[] = {
    {SIGINT_NR, 1}, {SIGQUIT_NR, 1}, {SIGTERM_NR, 1},
    {SIGHUP_NR, 1}, {SIGTSTP_NR, 1}, {SIGCONT_NR, 0},
};

static unsigned long handled_signals(void) {
    unsigned long set = 0;
    for (unsigned i = 0; i < sizeof HANDLERS / sizeof HANDLERS[0]; ++i) {
        set |= SIGNAL_BIT(HANDLERS[i].signal);
    }
    return set;
}

/* The direct writes that take the terminal over and hand it back. */
static const char* const ENTER_WRITES[] = {"\x1b[?1049h", "\x1b[s", "\x1b[1;1H", "\x1b[?25l"};
static const char* const EXIT_WRITES[] = {"\x1b[?1049l", "\x1b[u", "\x1b[?25h"};
static const char CLEAR_SCREEN[] = "\x1b[2J";
static const char END_OF_INPUT[] = "ERROR: SYS_READ_STDIN received 0 bytes, exiting.\n";

/* The statistics screen of a record with no finished game, as the program writes it. */
static const char STATS_SCREEN[] =
    "\x1b[00;00HPress ESC to leave, or any key to play\n\n"
    "1:\t0\t\n\n2:\t0\t\n\n3:\t0\t\n\n4:\t0\t\n\n5:\t0\t\n\n6:\t0\t\n\n"
    "failed:\t0\t\n"
    "\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90"
    "\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90"
    "\ntotal:\t0";
_Static_assert(sizeof STATS_SCREEN - 1 == 152, "statistics screen size");

/* Sizes of the writes after the clear: board, frame, keyboard or game-over message. */
enum { BOARD_BYTES = 570, FRAME_BYTES = 296, KEYBOARD_BYTES = 504, GAMEOVER_BYTES = 83 };
enum { KEY_ESC = 27, GAME_KEYS = 36, STATS_SIZE = 64 };
static char SCREEN_BYTES[BOARD_BYTES];

static struct floor_termios SETTINGS;
static struct floor_termios SAVED_SETTINGS;
static unsigned long KEY_WAIT_MASK;
static unsigned char RECORD[STATS_SIZE];

/* Returns from a handler: the kernel's sigreturn. */
void floor_restore(void);
__asm__(".text\n"
        ".type floor_restore,@function\n"
        "floor_restore:\n"
        "\tmov $15, %eax\n"
        "\tsyscall\n");

static unsigned long text_length(const char* text) {
    unsigned long length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

static void put(const char* bytes, unsigned long count) {
    floor_call(NR_WRITE, 1, (long)bytes, (long)count, 0, 0);
}

static void put_text(const char* text) {
    put(text, text_length(text));
}

static void sigprocmask_call(int how, const unsigned long* set, unsigned long* old) {
    floor_call(NR_RT_SIGPROCMASK, how, (long)set, (long)old, SIGSET_SIZE, 0);
}

static void sigaction_call(int signal, const struct floor_sigaction* action,
                           struct floor_sigaction* old) {
    floor_call(NR_RT_SIGACTION, signal, (long)action, (long)old, SIGSET_SIZE, 0);
}

/* The handlers of the floors end the run as the signal would. */
static void on_signal(int signal) {
    floor_call(NR_EXIT_GROUP, 128 + signal, 0, 0, 0, 0);
}

static void install_handlers(void) {
    int library_signals_open = 0;
    for (unsigned i = 0; i < sizeof HANDLERS / sizeof HANDLERS[0]; ++i) {
        if (HANDLERS[i].query) {
            struct floor_sigaction found = {0, 0, 0, 0};
            sigaction_call(HANDLERS[i].signal, 0, &found);
            if (found.handler == SIG_IGN_HANDLER) {
                continue;
            }
        }
        if (!library_signals_open) {
            const unsigned long library = C_LIBRARY_SIGNALS;
            sigprocmask_call(SIG_UNBLOCK_HOW, &library, 0);
            library_signals_open = 1;
        }
        const struct floor_sigaction action = {on_signal, SA_RESTORER_FLAG, floor_restore,
                                               handled_signals()};
        sigaction_call(HANDLERS[i].signal, &action, 0);
    }
}

static void hand_terminal_back(void) {
    floor_call(NR_IOCTL, 0, TCSETS_REQUEST, (long)&SAVED_SETTINGS, 0, 0);
    for (unsigned i = 0; i < sizeof EXIT_WRITES / sizeof EXIT_WRITES[0]; ++i) {
        put_text(EXIT_WRITES[i]);
    }
}

/* A regular file of at most the record's size; rest[1] is the size. */
static int is_record(const struct floor_stat* status) {
    return (status->mode & S_IFMT_BITS) == S_IFREG_BITS && status->rest[1] <= STATS_SIZE;
}

/* The record file open and checked, or -1: the name examined first, then the file opened
 * and found to be the one examined. */
static long open_record(void) {
    const long name = floor_call(NR_OPENAT, AT_FDCWD_FD, (long)"stats.txt", STATS_NAME_FLAGS, 0, 0);
    if (name < 0) {
        return -1;
    }
    struct floor_stat checked;
    const long found = floor_call(NR_FSTAT, name, (long)&checked, 0, 0, 0);
    floor_call(NR_CLOSE, name, 0, 0, 0, 0);
    if (found != 0 || !is_record(&checked)) {
        return -1;
    }
    const long fd = floor_call(NR_OPENAT, AT_FDCWD_FD, (long)"stats.txt", STATS_OPEN_FLAGS, 0, 0);
    if (fd < 0) {
        return -1;
    }
    struct floor_stat opened;
    if (floor_call(NR_FSTAT, fd, (long)&opened, 0, 0, 0) != 0 || opened.dev != checked.dev ||
        opened.ino != checked.ino || !is_record(&opened)) {
        floor_call(NR_CLOSE, fd, 0, 0, 0, 0);
        return -1;
    }
    return fd;
}

/* With the stop signals held: the lock, the read, the write-back when asked for, the close;
 * then the mask found is put back. */
static void use_record(long fd, int operation, int write_back) {
    const unsigned long stops =
        SIGNAL_BIT(SIGTSTP_NR) | SIGNAL_BIT(SIGTTIN_NR) | SIGNAL_BIT(SIGTTOU_NR);
    unsigned long found = 0;
    sigprocmask_call(SIG_BLOCK_HOW, &stops, &found);
    floor_call(NR_FLOCK, fd, operation | LOCK_NB_OP, 0, 0, 0);
    floor_call(NR_READ, fd, (long)RECORD, sizeof RECORD, 0, 0);
    if (write_back) {
        floor_call(NR_PWRITE64, fd, (long)RECORD, sizeof RECORD, 0, 0);
    }
    floor_call(NR_CLOSE, fd, 0, 0, 0, 0);
    sigprocmask_call(SIG_SETMASK_HOW, &found, 0);
}

static void game_screen(unsigned long last_size) {
    put(CLEAR_SCREEN, sizeof CLEAR_SCREEN - 1);
    put(SCREEN_BYTES, BOARD_BYTES);
    put(SCREEN_BYTES, FRAME_BYTES);
    put(SCREEN_BYTES, last_size);
}

static unsigned char read_key(void) {
    struct {
        int fd;
        short events, revents;
    } input = {0, 1, 0};
    floor_call(NR_PPOLL, (long)&input, 1, 0, (long)&KEY_WAIT_MASK, SIGSET_SIZE);
    unsigned long outside = 0;
    unsigned char key = 0;
    sigprocmask_call(SIG_SETMASK_HOW, &KEY_WAIT_MASK, &outside);
    const long count = floor_call(NR_READ, 0, (long)&key, 1, 0, 0);
    sigprocmask_call(SIG_SETMASK_HOW, &outside, 0);
    if (count != 1) {
        hand_terminal_back();
        put_text(END_OF_INPUT);
        floor_call(NR_EXIT_GROUP, 1, 0, 0, 0, 0);
    }
    return key;
}

static void start_up(void) {
    const unsigned long handled = handled_signals();
    sigprocmask_call(SIG_BLOCK_HOW, &handled, 0);
    const struct floor_sigaction ignore = {SIG_IGN_HANDLER, SA_RESTORER_FLAG | SA_RESTART_FLAG,
                                           floor_restore, 0};
    struct floor_sigaction found;
    sigaction_call(SIGPIPE_NR, &ignore, &found);
    for (unsigned i = 0; i < sizeof ENTER_WRITES / sizeof ENTER_WRITES[0]; ++i) {
        put_text(ENTER_WRITES[i]);
    }
    floor_call(NR_IOCTL, 0, TCGETS_REQUEST, (long)&SETTINGS, 0, 0);
    floor_call(NR_IOCTL, 0, TCGETS_REQUEST, (long)&SAVED_SETTINGS, 0, 0);
    SETTINGS.cc[VMIN_INDEX] = 1;
    SETTINGS.cc[VTIME_INDEX] = 0;
    SETTINGS.lflag &= ~(unsigned)(ICANON_FLAG | ECHO_FLAG);
    floor_call(NR_IOCTL, 0, TCSETS_REQUEST, (long)&SETTINGS, 0, 0);
    install_handlers();
    const unsigned long unblock = handled & ~SIGNAL_BIT(SIGCONT_NR);
    sigprocmask_call(SIG_UNBLOCK_HOW, &unblock, 0);
    sigprocmask_call(SIG_BLOCK_HOW, 0, &KEY_WAIT_MASK);
    KEY_WAIT_MASK &= ~SIGNAL_BIT(SIGCONT_NR);

    const long fd = open_record();
    if (fd >= 0) {
        use_record(fd, LOCK_SH_OP, 0);
    }
    put(CLEAR_SCREEN, sizeof CLEAR_SCREEN - 1);
    put(STATS_SCREEN, sizeof STATS_SCREEN - 1);
}

static void floor_run(void) {
    start_up();
    /* Keys read since the one that started the current game, that one included. */
    unsigned keys_in_game = 0;
    while (read_key() != KEY_ESC) {
        if (keys_in_game == GAME_KEYS + 1) {
            keys_in_game = 0;
        }
        if (++keys_in_game == GAME_KEYS + 1) {
            const long fd = open_record();
            if (fd >= 0) {
                use_record(fd, LOCK_EX_OP, 1);
            }
            game_screen(GAMEOVER_BYTES);
        } else {
            game_screen(KEYBOARD_BYTES);
        }
    }
    hand_terminal_back();
    floor_call(NR_EXIT_GROUP, 0, 0, 0, 0, 0);
}

#endif
