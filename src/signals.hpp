// Signals and job control. The handlers only hand the terminal back and re-raise, or set
// a flag; the main flow takes the flags up at its safe points (every write to the
// standard output, the key read, the pause): it stops there for real with the terminal
// handed back, waits until it holds the terminal again, takes it over and has the screen
// drawn anew.
#pragma once

#include <signal.h>

namespace fiveword {

// A stop asked for (the number of the stop signal), a continue, a change of the
// terminal's size: set by the handlers, taken up by sys_take_up_signals.
extern volatile sig_atomic_t SIGNAL_STOP;
extern volatile sig_atomic_t SIGNAL_CONTINUED;
extern volatile sig_atomic_t SIGNAL_RESIZED;

// Set when the terminal has been taken over again or resized: the next key read hands
// back the redraw marker instead of a key.
extern volatile sig_atomic_t SIGNAL_REDRAW;

// The signals whose handlers only set a flag: the stops, the continue and the resize.
extern const sigset_t FLAG_SIGNALS;

void sys_install_signal_handlers();
void sys_take_up_signals();
// Waits until the descriptor is ready for the events (poll's), letting the stop, continue
// and resize signals through only during the wait. False when the wait was interrupted or
// one of their flags is up: the caller takes the signals up and waits again.
bool sys_wait_ready(int fd, short events);
void sys_wait_for_foreground();
[[noreturn]] void sys_die_by_signal(int signal);

// Every handled signal held back, and let through again as before.
void sys_hold_signals(sigset_t* saved);
void sys_release_signals(const sigset_t* saved);

// The stop signals held back around the record's locked section, so that the program
// never stops with the lock held; one that arrived meanwhile is taken up after.
void sys_hold_stop_signals();
void sys_release_stop_signals();

// The first ending signal that came while the ending signals were held: its handler only
// notes it, and a wait that it interrupts gives up at once.
extern volatile sig_atomic_t ENDING_SIGNAL;

// The ending signals held around the record's file work and the exit, so that the last try
// of a dying program never runs beside an unfinished one; the release ends the program by
// the signal noted meanwhile, with its own last try.
void sys_hold_ending_signals();
void sys_release_ending_signals();

// Takes out of mask the ending signals that the program handles, so that a wait under it
// is interrupted by them (while they are held, their handler only notes them).
void sys_let_ending_signals_through(sigset_t* mask);

// The end of the exit: the mask found before it is put back, which lets through the ending
// signals held back meanwhile; the first of them, or the one noted, ends the program.
void sys_end_by_held_signal(const sigset_t* saved);

} // namespace fiveword
