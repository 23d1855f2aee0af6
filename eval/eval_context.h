// The evaluation context: what one evaluation reads besides the expression tree. Every handler
// takes it as its first argument, so evaluations nest without parking state anywhere:
// FUNCTION CALL evaluates its callee in a context of its own,
//
//   EvalContext callee{ce->registry, ce->frame, cx.call_depth + 1, cx.scratch};
//
// and an evaluation started on the user-interface thread (while the simulation thread waits
// at a safe point) builds its own. A context is a plain value on the caller's stack; it owns
// nothing.
#pragma once

#include <cstdint>

#include "runtime/frame.h"
#include "runtime/non_copyable.h"
#include "runtime/registry.h"

// Buffers that handlers grow on demand and keep between evaluations (the cumulative class
// weights of the classified distributions). Contexts of one thread may share one; contexts
// that can run at the same time must not.
struct EvalScratch {
  double* classified = nullptr;
  int32_t classified_capacity = 0;
};

struct EvalContext {
  Registry* registry;              // variables of the unit being evaluated
  VariableFrame* frame;            // their data; slot 0 the current location, slot 1 the SOURCE one
  int call_depth = 0;              // nesting of FUNCTION CALL (see FN_MAX_CALL_DEPTH)
  EvalScratch* scratch = nullptr;  // null: the program's scratch (fn_program_scratch)
};

// The scratch of the simulation thread, used by contexts without their own.
extern EvalScratch fn_program_scratch;

// Grows the classified buffer of scratch to n doubles; null when it cannot (the old buffer
// kept).
double* fn_scratch_grow_classified(EvalScratch* scratch, int32_t n);

// Room for n doubles in the classified buffer of the context's scratch; null when it cannot
// grow (the old buffer kept).
inline double* fn_scratch_classified(EvalContext& cx, int32_t n) {
  EvalScratch* scratch = cx.scratch ? cx.scratch : &fn_program_scratch;
  if (n <= scratch->classified_capacity) return scratch->classified;
  return fn_scratch_grow_classified(scratch, n);
}

// The context of the innermost entry point running on the calling thread; when none runs,
// the context that the last entry point on this thread used (registry and frame null before
// the first). fn_store_value without a context stores through it.
EvalContext& fn_current_context();

// Saves the context that the calling thread's entry points without a context left current
// on construction and puts it back on destruction; guards nest. For evaluations that must
// leave it as they found it (a dialog evaluating under the engine gate).
class EvalContextGuard : NonCopyable {
 public:
  EvalContextGuard();
  ~EvalContextGuard();

 private:
  EvalContext saved_;
};
