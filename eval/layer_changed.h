// The layer-changed flag: RECOMPUTE raises it on the simulation thread when an expression has
// changed layers that the engine's re-evaluated cell-selection modes read; the engine reads
// and clears it before the next use of those modes, which then recompute their
// probabilities. It lives here, below the engine, so that the evaluator raises it without
// reaching up.
#pragma once

#include <atomic>
#include <cstdint>

inline std::atomic<int32_t> fn_layer_changed{0};

// Sets the program-wide layer-changed flag to 1.
inline void lse_set_dirty() { fn_layer_changed.store(1, std::memory_order_relaxed); }

// The flag's value, cleared.
inline int32_t fn_take_layer_changed() {
  return fn_layer_changed.exchange(0, std::memory_order_relaxed);
}
