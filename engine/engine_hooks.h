// What the evaluator needs of the landscape event engine.
//
// The layer-changed flag: RECOMPUTE raises it on the simulation thread; the engine reads and
// clears it before the next use of its re-evaluated cell-selection modes, which then recompute
// their probabilities. Header-only so that the evaluator, which the engine builds on, can
// raise it without linking the engine.
#pragma once

#include <atomic>
#include <cstdint>

inline std::atomic<int32_t> lse_dirty_flag{0};

// Sets the engine's program-wide layer-changed flag to 1.
inline void lse_set_dirty() { lse_dirty_flag.store(1, std::memory_order_relaxed); }

// The flag's value, cleared: what the engine calls before it reuses its probabilities.
inline int32_t lse_take_dirty() { return lse_dirty_flag.exchange(0, std::memory_order_relaxed); }
