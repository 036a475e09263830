#include "terminal.hpp"

#include "signals.hpp"
#include "syscalls.hpp"
#include "termios.hpp"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

namespace fiveword {

volatile sig_atomic_t TERMINAL_TAKEN_OVER = 0;

// ---------------------------------------------------------------------------------------
// Writes to the terminal

// How a write to the standard output waits for the terminal. Gated: the screens' writes,
// which take up a stop, a continue or a resize before the first byte and wherever the
// write was interrupted, so that after a stop the rest goes to the terminal taken over
// again; output whose reader has gone ends the program as the broken pipe's signal does,
// even where the signal is ignored. Plain: taking the terminal over, with every handled
// signal held. Bounded: handing the terminal back, safe in a signal handler, never waiting
// without limit.
static constexpr uint64_t WRITE_GATED = 0;
static constexpr uint64_t WRITE_PLAIN = 1;
static constexpr uint64_t WRITE_BOUNDED = 2;

// Set when a write of the hand-back found the terminal taking nothing within the limit:
// the rest of that hand-back is not written.
static volatile sig_atomic_t OUTPUT_STUCK = 0;

static bool sys_output_ready_within(int milliseconds) {
    pollfd output{1, POLLOUT, 0};
    return ::poll(&output, 1, milliseconds) > 0;
}

// A terminal whose open file is non-blocking refuses bytes it has no room for: the write
// waits until it takes more.
static void sys_wait_for_output(uint64_t mode) {
    if (mode == WRITE_GATED) {
        sys_wait_ready(1, POLLOUT);
    } else if (mode == WRITE_PLAIN) {
        sys_output_ready_within(-1);
    }
}

// A bounded write goes ahead only once the terminal takes bytes, so that it never blocks.
static bool sys_may_write(uint64_t mode) {
    if (mode != WRITE_BOUNDED) {
        return true;
    }
    if (OUTPUT_STUCK == 0 && !sys_output_ready_within(HAND_BACK_WAIT_LIMIT_MS)) {
        OUTPUT_STUCK = 1;
    }
    return OUTPUT_STUCK == 0;
}

// Writes every byte, with at least one write even for an empty text: a short write is
// continued, an interrupted or refused one tried again; any other failure gives the rest
// up.
static void sys_write_all(const char* text, uint64_t length, uint64_t mode) {
    for (;;) {
        if (mode == WRITE_GATED) {
            sys_take_up_signals();
        }
        if (!sys_may_write(mode)) {
            return;
        }
        const int64_t written = sys_write(1, text, length);
        if (written < 0 && errno == EPIPE && mode == WRITE_GATED) {
            sys_die_by_signal(SIGPIPE);
        }
        if (written < 0 && errno == EAGAIN) {
            sys_wait_for_output(mode);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        const auto done = static_cast<uint64_t>(written);
        if (written < 0 || done >= length || done == 0) {
            return;
        }
        text += done;
        length -= done;
    }
}

void sys_print_plain(const char* text) {
    sys_write_all(text, strlen(text), WRITE_PLAIN);
}

void sys_print_bounded(const char* text) {
    sys_write_all(text, strlen(text), WRITE_BOUNDED);
}

void sys_print_bytes(const char* text, uint64_t length) {
    sys_write_all(text, length, WRITE_GATED);
}

// ---------------------------------------------------------------------------------------
// Taking the terminal over and handing it back

// A terminal that belongs to another process group is not ours to touch. Without a
// terminal on the standard input, the one of the standard output counts.
bool sys_terminal_is_ours() {
    pid_t foreground = ::tcgetpgrp(0);
    if (foreground < 0) {
        foreground = ::tcgetpgrp(1);
    }
    return foreground < 0 || foreground == ::getpgrp();
}

// A terminal never handed back (a stop the program could not see, or a continue without
// a stop) is still on the alternate screen: entering it again would save the cursor's
// place on it over the place saved on the normal screen, and the shell's prompt would
// come back there. Only the cursor is put top left and hidden again.
static void sys_enter_again_unless_handed_back() {
    if (TERMINAL_TAKEN_OVER == 0) {
        sys_enter_new_terminal();
    } else {
        sys_print_plain(CURSOR_TOP_LEFT_STRING);
        sys_print_plain(HIDE_CURSOR);
    }
}

// Made whole before any handler can hand the terminal back. The text is white on black
// from the start; leaving the alternate screen restores the colours in force before it.
// The first time, raw mode is made from the settings found; after a continue, the raw
// mode made at start is applied without asking for the settings again, which may still be
// the program's own after a stop it could not see.
static void sys_take_over(bool first_time) {
    sigset_t saved;
    sys_hold_signals(&saved);
    sys_enter_again_unless_handed_back();
    sys_print_plain(WHITE_ON_BLACK_STRING);
    if (first_time) {
        set_termios();
    } else {
        sys_tcsetattr(&TERMIOS_BUFF, TCSANOW);
    }
    TERMINAL_TAKEN_OVER = 1;
    sys_release_signals(&saved);
}

void sys_take_terminal_over() {
    sys_take_over(true);
}

void sys_retake_terminal() {
    sys_take_over(false);
}

// Output held with Ctrl-S is let go, as the kernel does for the interrupt key: a start
// alone undoes only a stop of this kind, so one is made first. Then a fresh limit for the
// hand-back's writes.
void sys_begin_hand_back() {
    ::tcflow(1, TCOOFF);
    ::tcflow(1, TCOON);
    OUTPUT_STUCK = 0;
}

// Safe in a signal handler. A terminal held by another process group was handed back
// before the program lost it; touching it now would disturb the shell that holds it.
void sys_hand_terminal_back(int when) {
    if (TERMINAL_TAKEN_OVER == 0 || !sys_terminal_is_ours()) {
        return;
    }
    sys_begin_hand_back();
    reset_termios(when);
    sys_exit_new_terminal();
    TERMINAL_TAKEN_OVER = 0;
}

// Leaving without a message is ESC's, which may be the first byte of a key whose rest is
// still on its way: raw mode stays, echo off, for that long. What is still typed then is
// discarded with the settings' restoring, so that it never reaches the shell; a terminal
// that another process group holds by then (the game put in the background meanwhile)
// keeps that group's settings.
void sys_restore_settings_at_exit(bool after_escape) {
    if (after_escape && RAW_MODE_SET != 0) {
        sys_pause(ESCAPE_TAIL_WAIT_NS, false);
    }
    if (sys_terminal_is_ours()) {
        reset_termios(TCSAFLUSH);
    }
}

} // namespace fiveword
