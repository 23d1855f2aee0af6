// Cost surfaces and least-cost paths.
//
// REGION COST SURFACE spreads from the current location in order of accumulated cost (a
// Dijkstra search whose queue is an EventList keyed by cost), writing the truncated cost of
// every cell it reaches into a layer. Distances are measured from an anchor, the cell where the
// current straight run began; a turn of more than 45.1 degrees makes the cell reached a new
// anchor. REGION LEAST COST PATH walks down a cost expression by steepest descent; REGION
// LEAST COST PATH 2 walks back along the arrival directions that a spread recorded.
//
// The spread keeps the truncated costs of the cells that it writes in an array of its own
// besides the layer: that array, not the layer, decides which cells are visited and which
// queue entries are stale, so a cost layer too narrow for the costs cannot misdirect it.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "eval/constants.h"
#include "eval/evaluator.h"
#include "eval/handlers.h"
#include "eval/operands.h"
#include "eval/region_walk.h"
#include "runtime/error_report.h"
#include "runtime/event_list.h"
#include "runtime/random.h"
#include "runtime/scheduler.h"

namespace {

// The eight steps in the order in which every walk examines them.
constexpr int32_t kStepRow[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
constexpr int32_t kStepCol[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
constexpr double kStepFactor[8] = {1.414213562, 1.0, 1.414213562, 1.0,
                                   1.414213562, 1.0, 1.414213562, 1.0};
constexpr double kStepAngle[8] = {225.0, 180.0, 135.0, 90.0, 45.0, 0.0, 315.0, 270.0};
constexpr double kTurnLimit = 45.1;
constexpr double kStepLength[8] = {1.4142135623730951, 1.0, 1.4142135623730951, 1.0,
                                   1.4142135623730951, 1.0, 1.4142135623730951, 1.0};
// The cosine of the turn limit, and a margin far wider than the rounding of either test:
// a turn is decided by the cosine of the angle unless that lies within the margin of the
// limit, where the angles themselves decide.
const double kTurnCos = std::cos(kTurnLimit * MARBO_PI / 180.0);
constexpr double kTurnCosMargin = 1e-9;

inline int32_t opposite(int32_t k) { return (k + 4) & 7; }

inline bool wrap_flag(double flag) { return flag == 1.0 || flag == 3.0; }

// Direction from a displacement, in degrees: 0 towards increasing row, 90 towards increasing
// column.
inline double direction(double dr, double dc) { return std::atan2(dc, dr) * 180.0 / MARBO_PI; }

// A layer output of a node: its first variable, one value per cell at element + cell x stride.
struct Output {
  void* cells = nullptr;
  int32_t type = 0;
  int32_t element = 0;
  int32_t stride = 1;
  const void* key() const { return cells; }
  size_t at(int64_t location) const {
    return static_cast<size_t>(int64_t{element} + location * stride);
  }
  int64_t read(int64_t location) const { return cell_read_int(cells, type, at(location)); }
  void write(int64_t location, double v) const { cell_store(cells, type, at(location), v); }
};

// Resolves the layer that node's first variable names; false when it names none with data
// or when its element and stride would reach past the layer.
bool resolve_output(EvalContext& cx, const Func* node, Output* out) {
  const Registry* reg = cx.registry;
  const int32_t code = node->first_var;
  if (code < reg->firstLayerCode || code >= reg->firstLayerCode + reg->numLayers) return false;
  if (!frame_has_code(cx.frame, code) || !cx.frame->slots[code]) return false;
  const RegistryEntry& entry = reg->entries[reg->layerStart + (code - reg->firstLayerCode)];
  const int64_t channels = entry.numChannels < 1 ? 1 : entry.numChannels;
  if (node->first_elem < 0 || node->first_elem >= channels) return false;
  if (node->stride < 1 || node->stride > channels) return false;
  if (!cell_type_valid(entry.cellType)) return false;
  out->cells = cx.frame->slots[code];
  out->type = entry.cellType;
  out->element = node->first_elem;
  out->stride = node->stride;
  return true;
}

// --- Event records ----------------------------------------------------------------------------

// Records kept between spreads (linked through next_slot), so that a spread in the steady
// state neither allocates nor takes the scheduler's lock per cell. After each spread the
// scheduler's pool is refilled from here first.
SimEvent* g_spare = nullptr;

SimEvent* take_record() {
  SimEvent* r = g_spare;
  if (r) {
    // The spread sets every field that it reads; the list sets its own links.
    g_spare = r->next_slot;
    return r;
  }
  if (sim_event_pool_count() > 0 && (r = sim_event_take()) != nullptr) return r;
  return new (std::nothrow) SimEvent{};
}

inline void keep_record(SimEvent* r) {
  r->next_slot = g_spare;
  g_spare = r;
}

void refill_pool() {
  while (g_spare && sim_event_pool_count() < SIM_POOL_LIMIT) {
    SimEvent* r = g_spare;
    g_spare = r->next_slot;
    sim_event_give(r);
  }
}

// Keeps every record still queued.
void drain(EventList* list) {
  while (SimEvent* slot = elist_pop(list)) {
    for (SimEvent* r = slot; r;) {
      SimEvent* next = r->next_in_slot;
      keep_record(r);
      r = next;
    }
  }
}

// --- Truncated costs of the spread ----------------------------------------------------------------

// One set per nesting level of spreads (a COST expression or a body may itself spread). A
// cell's cost counts only when its stamp is the spread's generation; cost and stamp share a
// record, so a look at a cell touches one cache line.
struct CostMark {
  int64_t cost;
  uint32_t stamp;
};
struct CostMarks {
  CostMark* marks = nullptr;
  int64_t capacity = 0;
  uint32_t generation = 0;
  ~CostMarks() { std::free(marks); }
  // Room for cells; a new generation, so that nothing of an earlier spread counts.
  bool begin(int64_t cells) {
    if (cells > capacity) {
      auto* m = static_cast<CostMark*>(std::calloc(static_cast<size_t>(cells), sizeof(CostMark)));
      if (!m) return false;
      std::free(marks);
      marks = m;
      capacity = cells;
      generation = 0;
    }
    if (++generation == 0) {
      for (int64_t i = 0; i < capacity; ++i) marks[i].stamp = 0;
      generation = 1;
    }
    return true;
  }
};

std::vector<std::unique_ptr<CostMarks>> g_marks;
int32_t g_spread_depth = 0;

struct SpreadDepth {
  SpreadDepth() { ++g_spread_depth; }
  ~SpreadDepth() {
    if (--g_spread_depth == 0) refill_pool();
  }
};

// The outputs and grid of the last spread: its rectangle in fn_region_cache belongs to them.
struct SpreadKey {
  const void* cost = nullptr;
  int32_t cost_element = 0, cost_stride = 0;
  const void* dir = nullptr;
  int32_t dir_element = 0, dir_stride = 0;
  int32_t rows = 0, cols = 0;
  bool operator==(const SpreadKey&) const = default;
};
SpreadKey g_last_key;
bool g_have_key = false;

// Clears what the previous spread wrote: the rectangle of fn_region_cache (kept within the
// grid) when these outputs are the previous spread's, else the whole outputs, whose written
// area is not known.
void clear_previous(const Output& cost, const Output* dir, int32_t rows, int32_t cols) {
  SpreadKey key{cost.key(),
                cost.element,
                cost.stride,
                dir ? dir->key() : nullptr,
                dir ? dir->element : 0,
                dir ? dir->stride : 0,
                rows,
                cols};
  int64_t c0 = 0, c1 = int64_t{cols} - 1, r0 = 0, r1 = int64_t{rows} - 1;
  if (!g_have_key || key == g_last_key) {
    c0 = fn_region_cache[0] < 0 ? 0 : fn_region_cache[0];
    c1 = fn_region_cache[1] >= cols ? int64_t{cols} - 1 : fn_region_cache[1];
    r0 = fn_region_cache[2] < 0 ? 0 : fn_region_cache[2];
    r1 = fn_region_cache[3] >= rows ? int64_t{rows} - 1 : fn_region_cache[3];
  }
  for (int64_t r = r0; r <= r1; ++r) {
    for (int64_t c = c0; c <= c1; ++c) {
      cost.write(r * cols + c, 0.0);
      if (dir) dir->write(r * cols + c, 0.0);
    }
  }
  g_last_key = key;
  g_have_key = true;
}

void report_no_record() { report_error("Allocating memory for a new event", "Func"); }

struct Candidate {
  int32_t k;
  int32_t location;
  int32_t unwrapped;
  int64_t old;  // truncated cost before
  double cost;
};

// Keeps the records left in the current slot and in the queue.
void release_rest(SimEvent* rec, EventList* list) {
  while (rec) {
    SimEvent* after = rec->next_in_slot;
    keep_record(rec);
    rec = after;
  }
  drain(list);
}

// The operands of either form of REGION COST SURFACE.
struct SpreadOperands {
  Func* condition = nullptr;  // null: every cell reached is visited
  Func* cost = nullptr;
  Func* dir = nullptr;
  Func* anchor = nullptr;
  double target = 0.0;
  double limit = 0.0;
};

// Reads the operands; false (reported) when the expressions are missing.
bool spread_operands(EvalContext& cx, Func* node, SpreadOperands* ops) {
  const int32_t n = fn_sub_total(node);
  const bool one_form = node->form == 1;
  if (n < (one_form ? 4 : 2)) {
    fn_report_once(node, "The cost surface lacks its condition, cost or limit expressions");
    return false;
  }
  ops->condition = node->subs[0].kind == FUNC_ONE ? nullptr : &node->subs[0];
  ops->cost = &node->subs[1];
  if (one_form) {
    ops->target = fn_sub(cx, node, 2);
    ops->limit = fn_sub(cx, node, 3);
    if (n >= 5) ops->dir = &node->subs[4];
    if (n >= 6) ops->anchor = &node->subs[5];
  } else {
    ops->target = fn_coef(node, 0);
    ops->limit = fn_coef(node, 1);
    if (n >= 3) ops->dir = &node->subs[2];
    if (n >= 4) ops->anchor = &node->subs[3];
  }
  return true;
}

// Whether step k from a cell displaced (dr, dc) from its anchor turns by more than the limit:
// decided by the cosine of the angle unless that lies within the margin, where the angles
// themselves decide (theta, the cell's direction from the anchor, is computed once per cell).
inline bool turns(double dr, double dc, double distance, int32_t k, double* theta,
                  bool* have_theta) {
  const double cosine = (dr * kStepRow[k] + dc * kStepCol[k]) / (distance * kStepLength[k]);
  if (cosine < kTurnCos - kTurnCosMargin) return true;
  if (cosine > kTurnCos + kTurnCosMargin) return false;
  if (!*have_theta) {
    *theta = direction(dr, dc);
    *have_theta = true;
  }
  double delta = std::fabs(*theta - kStepAngle[k]);
  if (delta >= 360.0) delta -= 360.0;
  if (delta > 180.0) delta = 360.0 - delta;
  return delta > kTurnLimit;
}

// The record taken from the queue: where it was reached, at what cost, from which anchor.
struct Arrival {
  double time;
  int32_t record_location;  // unwrapped when the map wraps
  int64_t anchor;
  double anchor_cost;
  int64_t row, col;    // on the map
  int64_t urow, ucol;  // unwrapped
  int64_t location;
};

// One spread: its grid, outputs, cost marks and queue.
struct Spread {
  Spread(EvalContext& context, EvalRegionVisitor& v) : cx(context), visitor(v) {}
  EvalContext& cx;
  EvalRegionVisitor& visitor;
  SpreadOperands ops;
  Output cost_out, dir_out, anchor_out;
  bool block = false, has_dir = false, has_anchor = false, wrapped = false;
  int64_t rows = 0, cols = 0, cells = 0, wide = 0;
  int64_t target = 0, limit_cost = 0;
  CostMark* mark = nullptr;
  uint32_t generation = 0;
  int64_t step_offset[8] = {};
  EventList list{};
  int32_t here = 0;
  int32_t here_unwrapped = 0;

  int64_t cost_at(int64_t location) const {
    const CostMark& m = mark[location];
    return m.stamp == generation ? m.cost : cost_out.read(location);
  }
  void set_cost(int64_t location, int64_t v) {
    mark[location] = {v, generation};
    cost_out.write(location, static_cast<double>(v));
  }
};

// Starts loading the marks and cost cells around the record's cell, which come next, while
// the current cell is worked on. (Always inlined: GCC dropped these prefetches from a helper
// that it kept out of line.)
[[gnu::always_inline]] inline void prefetch_around(const Spread& s, const SimEvent* coming) {
  if (!coming || s.wrapped) return;
  const char* const cost_bytes = static_cast<const char*>(s.cost_out.cells);
  const size_t cost_cell = cell_type_size(s.cost_out.type);
  for (int64_t at = coming->user_int - s.cols, i = 0; i < 3; ++i, at += s.cols) {
    if (at < 1 || at + 1 >= s.cells) continue;
    __builtin_prefetch(&s.mark[at - 1]);
    __builtin_prefetch(&s.mark[at + 1]);
    __builtin_prefetch(cost_bytes + s.cost_out.at(at) * cost_cell);
  }
}

// The neighbours of the arrival's cell that its cost may improve, with their step costs.
int32_t gather_candidates(Spread& s, const Arrival& a, Candidate* candidates) {
  const int64_t rows = s.rows, cols = s.cols, wide = s.wide;
  const bool wrapped = s.wrapped;
  const int64_t reached = truncate_to_int64(a.time);
  int32_t count = 0;
  // Away from the edges every neighbour is on the map at a fixed offset.
  const bool inside = !wrapped && a.row > 0 && a.row + 1 < rows && a.col > 0 && a.col + 1 < cols;
  for (int32_t k = 0; k < 8; ++k) {
    int64_t nloc, unwrapped;
    if (inside) {
      nloc = unwrapped = a.location + s.step_offset[k];
    } else {
      int64_t nrow = a.row + kStepRow[k];
      int64_t ncol = a.col + kStepCol[k];
      if (wrapped) {
        unwrapped = (nrow + rows) * wide + (ncol + cols);
        // One step off the map at most: wrap by adding or taking one map's size.
        nrow = nrow < 0 ? nrow + rows : nrow >= rows ? nrow - rows : nrow;
        ncol = ncol < 0 ? ncol + cols : ncol >= cols ? ncol - cols : ncol;
      } else {
        if (nrow < 0 || nrow >= rows || ncol < 0 || ncol >= cols) continue;
        unwrapped = nrow * cols + ncol;
      }
      nloc = nrow * cols + ncol;
    }
    const int64_t old = s.cost_at(nloc);
    if (old != 0 && reached >= old) continue;
    s.here = static_cast<int32_t>(nloc);
    s.here_unwrapped = static_cast<int32_t>(unwrapped);
    const double c = fn_value(s.cx, s.ops.cost);
    if (c > 0.0 || (s.block && c == 0.0 && a.time == 1.0))
      candidates[count++] = {k, static_cast<int32_t>(nloc), static_cast<int32_t>(unwrapped), old,
                             c};
  }
  return count;
}

// Records that the spread arrived at a candidate by step k, improving (or tying) its cost.
void write_direction(const Spread& s, const Candidate& cand, bool improved, double ndr,
                     double ndc) {
  const int32_t k = cand.k;
  if (!s.block || s.has_anchor) {
    const int64_t mask = int64_t{1} << k;
    s.dir_out.write(cand.location,
                    static_cast<double>(improved ? mask : (s.dir_out.read(cand.location) | mask)));
  } else if (improved) {
    s.dir_out.write(cand.location, k + 1.0);
  } else {
    const double adr = std::fabs(ndr), adc = std::fabs(ndc);
    const double big = adr > adc ? adr : adc;
    const double small = adr > adc ? adc : adr;
    const double p = big > 0.0 ? (big - small) / big : 0.0;
    if (random_uniform() <= p) s.dir_out.write(cand.location, k + 1.0);
  }
}

// Lowers the candidates' costs by the arrival and queues those still within the limit. False
// when no record is left for the queue (reported; the queue is released).
bool relax(Spread& s, const Arrival& a, const Candidate* candidates, int32_t count,
           SimEvent* rest) {
  const uint32_t ucols = static_cast<uint32_t>(s.cols);
  const double limit = s.ops.limit;
  // The anchor's place and direction matter only to candidates.
  const int64_t anchor_row = static_cast<uint32_t>(a.anchor) / ucols;
  const int64_t anchor_col = static_cast<uint32_t>(a.anchor) % ucols;
  const bool own_anchor = a.anchor == a.location;
  const double cell_dr = static_cast<double>(a.urow - anchor_row);
  const double cell_dc = static_cast<double>(a.ucol - anchor_col);
  const double cell_distance = std::sqrt(cell_dr * cell_dr + cell_dc * cell_dc);
  double theta = 0.0;
  bool have_theta = false;
  for (int32_t i = 0; i < count; ++i) {
    const Candidate& cand = candidates[i];
    const int32_t k = cand.k;
    const double ndr = static_cast<double>(a.row + kStepRow[k] - anchor_row);
    const double ndc = static_cast<double>(a.col + kStepCol[k] - anchor_col);
    const double nd = std::sqrt(ndr * ndr + ndc * ndc);
    bool new_anchor = false;
    double increment;
    if (own_anchor) {
      increment = cand.cost * nd;
      new_anchor = s.block && cand.cost == 0.0;
    } else if (turns(cell_dr, cell_dc, cell_distance, k, &theta, &have_theta)) {
      new_anchor = true;
      increment = kStepFactor[k] * cand.cost;
    } else if (nd >= cell_distance) {
      increment = (nd - cell_distance) * cand.cost;
    } else {
      increment = kStepFactor[k] * cand.cost;
    }
    const double w = a.time + increment;
    const int64_t tw = truncate_to_int64(w);
    const bool improved = cand.old == 0 || tw < cand.old;
    const bool tie = !improved && tw == cand.old;
    if (improved) {
      s.set_cost(cand.location, w >= limit ? s.limit_cost : tw);
      const int32_t nrow = static_cast<int32_t>(static_cast<uint32_t>(cand.location) / ucols);
      const int32_t ncol = static_cast<int32_t>(static_cast<uint32_t>(cand.location) % ucols);
      if (ncol < fn_region_cache[0]) fn_region_cache[0] = ncol;
      if (ncol > fn_region_cache[1]) fn_region_cache[1] = ncol;
      if (nrow < fn_region_cache[2]) fn_region_cache[2] = nrow;
      if (nrow > fn_region_cache[3]) fn_region_cache[3] = nrow;
      if (w <= limit) {
        SimEvent* r = take_record();
        if (!r) {
          report_no_record();
          release_rest(rest, &s.list);
          return false;
        }
        r->time = w;
        r->counted = 1;
        r->data =
            reinterpret_cast<void*>(static_cast<intptr_t>(new_anchor ? cand.location : a.anchor));
        r->user_int = s.wrapped ? cand.unwrapped : cand.location;
        r->user_value = new_anchor ? w : a.anchor_cost;
        elist_insert(&s.list, r);
      }
    }
    if (!improved && !tie) continue;
    if (s.has_dir) write_direction(s, cand, improved, ndr, ndc);
    if (s.has_anchor) s.anchor_out.write(cand.location, static_cast<double>(a.anchor));
  }
  return true;
}

// Takes the queue's records in order of cost until it is empty or the target is reached,
// visiting every cell reached where the condition holds.
bool run_spread(Spread& s) {
  const int64_t rows = s.rows, cols = s.cols;
  const uint32_t ucols = static_cast<uint32_t>(cols);
  const uint32_t uwide = static_cast<uint32_t>(s.wide);
  Candidate candidates[8];
  bool finished = false;
  while (!finished) {
    SimEvent* slot = elist_pop(&s.list);
    if (!slot) break;
    for (SimEvent* rec = slot; rec;) {
      SimEvent* next = rec->next_in_slot;
      Arrival a;
      a.time = rec->time;
      a.record_location = rec->user_int;
      a.anchor = static_cast<int64_t>(reinterpret_cast<intptr_t>(rec->data));
      a.anchor_cost = rec->user_value;
      keep_record(rec);
      rec = next;
      prefetch_around(s, rec ? rec : s.list.first);
      const uint32_t u = static_cast<uint32_t>(a.record_location);
      if (s.wrapped) {
        a.urow = int64_t{u / uwide} - rows;
        a.ucol = int64_t{u % uwide} - cols;
        a.row = (a.urow + rows) % rows;
        a.col = (a.ucol + cols) % cols;
      } else {
        a.row = a.urow = u / ucols;
        a.col = a.ucol = u % ucols;
      }
      a.location = a.row * cols + a.col;
      if (truncate_to_int64(a.time) != s.cost_at(a.location)) continue;  // reached more cheaply

      if (s.target != 0 && a.location == s.target) {
        release_rest(rec, &s.list);
        rec = nullptr;
        finished = true;
      } else {
        const int32_t count = gather_candidates(s, a, candidates);
        if (count && !relax(s, a, candidates, count, rec)) return false;
      }
      s.here = static_cast<int32_t>(a.location);
      s.here_unwrapped = static_cast<int32_t>(s.wrapped ? a.record_location : a.location);
      if (!s.ops.condition || fn_holds(fn_value(s.cx, s.ops.condition)))
        s.visitor.visit(s.cx, static_cast<int32_t>(a.location));
      if (finished) break;
    }
  }
  return true;
}

}  // namespace

bool fn_region_walk_cost_surface(EvalContext& cx, Func* node, EvalRegionVisitor& visitor) {
  VariableFrame* frame = cx.frame;
  EvalSlotSaver saver(frame);
  void* entry = frame->slots[VAR_CODE_LOCATION];
  frame->slots[VAR_CODE_SOURCE_LOCATION] = entry;
  Spread s(cx, visitor);
  if (!spread_operands(cx, node, &s.ops)) return true;
  s.block = visitor.use == EvalRegionUse::Block;
  if (!entry || !fn_region_grid_ok(cx, node)) return true;
  s.rows = cx.registry->rows;
  s.cols = cx.registry->cols;
  s.cells = s.rows * s.cols;
  const int64_t source = *static_cast<const int32_t*>(entry);
  if (source < 0 || source >= s.cells) return true;
  if (!resolve_output(cx, node, &s.cost_out) ||
      (s.ops.dir && !resolve_output(cx, s.ops.dir, &s.dir_out)) ||
      (s.block && s.ops.anchor && !resolve_output(cx, s.ops.anchor, &s.anchor_out))) {
    fn_report_once(node, "A cost surface output is not a layer with data");
    return true;
  }
  s.has_dir = s.ops.dir != nullptr;
  s.has_anchor = s.block && s.ops.anchor != nullptr;
  s.wrapped = wrap_flag(fn_coef(node, 2));
  s.target = truncate_to_int64(s.ops.target);
  s.limit_cost = truncate_to_int64(s.ops.limit);
  s.wide = 3 * s.cols;

  SpreadDepth depth;
  if (static_cast<size_t>(g_spread_depth) > g_marks.size())
    g_marks.push_back(std::make_unique<CostMarks>());
  CostMarks& marks = *g_marks[g_spread_depth - 1];
  if (!marks.begin(s.cells)) {
    fn_report_once(node, "Not enough memory for a cost surface");
    return true;
  }
  s.mark = marks.marks;
  s.generation = marks.generation;
  // The grid fits 32-bit locations (records keep them in an int32), so rows and columns come
  // from the cheaper 32-bit division.
  for (int32_t k = 0; k < 8; ++k) s.step_offset[k] = kStepRow[k] * s.cols + kStepCol[k];

  clear_previous(s.cost_out, s.has_dir ? &s.dir_out : nullptr, static_cast<int32_t>(s.rows),
                 static_cast<int32_t>(s.cols));
  const int32_t source_row = static_cast<int32_t>(source / s.cols);
  const int32_t source_col = static_cast<int32_t>(source % s.cols);
  fn_region_cache[0] = fn_region_cache[1] = source_col;
  fn_region_cache[2] = fn_region_cache[3] = source_row;

  elist_init(&s.list);
  SimEvent* first = take_record();
  if (!first) {
    report_no_record();
    return false;
  }
  first->time = 1.0;
  first->counted = 1;
  first->data = reinterpret_cast<void*>(static_cast<intptr_t>(source));
  first->user_int = static_cast<int32_t>(
      s.wrapped ? (source_row + s.rows) * s.wide + (source_col + s.cols) : source);
  first->user_value = 1.0;
  elist_insert(&s.list, first);
  s.set_cost(source, 1);
  if (s.has_dir) s.dir_out.write(source, 0.0);

  frame->slots[VAR_CODE_LOCATION] = &s.here;
  frame->slots[VAR_CODE_UNWRAPPED_LOCATION] = &s.here_unwrapped;
  return run_spread(s);
}

namespace {

// The straight-run state of a path: its anchor (row and column, which may lie off the map in
// wrapped mode), the direction of the run and the last distance from the anchor.
struct PathAnchor {
  int64_t row, col;
  double dir = 0.0;
  double last_distance = 0.0;
};

// The length of the step k from the path cell (row, col) to the cell (nrow, ncol) before
// wrapping, which lies at (wrow, wcol) on the map.
double step_length(PathAnchor& a, int32_t k, int64_t row, int64_t col, int64_t nrow, int64_t ncol,
                   int64_t wrow, int64_t wcol, bool wrapped, int64_t rows, int64_t cols) {
  const double dr = static_cast<double>(nrow - a.row);
  const double dc = static_cast<double>(ncol - a.col);
  const double dist = std::sqrt(dr * dr + dc * dc);
  double delta = a.dir - kStepAngle[k];
  if (delta < -180.0) delta += 360.0;
  else if (delta > 180.0) delta -= 360.0;
  double length;
  if (row == a.row && col == a.col) {
    length = kStepFactor[k];
    a.dir = kStepAngle[k];
  } else {
    if (delta > kTurnLimit || delta < -kTurnLimit) {
      a.dir = direction(dr, dc);
      a.row = wrow;
      a.col = wcol;
    }
    length = dist >= a.last_distance ? dist - a.last_distance : kStepFactor[k];
  }
  if (wrapped) {
    if (nrow != wrow && a.row != wrow) a.row += nrow >= rows ? -rows : rows;
    if (ncol != wcol && a.col != wcol) a.col += ncol >= cols ? -cols : cols;
  }
  a.last_distance = dist;
  return length;
}

// The frame and the position of a path walk.
struct PathWalk {
  PathWalk(EvalContext& cx, Func* node, EvalRegionVisitor& visitor)
      : cx(cx), node(node), visitor(visitor), saver(cx.frame) {}

  // Reads start and target; false when the path cannot start.
  bool begin(bool wrap) {
    wrapped = wrap;
    condition = node->subs[0].kind == FUNC_ONE ? nullptr : &node->subs[0];
    const int64_t start = truncate_to_int64(fn_sub(cx, node, 2));
    target = truncate_to_int64(fn_sub(cx, node, 3));
    if (!fn_region_grid_ok(cx, node)) return false;
    rows = cx.registry->rows;
    cols = cx.registry->cols;
    if (start < 0 || start >= rows * cols) return false;
    row = start / cols;
    col = start % cols;
    urow = row;
    ucol = col;
    anchor.row = row;
    anchor.col = col;
    VariableFrame* frame = cx.frame;
    frame->slots[VAR_CODE_LOCATION] = &here;
    frame->slots[VAR_CODE_SOURCE_LOCATION] = &previous;
    frame->slots[VAR_CODE_UNWRAPPED_LOCATION] = &here_unwrapped;
    frame->slots[VAR_CODE_SYS_TMP] = &sys_tmp;
    previous = static_cast<int32_t>(start);
    at_path();
    return true;
  }
  int64_t location() const { return row * cols + col; }
  int64_t unwrapped_of(int64_t r, int64_t c) const {
    return wrapped ? (r + rows) * 3 * cols + (c + cols) : r * cols + c;
  }
  // Location and UNWRAPPED at the path cell.
  void at_path() {
    here = static_cast<int32_t>(location());
    here_unwrapped = static_cast<int32_t>(unwrapped_of(urow, ucol));
  }
  // Lists the path cell; false when the walk ends there.
  bool list_and_go_on() {
    at_path();
    if (!condition || fn_holds(fn_value(cx, condition))) visitor.visit(cx, here);
    previous = here;
    return location() != target;
  }
  // The neighbour in step k: its place before wrapping and on the map; false when off it.
  bool neighbour(int32_t k, int64_t* nrow, int64_t* ncol, int64_t* wrow, int64_t* wcol) const {
    *nrow = row + kStepRow[k];
    *ncol = col + kStepCol[k];
    if (wrapped) {
      *wrow = (*nrow + rows) % rows;
      *wcol = (*ncol + cols) % cols;
      return true;
    }
    *wrow = *nrow;
    *wcol = *ncol;
    return *nrow >= 0 && *nrow < rows && *ncol >= 0 && *ncol < cols;
  }
  void move(int32_t k, int64_t nrow, int64_t ncol, int64_t wrow, int64_t wcol) {
    sys_tmp = step_length(anchor, k, row, col, nrow, ncol, wrow, wcol, wrapped, rows, cols);
    row = wrow;
    col = wcol;
    urow = nrow;
    ucol = ncol;
  }

  EvalContext& cx;
  Func* node;
  EvalRegionVisitor& visitor;
  EvalSlotSaver saver;
  Func* condition = nullptr;
  bool wrapped = false;
  int64_t rows = 0, cols = 0, target = 0;
  int64_t row = 0, col = 0;    // the path cell on the map
  int64_t urow = 0, ucol = 0;  // and before wrapping
  PathAnchor anchor{0, 0};
  int32_t here = 0, previous = 0, here_unwrapped = 0;
  double sys_tmp = 0.0;
};

}  // namespace

bool fn_region_walk_least_cost(EvalContext& cx, Func* node, EvalRegionVisitor& visitor) {
  if (fn_sub_total(node) < 4) {
    fn_report_once(node, "The least-cost path lacks its condition, cost, start or target");
    return true;
  }
  PathWalk walk(cx, node, visitor);
  if (!walk.begin(wrap_flag(fn_coef(node, 0)))) return true;
  Func* cost_expr = &node->subs[1];
  double cost = fn_value(cx, cost_expr);
  // The cost falls at every step, so a path over fixed costs visits each cell once at most.
  const int64_t steps = walk.rows * walk.cols;
  struct Choice {
    int32_t k;
    int64_t nrow, ncol, wrow, wcol;
    double cost, descent;
  } choices[8];
  for (int64_t step = 0; walk.list_and_go_on() && step < steps; ++step) {
    int32_t count = 0;
    double best = 0.0;
    for (int32_t k = 0; k < 8; ++k) {
      Choice c;
      if (!walk.neighbour(k, &c.nrow, &c.ncol, &c.wrow, &c.wcol)) continue;
      walk.here = static_cast<int32_t>(c.wrow * walk.cols + c.wcol);
      walk.here_unwrapped = static_cast<int32_t>(walk.unwrapped_of(c.nrow, c.ncol));
      c.cost = fn_value(cx, cost_expr);
      c.descent = (cost - c.cost) / kStepFactor[k];
      c.k = k;
      if (c.cost > 0.0 && c.descent > 0.0 && c.descent >= best) {
        best = c.descent;
        choices[count++] = c;
      }
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
      if (!(choices[i].descent < best)) choices[kept++] = choices[i];
    if (kept == 0) break;
    int32_t pick = static_cast<int32_t>(random_uniform() * kept);
    if (pick > kept - 1) pick = kept - 1;
    const Choice& c = choices[pick];
    cost = c.cost;
    walk.move(c.k, c.nrow, c.ncol, c.wrow, c.wcol);
  }
  return true;
}

bool fn_region_walk_least_cost_2(EvalContext& cx, Func* node, EvalRegionVisitor& visitor) {
  const int32_t n = fn_sub_total(node);
  if (n < 4) {
    fn_report_once(node, "The least-cost path lacks its condition, direction, start or target");
    return true;
  }
  PathWalk walk(cx, node, visitor);
  if (!walk.begin(wrap_flag(fn_coef(node, 0)))) return true;
  Func* dir_expr = &node->subs[1];
  const Func* anchor_var = n >= 5 ? &node->subs[4] : nullptr;
  if (anchor_var) {
    const int32_t code = anchor_var->first_var;
    if (code < 0 || anchor_var->first_elem < 0 ||
        anchor_var->first_elem >= fn_element_limit(cx, code)) {
      fn_report_once(node, "The least-cost path's anchor is not a variable with data");
      return true;
    }
  }
  const int64_t rows = walk.rows, cols = walk.cols;
  const int64_t wide = 3 * cols;
  int64_t last_anchor = -1;
  int64_t anchor_row = 0, anchor_col = 0;
  double theta0 = 0.0, deviation = 0.0;
  auto take_anchor = [&](int64_t a) {
    if (walk.wrapped) {
      anchor_row = a / wide - rows;
      anchor_col = a % wide - cols;
    } else {
      anchor_row = a / cols;
      anchor_col = a % cols;
    }
    theta0 = direction(static_cast<double>(walk.urow - anchor_row),
                       static_cast<double>(walk.ucol - anchor_col));
  };
  take_anchor(-1);
  // Directions that form a cycle would keep the walk going for ever: it takes at most one
  // step per cell.
  const int64_t steps = rows * cols;
  for (int64_t step = 0; walk.list_and_go_on() && step < steps; ++step) {
    walk.at_path();
    const int64_t code = truncate_to_int64(fn_value(cx, dir_expr));
    int32_t chosen = -1;
    int64_t nrow = 0, ncol = 0, wrow = 0, wcol = 0;
    if (!anchor_var) {
      if (code < 1 || code > 8) break;
      chosen = opposite(static_cast<int32_t>(code - 1));
      if (!walk.neighbour(chosen, &nrow, &ncol, &wrow, &wcol)) break;
    } else {
      const int64_t a = truncate_to_int64(
          fn_read(cx, anchor_var->first_var, anchor_var->first_elem, anchor_var->stride));
      if (a != last_anchor) {
        last_anchor = a;
        deviation = 0.0;
        take_anchor(a);
      }
      double best_dev = 0.0;
      for (int32_t j = 0; j < 8; ++j) {
        if (!(code & (int64_t{1} << j))) continue;
        const int32_t k = opposite(j);
        int64_t cr, cc, wr, wc;
        if (!walk.neighbour(k, &cr, &cc, &wr, &wc)) continue;
        const double toward = direction(static_cast<double>(walk.urow + kStepRow[k] - anchor_row),
                                        static_cast<double>(walk.ucol + kStepCol[k] - anchor_col));
        double dev = toward - theta0 + deviation;
        if (dev <= -180.0) dev += 360.0;
        else if (dev > 180.0) dev -= 360.0;
        if (chosen < 0 || std::fabs(dev) < std::fabs(best_dev)) {
          chosen = k;
          best_dev = dev;
          nrow = cr;
          ncol = cc;
          wrow = wr;
          wcol = wc;
        }
      }
      if (chosen < 0) break;
      deviation = best_dev;
    }
    walk.move(chosen, nrow, ncol, wrow, wcol);
  }
  return true;
}
