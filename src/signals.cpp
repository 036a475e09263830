#include "signals.hpp"

#include "syscalls.hpp"
#include "terminal.hpp"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

namespace fiveword {

volatile sig_atomic_t SIGNAL_STOP = 0;
volatile sig_atomic_t SIGNAL_CONTINUED = 0;
volatile sig_atomic_t SIGNAL_RESIZED = 0;
volatile sig_atomic_t SIGNAL_REDRAW = 0;
volatile sig_atomic_t ENDING_SIGNAL = 0;

// How deep the holds of the ending signals go: while above 0, their handler notes the
// first and returns.
static volatile sig_atomic_t ENDING_HELD = 0;

// The signals blocked when the program started; they are never unblocked.
static sigset_t START_MASK;

// Every signal whose default action ends the process, the real-time ones aside.
static constexpr int ENDING_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                                         SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE,
                                         SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
                                         SIGPROF, SIGIO,   SIGPWR,    SIGSYS};

static constexpr int STOP_SIGNALS[] = {SIGTSTP, SIGTTIN, SIGTTOU};

const sigset_t FLAG_SIGNALS = [] {
    sigset_t flags;
    sigemptyset(&flags);
    for (const int signal : STOP_SIGNALS) {
        sigaddset(&flags, signal);
    }
    sigaddset(&flags, SIGCONT);
    sigaddset(&flags, SIGWINCH);
    return flags;
}();

// The handlers of the ending signals run here, so that a stack overflow can still hand
// the terminal back.
alignas(16) static unsigned char SIGNAL_STACK[65536];

// The ending signals, real-time ones included, and every signal with a handler of the
// program, held back while a handler runs.
static sigset_t ENDING_SET;
static sigset_t HANDLED_SIGNALS;

// The stop signals the program handles (not ignored or blocked at start): only these are
// ever turned into a real stop.
static sigset_t OWN_STOP_SIGNALS;

// The ending signals the program handles (not ignored or blocked at start).
static sigset_t OWN_ENDING_SIGNALS;

// ---------------------------------------------------------------------------------------
// Handlers

// The signals of a fault in the program itself: returning from their handler would only
// make the fault again, so they are never held.
static bool sys_is_fault(int signal, const siginfo_t* info) {
    const bool fault = signal == SIGSEGV || signal == SIGBUS || signal == SIGILL ||
                       signal == SIGFPE || signal == SIGTRAP || signal == SIGSYS;
    return fault && info->si_code > 0;
}

static void sys_signal_end(int signal, siginfo_t* info, void*) {
    if (ENDING_HELD == 0 || sys_is_fault(signal, info)) {
        sys_die_by_signal(signal);
    }
    if (ENDING_SIGNAL == 0) {
        ENDING_SIGNAL = signal;
    }
}

static void sys_signal_stop(int signal) {
    SIGNAL_STOP = signal;
}

static void sys_signal_continue(int) {
    SIGNAL_CONTINUED = 1;
}

static void sys_signal_resize(int) {
    SIGNAL_RESIZED = 1;
}

// The signal takes its default action with nothing else let through meanwhile. The signal
// is raised while held back and arrives as it is let through.
[[noreturn]] static void sys_raise_default(int signal) {
    ::sigprocmask(SIG_BLOCK, &HANDLED_SIGNALS, nullptr);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::_exit(128 + signal);
}

// Hands the terminal back as the exit path does and takes the exit's last try, one that
// does not wait, before the signal takes its default action.
[[noreturn]] void sys_die_by_signal(int signal) {
    ::sigprocmask(SIG_BLOCK, &HANDLED_SIGNALS, nullptr);
    sys_hand_terminal_back(TCSAFLUSH);
    sys_tell_what_is_owed(false);
    sys_raise_default(signal);
}

// ---------------------------------------------------------------------------------------
// Installation

// Without SA_RESTART: a blocked read, write, wait or pause returns when a signal comes,
// so that the main flow takes it up at once.
static struct sigaction sys_action_of(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = HANDLED_SIGNALS;
    action.sa_flags = SA_ONSTACK;
    return action;
}

