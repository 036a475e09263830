/* The system calls of fiveword, in its order, with writes of its sizes, and nothing else:
 * the run of both floors of the benchmarks, bench/baseline.c (a static glibc program) and
 * bench/floor.c (no C library at all). bench/syscalls.sh checks, with strace, that each
 * floor makes the calls that build/fiveword makes, line for line.
 *
 * The includer defines floor_call (one system call, Linux x86-64, up to five arguments;
 * the kernel's result) and calls floor_run from its entry point.
 *
 * Start-up: every signal held back, the mask found kept; the handlers' own stack; for
 * every handled signal (the table below) the handler, the action found read back by the
 * same call, with the calls that the program's C library (musl) adds to them; the mask
 * found put back; the look at who holds the terminal; with the handled signals held, the
 * five writes that take the terminal over, two TCGETS and one TCSETS on fd 0; the record
 * read; the statistics screen (the clear, then a write of the size of the screen of a
 * record of no games).
 *
 * The record, with the stop signals held: its name opened as a path only and examined
 * (fstat), closed; when it is a regular file of at most 64 bytes, the file opened for
 * reading and writing and examined again, and its filesystem (fstatfs); then a shared lock
 * tried (a benchmark run is never kept waiting for it), the name looked at again (lstat, as
 * the C library makes it), a read of 64 bytes, the close and the release of the hold.
 *
 * Per key: the stop, continue and resize signals held, ppoll on fd 0 under the mask found,
 * the mask restored, then a one-byte read. ESC hands the terminal back (with the handled
 * signals held: output flow stopped and started again on fd 1, three writes each after a
 * poll for room, the look at who holds the terminal, TCSETSF), puts the mask found back
 * and exits with status 0; the end of the input does so too, writing its message after a
 * poll before the mask, and exits with status 1. Any other key is taken as the
 * scripted lost game of the replay benchmark plays it (bench/common.sh): the key that
 * starts a game and the first 35 keys of the game are each followed by a game screen (four
 * writes of 4, 570, 296 and 504 bytes); the 36th by the record update (as the read, under
 * an exclusive lock, with the file-size limit asked for and a pwrite of the 64 bytes
 * after the read) and the game-over
 * screen (4, 570, 296 and 83 bytes).
 *
 * The standard descriptors are open in every benchmark run, so the record file never
 * takes one of them, and the floors make none of the calls with which the program would
 * move it above them. No benchmark run has a link for its record, a terminal held by
 * another process group or a signal ignored or blocked at start. */
#ifndef FIVEWORD_FLOOR_CALLS_H
#define FIVEWORD_FLOOR_CALLS_H

static long floor_call(long number, long a1, long a2, long a3, long a4, long a5);

/* Linux x86-64 system call numbers and values. */
enum {
    NR_READ = 0,
    NR_WRITE = 1,
    NR_CLOSE = 3,
    NR_FSTAT = 5,
    NR_LSTAT = 6,
    NR_RT_SIGACTION = 13,
    NR_RT_SIGPROCMASK = 14,
    NR_RT_SIGRETURN = 15,
    NR_IOCTL = 16,
    NR_PWRITE64 = 18,
    NR_FLOCK = 73,
    NR_FSTATFS = 138,
    NR_GETPGRP = 111,
    NR_SIGALTSTACK = 131,
    NR_OPENAT = 257,
    NR_PPOLL = 271,
    NR_PRLIMIT64 = 302,
    NR_EXIT_GROUP = 231,
    NR_POLL = 7,
};
enum { SIG_BLOCK_HOW = 0, SIG_UNBLOCK_HOW = 1, SIG_SETMASK_HOW = 2, SIGSET_SIZE = 8 };
enum {
    SIGHUP_NR = 1,
    SIGINT_NR = 2,
    SIGQUIT_NR = 3,
    SIGILL_NR = 4,
    SIGTRAP_NR = 5,
    SIGABRT_NR = 6,
    SIGBUS_NR = 7,
    SIGFPE_NR = 8,
    SIGUSR1_NR = 10,
    SIGSEGV_NR = 11,
    SIGUSR2_NR = 12,
    SIGPIPE_NR = 13,
    SIGALRM_NR = 14,
    SIGTERM_NR = 15,
    SIGSTKFLT_NR = 16,
    SIGCONT_NR = 18,
    SIGTSTP_NR = 20,
    SIGTTIN_NR = 21,
    SIGTTOU_NR = 22,
    SIGXCPU_NR = 24,
    SIGXFSZ_NR = 25,
    SIGVTALRM_NR = 26,
    SIGPROF_NR = 27,
    SIGWINCH_NR = 28,
    SIGIO_NR = 29,
    SIGPWR_NR = 30,
    SIGSYS_NR = 31,
    LAST_SIGNAL = 64,
};
enum { TCGETS_REQUEST = 0x5401, TCSETS_REQUEST = 0x5402, TCSETSF_REQUEST = 0x5404 };
enum { TIOCGPGRP_REQUEST = 0x540f, TCXONC_REQUEST = 0x540a, TCOOFF_ACTION = 0, TCOON_ACTION = 1 };
enum { POLLOUT_EVENT = 4, HAND_BACK_WAIT_MS = 1000 };
enum { ICANON_FLAG = 0x2, ECHO_FLAG = 0x8, VTIME_INDEX = 5, VMIN_INDEX = 6 };
enum { LOCK_SH_OP = 1, LOCK_EX_OP = 2, LOCK_NB_OP = 4 };
enum { S_IFMT_BITS = 0170000, S_IFREG_BITS = 0100000 };
enum { RLIMIT_FSIZE_RESOURCE = 1 };
#define AT_FDCWD_FD (-100L)
#define SA_SIGINFO_FLAG 0x4UL
#define SA_ONSTACK_FLAG 0x08000000UL
#define SA_RESTORER_FLAG 0x04000000UL
#define SIG_DFL_HANDLER ((void (*)(int))0)
#define SIG_IGN_HANDLER ((void (*)(int))1)

