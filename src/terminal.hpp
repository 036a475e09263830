// The terminal taken over and handed back: the writes that reach it (those of the
// hand-back bounded, safe in a signal handler), output held with Ctrl-S let go, and the
// keys still on their way after ESC discarded.
#pragma once

#include <signal.h>
#include <stdint.h>

namespace fiveword {

// 1 while the terminal is taken over: the alternate screen, the hidden cursor, raw mode.
extern volatile sig_atomic_t TERMINAL_TAKEN_OVER;

// How long each write of the hand-back waits at most for the terminal to take bytes; a
// terminal that has taken nothing for that long is stuck, and the rest of the hand-back is
// not written.
inline constexpr int HAND_BACK_WAIT_LIMIT_MS = 1000;

// After ESC, how long the rest of a key's sequence may still be on its way (a slow link):
// what arrives meanwhile is discarded, never echoed.
inline constexpr uint64_t ESCAPE_TAIL_WAIT_NS = 100000000;
static_assert(ESCAPE_TAIL_WAIT_NS < 1000000000 / 5, "ESC leaves without a delay anyone notices");

// The screens' writes, which take up a stop, a continue or a resize first.
void sys_print_bytes(const char* text, uint64_t length);
// The writes that take the terminal over, made with every handled signal held.
void sys_print_plain(const char* text);
// The writes of the hand-back, each after a bounded wait for the terminal to take bytes.
void sys_print_bounded(const char* text);

bool sys_terminal_is_ours();
void sys_take_terminal_over();
void sys_retake_terminal();
void sys_hand_terminal_back(int when);
// The output let go and a fresh limit for the hand-back's writes.
void sys_begin_hand_back();
// The settings found at start put back as the program leaves, after ESC once the rest of
// its key has had time to come; what is still typed is discarded.
void sys_restore_settings_at_exit(bool after_escape);

} // namespace fiveword
