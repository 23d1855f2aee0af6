// The region walkers: one walk per region kind, shared by the region handlers (which list or
// count), OVER REGION (which runs a body) and COMBINE OVER REGION (which folds values), so
// that all of them see the same locations in the same order.
//
// A walk points frame slot 0 (Location) at each candidate and, except for the least-cost
// paths, makes the location that was current on entry the SOURCE location (slot 1); centred
// and cost walks also move slot 2 (UNWRAPPED), the paths slot 7 (sysTmp). Every slot that a
// walk moves is restored before it returns. At each location that the region admits, the
// walk calls the visitor at once; what the visitor changes (a body's stores) is seen by the
// conditions and costs evaluated later in the same walk.
#pragma once

#include <cstdint>

#include "eval/evaluator.h"
#include "expr/func.h"
#include "runtime/non_copyable.h"

// Who walks: the region handlers and COMBINE OVER REGION walk alike; OVER REGION accepts a
// list-form location on a real condition and spreads cost surfaces with its own variant
// (zero-cost ground next to the source, direction codes, anchor output).
enum class EvalRegionUse : uint8_t { Region, Combine, Block };

class EvalRegionVisitor {
 public:
  explicit EvalRegionVisitor(EvalRegionUse use) : use(use) {}
  virtual ~EvalRegionVisitor() = default;
  virtual void visit(EvalContext& cx, int32_t location) = 0;
  // A visitor that only counts or lists changes nothing that a condition reads: a walk may
  // evaluate its condition a block of cells at a time and hand it the admitted locations of
  // the block at once, in order.
  virtual bool lists_only() const { return false; }
  virtual void visit_run(EvalContext& cx, const int32_t* locations, int n) {
    for (int i = 0; i < n; ++i) visit(cx, locations[i]);
  }
  // Where a run of at most n locations may be written in place of visit_run, null when the
  // visitor has no such room; visit_written then takes the m locations written there.
  virtual int32_t* room_for(int) { return nullptr; }
  virtual void visit_written(int) {}
  // Where the admitted cells of the run of n cells from first (a multiple of 64) may be
  // marked as bits (bit k of word w for cell first + 64 w + k), in place of visit_run; null
  // when the visitor keeps no bits; visit_marked then takes the count marked.
  virtual uint64_t* bits_for(int64_t, int) { return nullptr; }
  virtual void visit_marked(int) {}
  const EvalRegionUse use;
};

// Walks the region node (kinds REGION WHOLE MAP .. REGION LOCATION LIST) in the current
// evaluation context. False when the walk could not be made to its end (a cost spread found
// no event record, reported); a node of another kind walks nothing and gives true.
bool fn_region_walk(EvalContext& cx, Func* region, EvalRegionVisitor& visitor);

// The walks of the cost kinds (eval/cost_surface.cpp).
bool fn_region_walk_cost_surface(EvalContext& cx, Func* node, EvalRegionVisitor& visitor);
bool fn_region_walk_least_cost(EvalContext& cx, Func* node, EvalRegionVisitor& visitor);
bool fn_region_walk_least_cost_2(EvalContext& cx, Func* node, EvalRegionVisitor& visitor);

// The routine of every region kind (the kinds table names it for each): counts the region (locations null) or lists it. A listing writes
// no more locations than the last count of the same node asked for at the outermost level,
// when that count came just before, so that the usual count-then-list protocol cannot
// overrun the array even when the second walk admits more locations than the first.
double fn_region_handler_run(EvalContext& cx, Func* node, int32_t* locations);

// Listing with a known room: writes at most capacity locations and returns how many it
// wrote. Evaluates in a fresh context of its own.
int32_t fn_list_region(Registry* registry, Func* node, VariableFrame* frame, int32_t* locations,
                       int32_t capacity);

// The locations of a REGION WHOLE MAP listing, which ascend, kept as one bit per cell of the
// grid with the count of marked cells before each 64-bit word: a listing of which only a few
// entries are read costs an eighth of a byte per cell. The caller owns the arrays, words
// entries each.
struct EvalCellSet {
  uint64_t* bits = nullptr;
  int32_t* before = nullptr;
  int64_t words = 0;
  int64_t count = 0;  // locations marked
};

// The words a set over a grid of cells needs.
inline int64_t fn_cell_set_words(int64_t cells) { return (cells + 63) / 64; }

// Marks in set the locations that fn_list_region would list for node, by the same walk (the
// same condition evaluated at the same cells in the same order, with the same effects); set
// must have fn_cell_set_words(rows x cols) words. False, having walked nothing, unless node
// is REGION WHOLE MAP.
bool fn_mark_region(Registry* registry, Func* node, VariableFrame* frame, EvalCellSet* set);

// The location at position i (0 <= i < set.count) of the set's ascending list.
int32_t fn_cell_set_at(const EvalCellSet& set, int64_t i);

// A grow-only buffer of locations for listing a region in one walk.
struct EvalRegionBuffer : NonCopyable {
  int32_t* locations = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  EvalRegionBuffer() = default;
  ~EvalRegionBuffer();
};

// Lists the region into buffer in one walk, growing it as needed; returns the count (also in
// buffer->count). A location that cannot be stored for want of memory is reported once and
// left out.
int32_t fn_list_region_into(Registry* registry, Func* node, VariableFrame* frame,
                            EvalRegionBuffer* buffer);

// Saves frame slots on construction and puts them back on destruction.
class EvalSlotSaver : NonCopyable {
 public:
  explicit EvalSlotSaver(VariableFrame* frame) : frame_(frame) {
    for (int i = 0; i < kSaved; ++i) saved_[i] = frame->slots[kSlots[i]];
  }
  ~EvalSlotSaver() {
    for (int i = 0; i < kSaved; ++i) frame_->slots[kSlots[i]] = saved_[i];
  }

 private:
  static constexpr int kSaved = 5;
  static constexpr int kSlots[kSaved] = {VAR_CODE_LOCATION, VAR_CODE_SOURCE_LOCATION,
                                         VAR_CODE_UNWRAPPED_LOCATION, VAR_CODE_INDEX,
                                         VAR_CODE_SYS_TMP};
  VariableFrame* frame_;
  void* saved_[kSaved];
};

// The layout of REGION CENTRED, REGION VECTOR and INDEX SEQUENCE: with two sub-expressions
// they give the pair (a, b); with three, sub 0 is the condition and subs 1 and 2 the pair;
// with fewer, the pair is coefficients first_coef and first_coef + 1 and a single
// sub-expression is the condition. The pair is evaluated now; returns the condition or null.
Func* fn_region_pair(EvalContext& cx, Func* node, int32_t first_coef, double* a, double* b);

// True when the grid has rows and columns; otherwise reports once for the node ("cols = 0"
// would divide by zero) and gives false.
bool fn_region_grid_ok(EvalContext& cx, Func* node);
