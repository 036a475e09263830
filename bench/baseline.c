/* The floor against which the program's run time is measured: a static C program with no
 * game in it that makes the system calls fiveword makes, in the same order, with writes of
 * the same sizes, and nothing else.
 *
 * Start-up: the signal mask and handlers, the four writes that take the terminal over, two
 * TCGETS and one TCSETS on the standard input, the statistics file (openat, fstat, shared
 * flock, read of 64 bytes, close, when it exists) and the statistics screen (the clear, then
 * the screen of a record of no games, byte for byte).
 *
 * Then per key: ppoll on the standard input and a read of one byte. ESC hands the terminal
 * back (TCSETS and three writes) and exits with status 0; the end of the input exits with
 * status 1, as the program does. Any other key is taken as the scripted lost game of the
 * replay benchmark plays it: a game screen (four writes of 4, 570, 296 and 504 bytes) before
 * each of its 36 keys (six rows of five letters and Enter); after the 36th key, the record
 * update (openat, fstat, exclusive flock, read, pwrite, close, when the file exists) and the
 * game-over screen (four writes of 4, 570, 296 and 83 bytes); the key read on that screen
 * starts the next game.
 *
 * With the argument masked-read, two variations of the same calls: SIGPIPE is ignored
 * right after the signals are blocked, before the first write, and every key read is made
 * with the key wait's signal mask in force (rt_sigprocmask before and after the read).
 * bench/syscalls.sh tells which variant the program's calls match.
 *
 * Built with -static -O2 -s, like the release program, so that both pay the same cost of
 * loading and of the C library's start-up. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

enum { KEY_ESC = 27, GAME_KEYS = 36, STATS_SIZE = 64 };

static const char ENTER_STRINGS[4][9] = {"\x1b[?1049h", "\x1b[s", "\x1b[1;1H", "\x1b[?25l"};
static const char EXIT_STRINGS[3][9] = {"\x1b[?1049l", "\x1b[u", "\x1b[?25h"};
static const char CLEAR_SCREEN[] = "\x1b[2J";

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
static char BOARD[BOARD_BYTES];
static char FRAME[FRAME_BYTES];
static char KEYBOARD[KEYBOARD_BYTES];
static char GAMEOVER[GAMEOVER_BYTES];

static struct termios SETTINGS;
static struct termios SAVED_SETTINGS;
static sigset_t KEY_WAIT_MASK;
static unsigned char RECORD[STATS_SIZE];
static int MASKED_READ;

static void put(const void* bytes, size_t count) {
    if (write(1, bytes, count) < 0) {
        /* Output that cannot be written is given up, as by the program. */
    }
}

static void on_signal(int signal_number) {
    (void)signal_number;
}

static sigset_t handled_signals(void) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGQUIT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGCONT);
    return set;
}

static void install(int signal_number) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_signal;
    action.sa_mask = handled_signals();
    sigaction(signal_number, &action, NULL);
}

static int open_record(void) {
    const int fd = openat(AT_FDCWD, "stats.txt", O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat status;
    if (fd >= 0 && (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))) {
        close(fd);
        return -1;
    }
    return fd;
}

static void read_record(int fd, int operation) {
    flock(fd, operation);
    if (read(fd, RECORD, sizeof RECORD) < 0) {
        /* A record that cannot be read counts as empty. */
    }
}

static void game_screen(const char* last, size_t last_size) {
    put(CLEAR_SCREEN, 4);
    put(BOARD, sizeof BOARD);
    put(FRAME, sizeof FRAME);
    put(last, last_size);
}

static unsigned char read_key(void) {
    struct pollfd input = {0, POLLIN, 0};
    unsigned char key = 0;
    ppoll(&input, 1, NULL, &KEY_WAIT_MASK);
    sigset_t outside;
    if (MASKED_READ) {
        sigprocmask(SIG_SETMASK, &KEY_WAIT_MASK, &outside);
    }
    const ssize_t count = read(0, &key, 1);
    if (MASKED_READ) {
        sigprocmask(SIG_SETMASK, &outside, NULL);
    }
    if (count != 1) {
        ioctl(0, TCSETS, &SAVED_SETTINGS);
        for (int i = 0; i < 3; ++i) {
            put(EXIT_STRINGS[i], strlen(EXIT_STRINGS[i]));
        }
        static const char message[] = "ERROR: SYS_READ_STDIN received 0 bytes, exiting.\n";
        put(message, sizeof message - 1);
        _exit(1);
    }
    return key;
}

int main(int argc, char** argv) {
    MASKED_READ = argc > 1 && strcmp(argv[1], "masked-read") == 0;
    memset(BOARD, ' ', sizeof BOARD);
    memset(FRAME, ' ', sizeof FRAME);
    memset(KEYBOARD, ' ', sizeof KEYBOARD);
    memset(GAMEOVER, ' ', sizeof GAMEOVER);

    const sigset_t handled = handled_signals();
    sigprocmask(SIG_BLOCK, &handled, NULL);
    if (MASKED_READ) {
        signal(SIGPIPE, SIG_IGN);
    }
    for (int i = 0; i < 4; ++i) {
        put(ENTER_STRINGS[i], strlen(ENTER_STRINGS[i]));
    }
    ioctl(0, TCGETS, &SETTINGS);
    ioctl(0, TCGETS, &SAVED_SETTINGS);
    SETTINGS.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
    SETTINGS.c_cc[VMIN] = 1;
    SETTINGS.c_cc[VTIME] = 0;
    ioctl(0, TCSETS, &SETTINGS);
    install(SIGINT);
    install(SIGQUIT);
    install(SIGTERM);
    install(SIGHUP);
    install(SIGTSTP);
    install(SIGCONT);
    if (!MASKED_READ) {
        signal(SIGPIPE, SIG_IGN);
    }
    sigset_t unblock = handled;
    sigdelset(&unblock, SIGCONT);
    sigprocmask(SIG_UNBLOCK, &unblock, NULL);
    sigprocmask(SIG_BLOCK, NULL, &KEY_WAIT_MASK);
    sigdelset(&KEY_WAIT_MASK, SIGCONT);

    int fd = open_record();
    if (fd >= 0) {
        read_record(fd, LOCK_SH);
        close(fd);
    }
    put(CLEAR_SCREEN, 4);
    put(STATS_SCREEN, sizeof STATS_SCREEN - 1);

    /* Keys read since the one that started the current game, that one included: the
     * starting key and the first 35 keys of the game are each followed by a game screen,
     * the 36th by the record update and the game-over screen. */
    unsigned keys_in_game = 0;
    for (;;) {
        if (read_key() == KEY_ESC) {
            break;
        }
        if (keys_in_game == GAME_KEYS + 1) {
            keys_in_game = 0;
        }
        if (++keys_in_game == GAME_KEYS + 1) {
            fd = open_record();
            if (fd >= 0) {
                read_record(fd, LOCK_EX);
                if (pwrite(fd, RECORD, sizeof RECORD, 0) < 0) {
                    /* A record that cannot be written is left as it is. */
                }
                close(fd);
            }
            game_screen(GAMEOVER, sizeof GAMEOVER);
        } else {
            game_screen(KEYBOARD, sizeof KEYBOARD);
        }
    }

    ioctl(0, TCSETS, &SAVED_SETTINGS);
    for (int i = 0; i < 3; ++i) {
        put(EXIT_STRINGS[i], strlen(EXIT_STRINGS[i]));
    }
    _exit(0);
}