// The ending signals' action: their handler is told how the signal came.
static struct sigaction sys_ending_action() {
    struct sigaction action = sys_action_of(nullptr);
    action.sa_sigaction = sys_signal_end;
    action.sa_flags |= SA_SIGINFO;
    return action;
}

static void sys_set_handler(int signal, void (*handler)(int)) {
    const struct sigaction action = sys_action_of(handler);
    ::sigaction(signal, &action, nullptr);
}

// A signal ignored at start (a game run under nohup) stays ignored: its action found is
// put back at once, and one that came meanwhile, held back by the installation, is
// discarded with it. One blocked at start stays blocked, its handler never called.
// Whether the handler can ever run.
static bool sys_handle_unless_ignored(int signal, const struct sigaction& action) {
    struct sigaction found {};
    ::sigaction(signal, &action, &found);
    if (found.sa_handler == SIG_IGN) {
        ::sigaction(signal, &found, nullptr);
        return false;
    }
    return sigismember(&START_MASK, signal) == 0;
}

static void sys_collect_handled_signals() {
    sigemptyset(&ENDING_SET);
    for (const int signal : ENDING_SIGNALS) {
        sigaddset(&ENDING_SET, signal);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        sigaddset(&ENDING_SET, signal);
    }
    sigorset(&HANDLED_SIGNALS, &ENDING_SET, &FLAG_SIGNALS);
}

// Every signal is held back while the handlers are set, so that none reaches a handler
// meant for a signal that turns out to be ignored; the mask found at start is kept and
// put back at the end.
void sys_install_signal_handlers() {
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &START_MASK);
    sys_collect_handled_signals();
    sigemptyset(&OWN_ENDING_SIGNALS);
    const stack_t stack{SIGNAL_STACK, 0, sizeof SIGNAL_STACK};
    ::sigaltstack(&stack, nullptr);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&ENDING_SET, signal) == 1) {
            if (sys_handle_unless_ignored(signal, sys_ending_action())) {
                sigaddset(&OWN_ENDING_SIGNALS, signal);
            }
        }
    }
    sigemptyset(&OWN_STOP_SIGNALS);
    for (const int signal : STOP_SIGNALS) {
        if (sys_handle_unless_ignored(signal, sys_action_of(sys_signal_stop))) {
            sigaddset(&OWN_STOP_SIGNALS, signal);
        }
    }
    sys_handle_unless_ignored(SIGCONT, sys_action_of(sys_signal_continue));
    sys_handle_unless_ignored(SIGWINCH, sys_action_of(sys_signal_resize));
    ::sigprocmask(SIG_SETMASK, &START_MASK, nullptr);
}

// ---------------------------------------------------------------------------------------
// Holding signals back

void sys_hold_signals(sigset_t* saved) {
    ::sigprocmask(SIG_BLOCK, &HANDLED_SIGNALS, saved);
}

void sys_release_signals(const sigset_t* saved) {
    ::sigprocmask(SIG_SETMASK, saved, nullptr);
}

// The mask in force when the stop signals were held back.
static sigset_t STOP_HOLD_FOUND;

void sys_hold_stop_signals() {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : STOP_SIGNALS) {
        sigaddset(&stops, signal);
    }
    ::sigprocmask(SIG_BLOCK, &stops, &STOP_HOLD_FOUND);
}

// Only what the hold added is let through, never a stop signal that was blocked before
// (at start, say); a stop that arrived meanwhile runs its handler here and is taken up at
// the next safe point.
void sys_release_stop_signals() {
    sigset_t added;
    sigemptyset(&added);
    for (const int signal : STOP_SIGNALS) {
        if (sigismember(&STOP_HOLD_FOUND, signal) == 0) {
            sigaddset(&added, signal);
        }
    }
    ::sigprocmask(SIG_UNBLOCK, &added, nullptr);
}

void sys_hold_ending_signals() {
    ENDING_HELD = ENDING_HELD + 1;
}

