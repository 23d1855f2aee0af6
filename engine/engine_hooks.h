// What the engine reads of the evaluator: the layer-changed flag (eval/layer_changed.h).
#pragma once

#include <cstdint>

#include "eval/layer_changed.h"

// The flag's value, cleared: what the engine calls before it reuses its probabilities.
inline int32_t lse_take_dirty() { return fn_take_layer_changed(); }
