// The record's lock: an advisory lock on the statistics file, waited for asleep within a
// bound.
#pragma once

#include <stdint.h>

namespace fiveword {

// How long the statistics file's lock is waited for at most: about 2 s in the game. Each
// build of this module sets it from a build-time constant, so that the tests' programs
// can wait a short or a long while.
extern uint64_t LOCK_WAIT_LIMIT_NS;
// The lock wait sleeps in the kernel; a timer wakes it this often, so that it sees the end
// of its bound, and an ending signal that came just before it went to sleep, soon. Rare
// enough that fifty players waiting cost no processor time worth the name.
inline constexpr uint64_t LOCK_WAKE_INTERVAL_US = 250000;
// The lock's deadline when it is not waited for: one try.
inline constexpr uint64_t LOCK_NO_WAIT = 0;

// The monotonic clock in nanoseconds, and the deadline of a lock wait that starts now.
uint64_t sys_monotonic_ns();
uint64_t sys_lock_deadline();
// An advisory lock, waited for until the deadline at most (LOCK_NO_WAIT: tried once).
// Whether it is held.
bool sys_lock(int64_t fd, int operation, uint64_t deadline);

} // namespace fiveword