// The outermost release takes the note up; a signal that comes after the look at it ends
// the program itself.
void sys_release_ending_signals() {
    ENDING_HELD = ENDING_HELD - 1;
    const int signal = ENDING_SIGNAL;
    if (ENDING_HELD == 0 && signal != 0) {
        ENDING_SIGNAL = 0;
        sys_die_by_signal(signal);
    }
}

void sys_let_ending_signals_through(sigset_t* mask) {
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&OWN_ENDING_SIGNALS, signal) == 1) {
            sigdelset(mask, signal);
        }
    }
}

// The terminal is handed back and the last try taken already: the signal ends the
// program at once.
void sys_end_by_held_signal(const sigset_t* saved) {
    ::sigprocmask(SIG_SETMASK, saved, nullptr);
    if (ENDING_SIGNAL != 0) {
        sys_raise_default(ENDING_SIGNAL);
    }
}

// ---------------------------------------------------------------------------------------
// Stops, continues and resizes, taken up by the main flow

// The signal's default action: the program stops here and goes on when continued. For an
// orphaned process group, which no shell could continue, the kernel discards the stop.
static void sys_stop_for_real(int signal) {
    if (sigismember(&OWN_STOP_SIGNALS, signal) == 0) {
        return;
    }
    sys_set_handler(signal, SIG_DFL);
    ::raise(signal);
    sys_set_handler(signal, sys_signal_stop);
}

// Where the program cannot be stopped, it sleeps until a signal comes; none can slip in
// between the last look and the sleep.
static void sys_sleep_unless_continued() {
    sigset_t saved;
    sys_hold_signals(&saved);
    if (SIGNAL_CONTINUED == 0 && !sys_terminal_is_ours()) {
        ::sigsuspend(&saved);
    }
    sys_release_signals(&saved);
}

// The process group waits, stopped, until its shell gives it the terminal; where it
// cannot be stopped (an orphaned group, a stop signal ignored at start), asleep instead of
// spinning. The ending signals end it meanwhile.
void sys_wait_for_foreground() {
    while (!sys_terminal_is_ours()) {
        SIGNAL_CONTINUED = 0;
        sys_stop_for_real(SIGTTOU);
        sys_sleep_unless_continued();
    }
    SIGNAL_CONTINUED = 0;
}

// The stop, continue and resize signals are held back from the last look at their flags
// until the wait, which lets them through, so that none of them can slip in between and
// leave the wait waiting.
bool sys_wait_ready(int fd, short events) {
    sigset_t saved;
    ::sigprocmask(SIG_BLOCK, &FLAG_SIGNALS, &saved);
    bool interrupted = SIGNAL_STOP != 0 || SIGNAL_CONTINUED != 0 || SIGNAL_RESIZED != 0;
    if (!interrupted) {
        pollfd ready{fd, events, 0};
        interrupted = ::ppoll(&ready, 1, nullptr, &saved) < 0 && errno == EINTR;
    }
    ::sigprocmask(SIG_SETMASK, &saved, nullptr);
    return !interrupted;
}

static void sys_take_up_stop(int signal) {
    sigset_t saved;
    sys_hold_signals(&saved);
    sys_hand_terminal_back(TCSANOW);
    sys_release_signals(&saved);
    sys_stop_for_real(signal);
    SIGNAL_CONTINUED = 1;
}

// Called before every write to the standard output and wherever a wait was interrupted.
void sys_take_up_signals() {
    if (SIGNAL_STOP != 0) {
        const int signal = SIGNAL_STOP;
        SIGNAL_STOP = 0;
        sys_take_up_stop(signal);
    }
    if (SIGNAL_CONTINUED != 0) {
        sys_wait_for_foreground();
        sys_retake_terminal();
        SIGNAL_REDRAW = 1;
    }
    if (SIGNAL_RESIZED != 0) {
        SIGNAL_RESIZED = 0;
        SIGNAL_REDRAW = 1;
    }
}

} // namespace fiveword
