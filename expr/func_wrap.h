// Builders of the probe nodes: they wrap an expression in place in a DEBUG or an ASSERT IN
// RANGE node, so that every holder of the node sees the change at once.
//
// The nodes are changed in place; during a run call them only while the simulation thread
// is paused at a safe point, never while it may be evaluating the node.
#pragma once

#include <cstdint>

#include "expr/func.h"

// The node becomes a DEBUG whose sub-expression 0 is the former node (with its multiplier);
// the DEBUG's multiplier is 1.0. A node that is already a DEBUG stays unchanged.
void func_wrap_debug(Func* node);
// The DEBUG is removed: the node is its former sub-expression 0 again. A node that is not a
// DEBUG stays unchanged.
void func_unwrap_debug(Func* node);
// The node becomes an ASSERT IN RANGE around the former node: form 2 checks an index, any
// other form the bounds of the registry entry at entry_index. The names (copied, at most 80
// characters each) are reported with a failed check. A node that is already an ASSERT IN
// RANGE stays unchanged.
void func_wrap_assert(Func* node, int form, int entry_index, const char* event_name,
                      const char* property_name);
