// The program's dealings with the terminal and the process: the escape sequences that
// take the screen over and hand it back, the terminal's settings, writing a text, the key
// read, the pause and the one exit path; the shared text routines; the thin wrappers of
// the statistics file.
#pragma once

#include <stdint.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <termios.h>

namespace fiveword {

inline constexpr char ENTER_ALTERNATE_SCREEN_STRING[] = "\x1b[?1049h";
inline constexpr char STORE_CURSOR_STRING[] = "\x1b[s";
inline constexpr char CURSOR_TOP_LEFT_STRING[] = "\x1b[1;1H";
inline constexpr char HIDE_CURSOR[] = "\x1b[?25l";
// White text on background 0, written as one text after the enter sequence: every screen,
// the statistics screen included, is white on black on a light terminal theme as on a
// dark one.
inline constexpr char WHITE_ON_BLACK_STRING[] = "\x1b[38;5;15m\x1b[48;5;00m";
// The cursor saved inside the alternate screen is restored before leaving it, so that
// leaving it puts back the place saved on entering it, in every terminal.
inline constexpr char RESTORE_CURSOR_STRING[] = "\x1b[u";
inline constexpr char EXIT_ALTERNATE_SCREEN_STRING[] = "\x1b[?1049l";
inline constexpr char SHOW_CURSOR[] = "\x1b[?25h";
inline constexpr char ERROR_READ_ZERO_BYTES[] =
    "ERROR: SYS_READ_STDIN received 0 bytes, exiting.\n";
inline constexpr char ERROR_READ_FAILED[] = "ERROR: SYS_READ_STDIN failed, exiting.\n";

// Access mode of the statistics file: read and write, no creation, no truncation, no
// appending.
inline constexpr int OPEN_FLAGS = 2;

// What the program still owes before it leaves, set by the module that owes it: run by
// the exit path before the terminal is handed back (patient: with one more bounded wait)
// and by an ending signal after it (one try that does not wait), it returns a line to
// write on the normal screen after the exit message, or null.
extern const char* (*BEFORE_EXIT)(bool patient);

// Handed back by sys_read_stdin instead of a key when the program has taken the terminal
// over again after a stop, or the terminal has been resized: the caller draws its screen
// anew.
inline constexpr uint64_t KEY_REDRAW = 256;

void sys_enter_new_terminal();
void sys_exit_new_terminal();
void sys_print(const char* text);
void sys_tcgetattr(struct termios* settings);
int64_t sys_tcsetattr(const struct termios* settings, int when);
uint64_t sys_read_stdin();
void sys_sleep(uint64_t nanoseconds);
// Gated as the screens' writes are, a stop during the pause is taken up at once. Ungated
// (the exit's wait for the rest of a key), nothing is done to the terminal: a flag waits
// for the next safe point.
void sys_pause(uint64_t nanoseconds, bool gated);
[[noreturn]] void sys_exit(const char* message);
// The last try of a program that an ending signal ends, its line written after the
// hand-back where the terminal takes bytes. Safe in a signal handler.
void sys_tell_what_is_owed(bool patient);

uint64_t strlen(const char* text);
void sys_fill_memory(void* destination, uint64_t count, uint64_t value);
// Writes the decimal digits of a number, most significant first, to end just before end;
// returns where they begin.
char* decimal_digits(uint64_t number, char* end);
// The decimal digits packed into one word, most significant digit in the lowest byte.
uint64_t itoa(uint64_t number);

int64_t sys_open(const char* path);
int64_t sys_read(int64_t fd, void* buffer, uint64_t count);
int64_t sys_write(int64_t fd, const void* buffer, uint64_t count);
int64_t sys_pwrite(int64_t fd, const void* buffer, uint64_t count, uint64_t offset);
int64_t sys_close(int64_t fd);
int64_t sys_open_name(const char* path);
int64_t sys_fstat(int64_t fd, struct stat* status);
int64_t sys_fstatfs(int64_t fd, struct statfs* status);
int64_t sys_stat(const char* path, struct stat* status);
int64_t sys_readlink(int64_t fd, char* buffer, uint64_t size);
uint64_t sys_geteuid();
uint64_t sys_file_size_limit();

} // namespace fiveword
