// A wake-up for threads that wait until another thread changes what they watch (the error
// flag, the end of a simulation thread). The waiter notes the count, checks its condition and,
// when it does not hold yet, waits for the count to move; whoever changes a watched state
// calls state_change_notify afterwards. No change is missed between the check and the wait.
#pragma once

#include <cstdint>

// The number of notifications so far.
uint64_t state_change_count();
// Counts one change and wakes every waiter. Any thread; not async-signal-safe.
void state_change_notify();
// Returns once the count differs from seen (at once when it does already).
void state_change_wait(uint64_t seen);
