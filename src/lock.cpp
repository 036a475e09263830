#include "lock.hpp"

#include "signals.hpp"

#include <errno.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/time.h>
#include <time.h>

// How long the game waits for the record's lock, in milliseconds: about 2 s. The tests'
// builds of this module wait less or longer.
#ifndef FIVEWORD_LOCK_WAIT_MS
#define FIVEWORD_LOCK_WAIT_MS 2000
#endif

namespace fiveword {

uint64_t LOCK_WAIT_LIMIT_NS = uint64_t{FIVEWORD_LOCK_WAIT_MS} * 1000000;

uint64_t sys_monotonic_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000 + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t sys_lock_deadline() {
    return sys_monotonic_ns() + LOCK_WAIT_LIMIT_NS;
}

// The lock wait's timer rings with SIGALRM from the kernel; an alarm sent by anyone else
// is noted and raised again once the wait is over, for the action found before it.
static volatile sig_atomic_t LOCK_FOREIGN_ALARM = 0;

static void sys_lock_alarm(int, siginfo_t* info, void*) {
    if (info->si_code != SI_KERNEL) {
        LOCK_FOREIGN_ALARM = 1;
    }
}

// The next ring in at most the interval, then one every interval, until disarmed: a ring
// that comes before the lock request sleeps is followed by another.
static void sys_arm_lock_timer(uint64_t remaining_ns) {
    const uint64_t first_us = remaining_ns / 1000 < LOCK_WAKE_INTERVAL_US ? remaining_ns / 1000 + 1
                                                                          : LOCK_WAKE_INTERVAL_US;
    const timeval every{0, static_cast<suseconds_t>(LOCK_WAKE_INTERVAL_US)};
    const timeval first{0, static_cast<suseconds_t>(first_us)};
    const itimerval timer{every, first};
    ::setitimer(ITIMER_REAL, &timer, nullptr);
}

static void sys_disarm_lock_timer() {
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
}

// A blocking lock request, cut off by the timer: tried again after every interruption
// until the deadline, an ending signal or a foreign alarm.
static bool sys_lock_asleep(int fd, int operation, uint64_t deadline) {
    for (;;) {
        const uint64_t now = sys_monotonic_ns();
        if (now >= deadline || ENDING_SIGNAL != 0 || LOCK_FOREIGN_ALARM != 0) {
            return false;
        }
        sys_arm_lock_timer(deadline - now);
        if (::flock(fd, operation) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

// Waits asleep with the ending signals and the timer's let through; the timer is disarmed
// while its ring still reaches the wait's own handler.
static bool sys_lock_waiting(int fd, int operation, uint64_t deadline) {
    struct sigaction alarm {};
    alarm.sa_sigaction = sys_lock_alarm;
    sigfillset(&alarm.sa_mask);
    alarm.sa_flags = SA_SIGINFO;
    struct sigaction found {};
    ::sigaction(SIGALRM, &alarm, &found);
    sigset_t waiting;
    sigset_t saved;
    ::sigprocmask(SIG_BLOCK, nullptr, &waiting);
    sys_let_ending_signals_through(&waiting);
    sigdelset(&waiting, SIGALRM);
    ::sigprocmask(SIG_SETMASK, &waiting, &saved);
    LOCK_FOREIGN_ALARM = 0;
    const bool held = sys_lock_asleep(fd, operation, deadline);
    sys_disarm_lock_timer();
    ::sigprocmask(SIG_SETMASK, &saved, nullptr);
    ::sigaction(SIGALRM, &found, nullptr);
    if (LOCK_FOREIGN_ALARM != 0) {
        ::raise(SIGALRM);
    }
    return held;
}

bool sys_lock(int64_t fd, int operation, uint64_t deadline) {
    if (::flock(static_cast<int>(fd), operation | LOCK_NB) == 0) {
        return true;
    }
    if (errno != EWOULDBLOCK || deadline == LOCK_NO_WAIT) {
        return false;
    }
    return sys_lock_waiting(static_cast<int>(fd), operation, deadline);
}

} // namespace fiveword