/* The record file as the program opens it, never following a link in the last component,
 * closed on exec (and large-file, as its C library adds): first the name alone, to be
 * examined; then the file, for reading and writing, never blocking, never the controlling
 * terminal. */
#define STATS_NAME_FLAGS (010000000 | 0400000 | 0100000 | 02000000)
#define STATS_OPEN_FLAGS (02 | 04000 | 0400 | 0400000 | 0100000 | 02000000)

/* The kernel's sigaction record, alternate-stack record, terminal-settings record and
 * file-status record. */
struct floor_sigaction {
    void (*handler)(int);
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
struct floor_stat {
    unsigned long dev, ino, nlink;
    unsigned int mode, uid, gid, pad;
    unsigned long rdev;
    long size;
    unsigned long rest[11];
};

#define SIGNAL_BIT(signal) (1UL << ((signal)-1))
#define COUNT(array) (sizeof(array) / sizeof((array)[0]))
/* The internal signals of the program's C library (musl), let through once, when its
 * first handler is set; every signal, blocked around each look at the abort signal's
 * action. */
#define C_LIBRARY_SIGNALS (SIGNAL_BIT(33) | SIGNAL_BIT(34))
#define ALL_SIGNALS (~0UL)
/* Every signal a program may block through that C library: all but its internal ones,
 * 32 to 34, which its sigprocmask leaves out. */
#define ALL_PROGRAM_SIGNALS (ALL_SIGNALS & ~(SIGNAL_BIT(32) | C_LIBRARY_SIGNALS))

/* The handled signals. Those whose default action ends the process, with the real-time
 * signals that the C library leaves to the program, get their handlers first, by number;
 * then the stop signals, then the continue and resize signals, in the order of their
 * tables. Every handled signal is held while a handler runs, while the terminal is taken
 * over and when it is handed back; the stop signals while the record is locked; the stop,
 * continue and resize signals while the key read looks at its flags. */
static const int ENDING_SIGNALS[] = {SIGHUP_NR,  SIGINT_NR,  SIGQUIT_NR,   SIGILL_NR,  SIGTRAP_NR,
                                     SIGABRT_NR, SIGBUS_NR,  SIGFPE_NR,    SIGUSR1_NR, SIGSEGV_NR,
                                     SIGUSR2_NR, SIGPIPE_NR, SIGALRM_NR,   SIGTERM_NR, SIGSTKFLT_NR,
                                     SIGXCPU_NR, SIGXFSZ_NR, SIGVTALRM_NR, SIGPROF_NR, SIGIO_NR,
                                     SIGPWR_NR,  SIGSYS_NR};
enum { FIRST_PROGRAM_REALTIME = 35, LAST_PROGRAM_REALTIME = 64 };
static const int STOP_SIGNALS[] = {SIGTSTP_NR, SIGTTIN_NR, SIGTTOU_NR};
static const int WAKE_SIGNALS[] = {SIGCONT_NR, SIGWINCH_NR};

/* The sets of the table, made at start. */
static unsigned long ENDING_SET;
static unsigned long STOP_SET;
static unsigned long KEY_WAIT_HELD;
static unsigned long HANDLED_SET;

/* The handlers' own stack, as large as the program's. */
enum { SIGNAL_STACK_SIZE = 65536 };
static unsigned char SIGNAL_STACK[SIGNAL_STACK_SIZE] __attribute__((aligned(16)));

/* The direct writes that take the terminal over (the last one makes the text white on
 * black) and hand it back. */
static const char* const ENTER_WRITES[] = {"\x1b[?1049h", "\x1b[s", "\x1b[1;1H", "\x1b[?25l",
                                           "\x1b[38;5;15m\x1b[48;5;00m"};
static const char* const EXIT_WRITES[] = {"\x1b[u", "\x1b[?1049l", "\x1b[?25h"};
static const char CLEAR_SCREEN[] = "\x1b[2J";
static const char END_OF_INPUT[] = "ERROR: SYS_READ_STDIN received 0 bytes, exiting.\n";

/* Sizes of the writes after the clear: the statistics screen of a record with no finished
 * game; board, frame, keyboard or game-over message. Their bytes play no part: the check
 * compares the sizes of writes, not their text. */
enum {
    STATS_SCREEN_BYTES = 152,
    BOARD_BYTES = 570,
    FRAME_BYTES = 296,
    KEYBOARD_BYTES = 504,
    GAMEOVER_BYTES = 83
};
enum { KEY_ESC = 27, GAME_KEYS = 36, STATS_SIZE = 64 };
static char SCREEN_BYTES[BOARD_BYTES];

static struct floor_termios SETTINGS;
static struct floor_termios SAVED_SETTINGS;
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

static unsigned long set_of(const int* signals, unsigned long count) {
    unsigned long set = 0;
    for (unsigned long i = 0; i < count; ++i) {
        set |= SIGNAL_BIT(signals[i]);
    }
    return set;
}

static void make_signal_sets(void) {
    ENDING_SET = set_of(ENDING_SIGNALS, COUNT(ENDING_SIGNALS));
    for (int signal = FIRST_PROGRAM_REALTIME; signal <= LAST_PROGRAM_REALTIME; ++signal) {
        ENDING_SET |= SIGNAL_BIT(signal);
    }
    STOP_SET = set_of(STOP_SIGNALS, COUNT(STOP_SIGNALS));
    KEY_WAIT_HELD = STOP_SET | set_of(WAKE_SIGNALS, COUNT(WAKE_SIGNALS));
    HANDLED_SET = ENDING_SET | KEY_WAIT_HELD;
}

/* A query or a change of a signal's action, as the C library makes it. */
static void sigaction_call(int signal, const struct floor_sigaction* action,
                           struct floor_sigaction* old) {
    static int library_signals_open = 0;
    unsigned long found = 0;
    if (signal == SIGABRT_NR) {
        const unsigned long all = ALL_SIGNALS;
        sigprocmask_call(SIG_BLOCK_HOW, &all, &found);
    }
    if (action != 0 && action->handler != SIG_DFL_HANDLER && action->handler != SIG_IGN_HANDLER &&
        !library_signals_open) {
        const unsigned long library = C_LIBRARY_SIGNALS;
        sigprocmask_call(SIG_UNBLOCK_HOW, &library, 0);
        library_signals_open = 1;
    }
    floor_call(NR_RT_SIGACTION, signal, (long)action, (long)old, SIGSET_SIZE, 0);
    if (signal == SIGABRT_NR) {
        sigprocmask_call(SIG_SETMASK_HOW, &found, 0);
    }
}

/* The handlers of the floors end the run as the signal would. */
static void on_signal(int signal) {
    floor_call(NR_EXIT_GROUP, 128 + signal, 0, 0, 0, 0);
}

/* The handler, with the action found read back by the same call; a signal ignored at
 * start would get its action back at once (no benchmark run has one). The handler of an
 * ending signal is told how the signal came. */
static void handle_unless_ignored(int signal) {
    const unsigned long told = (ENDING_SET & SIGNAL_BIT(signal)) != 0 ? SA_SIGINFO_FLAG : 0;
    const struct floor_sigaction action = {on_signal, SA_RESTORER_FLAG | SA_ONSTACK_FLAG | told,
                                           floor_restore, HANDLED_SET};
    struct floor_sigaction found = {0, 0, 0, 0};
    sigaction_call(signal, &action, &found);
    if (found.handler == SIG_IGN_HANDLER) {
        sigaction_call(signal, &found, 0);
    }
}

/* Every signal held back while the handlers are set, the mask found kept and put back. */
static void install_handlers(void) {
    const unsigned long all = ALL_PROGRAM_SIGNALS;
    unsigned long start_mask = 0;
    sigprocmask_call(SIG_BLOCK_HOW, &all, &start_mask);
    make_signal_sets();
    const struct floor_stack stack = {SIGNAL_STACK, 0, SIGNAL_STACK_SIZE};
    floor_call(NR_SIGALTSTACK, (long)&stack, 0, 0, 0, 0);
    for (int signal = 1; signal <= LAST_SIGNAL; ++signal) {
        if (ENDING_SET & SIGNAL_BIT(signal)) {
            handle_unless_ignored(signal);
        }
    }
    for (unsigned long i = 0; i < COUNT(STOP_SIGNALS); ++i) {
        handle_unless_ignored(STOP_SIGNALS[i]);
    }
    for (unsigned long i = 0; i < COUNT(WAKE_SIGNALS); ++i) {
        handle_unless_ignored(WAKE_SIGNALS[i]);
    }
    sigprocmask_call(SIG_SETMASK_HOW, &start_mask, 0);
}

/* The program's look at who holds the terminal: the foreground group of fd 0, else of fd
 * 1, and, where there is one, its own group to compare. */
static void look_at_foreground(void) {
    int group = 0;
    if (floor_call(NR_IOCTL, 0, TIOCGPGRP_REQUEST, (long)&group, 0, 0) >= 0 ||
        floor_call(NR_IOCTL, 1, TIOCGPGRP_REQUEST, (long)&group, 0, 0) >= 0) {
        floor_call(NR_GETPGRP, 0, 0, 0, 0, 0);
    }
}

static void take_terminal_over(void) {
    unsigned long saved = 0;
    sigprocmask_call(SIG_BLOCK_HOW, &HANDLED_SET, &saved);
    for (unsigned long i = 0; i < COUNT(ENTER_WRITES); ++i) {
        put_text(ENTER_WRITES[i]);
    }
    floor_call(NR_IOCTL, 0, TCGETS_REQUEST, (long)&SETTINGS, 0, 0);
    floor_call(NR_IOCTL, 0, TCGETS_REQUEST, (long)&SAVED_SETTINGS, 0, 0);
    SETTINGS.cc[VMIN_INDEX] = 1;
    SETTINGS.cc[VTIME_INDEX] = 0;
    SETTINGS.lflag &= ~(unsigned)(ICANON_FLAG | ECHO_FLAG);
    floor_call(NR_IOCTL, 0, TCSETS_REQUEST, (long)&SETTINGS, 0, 0);
    sigprocmask_call(SIG_SETMASK_HOW, &saved, 0);
}

/* A write of the hand-back, once the output takes bytes. */
static void put_text_when_ready(const char* text) {
    struct {
        int fd;
        short events, revents;
    } output = {1, POLLOUT_EVENT, 0};
    if (floor_call(NR_POLL, (long)&output, 1, HAND_BACK_WAIT_MS, 0, 0) > 0) {
        put_text(text);
    }
}

/* Output held is let go; the screen handed back; with the terminal's settings restored,
 * anything still typed discarded. No benchmark run has a terminal on its input, so the
 * wait for the rest of an escape sequence is never made. */
static void leave(const char* message, int status) {
    unsigned long saved = 0;
    sigprocmask_call(SIG_BLOCK_HOW, &HANDLED_SET, &saved);
    floor_call(NR_IOCTL, 1, TCXONC_REQUEST, TCOOFF_ACTION, 0, 0);
    floor_call(NR_IOCTL, 1, TCXONC_REQUEST, TCOON_ACTION, 0, 0);
    for (unsigned long i = 0; i < COUNT(EXIT_WRITES); ++i) {
        put_text_when_ready(EXIT_WRITES[i]);
    }
    look_at_foreground();
    floor_call(NR_IOCTL, 0, TCSETSF_REQUEST, (long)&SAVED_SETTINGS, 0, 0);
    if (message != 0) {
        put_text_when_ready(message);
    }
    sigprocmask_call(SIG_SETMASK_HOW, &saved, 0);
    floor_call(NR_EXIT_GROUP, status, 0, 0, 0, 0);
}

static int is_record(const struct floor_stat* status) {
    return (status->mode & S_IFMT_BITS) == S_IFREG_BITS && status->size <= STATS_SIZE;
}

static long fstat_call(long fd, struct floor_stat* status) {
    return floor_call(NR_FSTAT, fd, (long)status, 0, 0, 0);
}

static void close_call(long fd) {
    floor_call(NR_CLOSE, fd, 0, 0, 0, 0);
}

/* The record file open and checked to be the record its name was, or -1. */
static long open_record(void) {
    const long name = floor_call(NR_OPENAT, AT_FDCWD_FD, (long)"stats.txt", STATS_NAME_FLAGS, 0, 0);
    if (name < 0) {
        return -1;
    }
    struct floor_stat checked;
    const long examined = fstat_call(name, &checked);
    close_call(name);
    if (examined != 0 || !is_record(&checked)) {
        return -1;
    }
    const long fd = floor_call(NR_OPENAT, AT_FDCWD_FD, (long)"stats.txt", STATS_OPEN_FLAGS, 0, 0);
    if (fd < 0) {
        return -1;
    }
    struct floor_stat opened;
    unsigned long filesystem[15];
    if (fstat_call(fd, &opened) != 0 || opened.dev != checked.dev || opened.ino != checked.ino ||
        !is_record(&opened) || floor_call(NR_FSTATFS, fd, (long)filesystem, 0, 0, 0) != 0) {
        close_call(fd);
        return -1;
    }
    return fd;
}

/* The record read under a lock of OPERATION, with the stop signals held; written back
 * after the read for an update. */
static void use_record(int operation, int update) {
    unsigned long found = 0;
    sigprocmask_call(SIG_BLOCK_HOW, &STOP_SET, &found);
    const unsigned long added = STOP_SET & ~found;
    const long fd = open_record();
    if (fd < 0) {
        sigprocmask_call(SIG_UNBLOCK_HOW, &added, 0);
        return;
    }
    floor_call(NR_FLOCK, fd, operation | LOCK_NB_OP, 0, 0, 0);
    struct floor_stat named;
    floor_call(NR_LSTAT, (long)"stats.txt", (long)&named, 0, 0, 0);
    const long count = floor_call(NR_READ, fd, (long)RECORD, sizeof RECORD, 0, 0);
    unsigned long limit[2];
    if (update && count >= 0 &&
        floor_call(NR_PRLIMIT64, 0, RLIMIT_FSIZE_RESOURCE, 0, (long)limit, 0) == 0) {
        floor_call(NR_PWRITE64, fd, (long)RECORD, sizeof RECORD, 0, 0);
    }
    close_call(fd);
    sigprocmask_call(SIG_UNBLOCK_HOW, &added, 0);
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
    unsigned long saved = 0;
    sigprocmask_call(SIG_BLOCK_HOW, &KEY_WAIT_HELD, &saved);
    floor_call(NR_PPOLL, (long)&input, 1, 0, (long)&saved, SIGSET_SIZE);
    sigprocmask_call(SIG_SETMASK_HOW, &saved, 0);
    unsigned char key = 0;
    if (floor_call(NR_READ, 0, (long)&key, 1, 0, 0) != 1) {
        leave(END_OF_INPUT, 1);
    }
    return key;
}

static void floor_run(void) {
    install_handlers();
    look_at_foreground();
    take_terminal_over();
    use_record(LOCK_SH_OP, 0);
    put(CLEAR_SCREEN, sizeof CLEAR_SCREEN - 1);
    put(SCREEN_BYTES, STATS_SCREEN_BYTES);
    /* Keys read since the one that started the current game, that one included. */
    unsigned keys_in_game = 0;
    while (read_key() != KEY_ESC) {
        if (keys_in_game == GAME_KEYS + 1) {
            keys_in_game = 0;
        }
        if (++keys_in_game == GAME_KEYS + 1) {
            use_record(LOCK_EX_OP, 1);
            game_screen(GAMEOVER_BYTES);
        } else {
            game_screen(KEYBOARD_BYTES);
        }
    }
    leave(0, 0);
}

#endif
