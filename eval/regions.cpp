// Regions: the whole map, a rectangle, the cells within a distance band around the current
// location, the cells on a line and lists of locations, each walked by one routine that
// every user of the region shares (eval/fn_region_walk.h); INDEX SEQUENCE.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "eval/block_eval.h"
#include "eval/evaluator.h"
#include "eval/handlers.h"
#include "eval/operands.h"
#include "eval/region_walk.h"

namespace {

inline int64_t grid_cells(const EvalContext& cx) {
  // The product is taken in 64 bits, so a large grid cannot overflow it. A grid without rows or
  // columns gives 0, which makes the walks that use this count visit nothing.
  const Registry* reg = cx.registry;
  return reg->rows > 0 && reg->cols > 0 ? int64_t{reg->rows} * reg->cols : 0;
}

// The common start of a walk: SOURCE takes the location current on entry and Location points
// at the walk's own candidate. Bounds evaluated between the two calls see the entry location
// as both Location and SOURCE.
struct WalkSlots {
  // The saver member is built before this body runs, so it holds the old slots before SOURCE is
  // overwritten. Its destructor restores them on every return; without that, Location would go on
  // pointing at the candidate of a walk that has ended.
  explicit WalkSlots(VariableFrame* frame) : frame(frame), saver(frame) {
    entry = frame->slots[VAR_CODE_LOCATION];
    frame->slots[VAR_CODE_SOURCE_LOCATION] = entry;
  }
  void at_candidates() { frame->slots[VAR_CODE_LOCATION] = &candidate; }
  void at_entry() { frame->slots[VAR_CODE_LOCATION] = entry; }
  // The location current on entry, or -1 when there was none.
  int64_t entry_location() const {
    return entry ? int64_t{*static_cast<const int32_t*>(entry)} : -1;
  }

  VariableFrame* frame;
  EvalSlotSaver saver;
  void* entry;
  int32_t candidate = 0;
};

// Visits location when the condition (null: none) admits it, with Location at it.
inline void offer(EvalContext& cx, WalkSlots& slots, Func* condition, int32_t location,
                  EvalRegionVisitor& visitor) {
  // Location points at this field, so storing the cell here moves what the condition and then the
  // visitor see, without touching the slot again.
  slots.candidate = location;
  if (!condition || fn_holds(fn_value(cx, condition))) visitor.visit(cx, location);
}

// Whether a run of consecutive cells may be offered by blocks: to a visitor that only lists,
// with no condition or one that the block path evaluates alike.
bool by_blocks(EvalContext& cx, Func* condition, const EvalRegionVisitor& visitor) {
  return visitor.lists_only() && (!condition || fn_block_condition_applies(cx, condition));
}

// Offers the cells first .. first + count - 1 in order, a block at a time.
void offer_run(EvalContext& cx, Func* condition, int64_t first, int64_t count,
               EvalRegionVisitor& visitor) {
  int32_t local[FN_BLOCK_LANES];
  // Each block is handed over in one of three ways, tried in this order: as bits in the visitor's
  // own words, as locations written straight into its room, or through the local array and
  // visit_run. The visitor is asked anew for each block, so it may take one directly and refuse
  // the next. The last block may be shorter than the rest.
  for (int64_t at = first, end = first + count; at < end; at += FN_BLOCK_LANES) {
    const int n = end - at < FN_BLOCK_LANES ? static_cast<int>(end - at) : FN_BLOCK_LANES;
    if (uint64_t* bits = visitor.bits_for(at, n)) {
      int m = n;
      if (condition) {
        m = fn_block_mark(cx, condition, at, n, bits);
      } else {
        // With n = 70 the first word is filled with ones and the second gets (1 << 6) - 1, its six
        // low bits. Full words are handled apart because shifting a 64-bit value by 64 is
        // undefined.
        for (int w = 0; w * 64 < n; ++w)
          bits[w] = n - w * 64 >= 64 ? ~uint64_t{0} : (uint64_t{1} << (n - w * 64)) - 1;
      }
      visitor.visit_marked(m);
      continue;
    }
    int32_t* room = visitor.room_for(n);
    int32_t* passing = room ? room : local;
    int m = n;
    if (condition) {
      m = fn_block_pass(cx, condition, at, n, passing);
    } else {
      for (int k = 0; k < n; ++k) passing[k] = static_cast<int32_t>(at + k);
    }
    if (room) visitor.visit_written(m);
    else if (m > 0) visitor.visit_run(cx, passing, m);
  }
}

bool walk_whole_map(EvalContext& cx, Func* node, EvalRegionVisitor& visitor) {
  WalkSlots slots(cx.frame);
  Func* condition = fn_sub_total(node) >= 1 ? &node->subs[0] : nullptr;
  slots.at_candidates();
  const int64_t cells = grid_cells(cx);
  if (by_blocks(cx, condition, visitor)) {
    offer_run(cx, condition, 0, cells, visitor);
    return true;
  }
  // Here cells are tested and visited one at a time, because the visitor may store values that the
  // condition reads at a later cell.
  for (int64_t i = 0; i < cells; ++i) offer(cx, slots, condition, static_cast<int32_t>(i), visitor);
  return true;
}

bool walk_rect(EvalContext& cx, Func* node, EvalRegionVisitor& visitor) {
  WalkSlots slots(cx.frame);
  const int32_t n = fn_sub_total(node);
  Func* condition = nullptr;
  double bounds[4];
  // Five or more sub-expressions are a condition followed by four bounds, and exactly four are the
  // bounds alone. With fewer, the bounds are coefficients 0 to 3 and sub-expression 0, if present,
  // is the condition. The bounds are evaluated before Location moves to the candidates, so they
  // see the entry location.
  if (n >= 4) {
    const int32_t first = n >= 5 ? 1 : 0;
    if (n >= 5) condition = &node->subs[0];
    for (int32_t i = 0; i < 4; ++i) bounds[i] = fn_sub(cx, node, first + i);
  } else {
    if (n >= 1) condition = &node->subs[0];
    for (int32_t i = 0; i < 4; ++i) bounds[i] = fn_coef(node, i);
  }
  const Registry* reg = cx.registry;
  int64_t row0 = truncate_to_int64(bounds[0]);
  int64_t col0 = truncate_to_int64(bounds[1]);
  int64_t row1 = truncate_to_int64(bounds[2]);
  int64_t col1 = truncate_to_int64(bounds[3]);
  // The rectangle is clipped to the grid: on 10 rows by 20 columns, (-2, 3) to (4, 50) becomes
  // rows 0 to 4 and columns 3 to 19. One that is inverted or wholly outside ends with a first
  // bound above the last and visits nothing.
  if (row0 < 0) row0 = 0;
  if (col0 < 0) col0 = 0;
  if (row1 >= reg->rows) row1 = int64_t{reg->rows} - 1;
  if (col1 >= reg->cols) col1 = int64_t{reg->cols} - 1;
  slots.at_candidates();
  if (col0 <= col1 && by_blocks(cx, condition, visitor)) {
    // Only the cells within one row are consecutive location numbers, so each row is offered as a
    // run of its own.
    for (int64_t r = row0; r <= row1; ++r)
      offer_run(cx, condition, r * reg->cols + col0, col1 - col0 + 1, visitor);
    return true;
  }
  for (int64_t r = row0; r <= row1; ++r)
    for (int64_t c = col0; c <= col1; ++c)
      offer(cx, slots, condition, static_cast<int32_t>(r * reg->cols + c), visitor);
  return true;
}

enum class Metric { Cardinal, Euclidean, Rectangular };

bool walk_centred(EvalContext& cx, Func* node, EvalRegionVisitor& visitor) {
  WalkSlots slots(cx.frame);
  int32_t unwrapped = 0;
  cx.frame->slots[VAR_CODE_UNWRAPPED_LOCATION] = &unwrapped;
  double least, most;
  Func* condition = fn_region_pair(cx, node, 0, &least, &most);
  // Without an entry location there is no centre, and without columns the divisions below would
  // fail. Both cases count as a finished walk that visited nothing.
  if (!slots.entry || !fn_region_grid_ok(cx, node)) return true;
  const double mode = fn_coef(node, 2);
  Metric metric = Metric::Euclidean;
  bool wrapped = false;
  // Modes 0 and 1 measure |dr| + |dc|, modes 4 and 5 the larger of the two, and any other value
  // the straight-line distance. Modes 1, 3 and 5 also wrap round the edges.
  if (mode == 0.0 || mode == 1.0) metric = Metric::Cardinal;
  if (mode == 4.0 || mode == 5.0) metric = Metric::Rectangular;
  if (mode == 1.0 || mode == 3.0 || mode == 5.0) wrapped = true;

  const int64_t rows = cx.registry->rows;
  const int64_t cols = cx.registry->cols;
  const int64_t centre = slots.entry_location();
  const int64_t row0 = centre / cols;
  const int64_t col0 = centre % cols;
  // Offsets are whole numbers and neither exceeds the distance in any of the metrics, so
  // truncating loses no candidate: 2.5 gives radius 2. The exact limit is still applied to each
  // distance below.
  int64_t radius = truncate_to_int64(most);
  // Candidates beyond these offsets lie off the map (or beyond the copies around it), so
  // the walk skips them without changing what or in which order it visits.
  const int64_t dr_low = wrapped ? -rows - row0 : -row0;
  // Wrapping covers one copy of the map on each side. With 10 rows and the centre in row 2, dr
  // runs from -12 to 17, so that row0 + dr + rows runs from 0 to 29.
  const int64_t dr_high = wrapped ? 2 * rows - 1 - row0 : rows - 1 - row0;
  const int64_t dc_low = wrapped ? -cols - col0 : -col0;
  const int64_t dc_high = wrapped ? 2 * cols - 1 - col0 : cols - 1 - col0;
  // The span exceeds the sum of the largest row and column offsets that the limits above allow.
  // Cutting the radius to it therefore drops no cell, and it keeps the arithmetic small when the
  // upper distance is huge.
  const int64_t span =
      2 * (rows + cols) + 2 + (row0 < 0 ? -row0 : row0) + (col0 < 0 ? -col0 : col0);
  if (radius > span) radius = span;

  slots.at_candidates();
  for (int64_t dr = dr_low > -radius ? dr_low : -radius; dr <= radius && dr <= dr_high; ++dr) {
    const int64_t adr = dr < 0 ? -dr : dr;
    // In the Cardinal metric the row offset uses up part of the distance: with radius 3 and dr =
    // -2, only dc from -1 to 1 can qualify.
    const int64_t width = metric == Metric::Cardinal ? radius - adr : radius;
    const int64_t dc_first = dc_low > -width ? dc_low : -width;
    const int64_t dc_last = dc_high < width ? dc_high : width;
    for (int64_t dc = dc_first; dc <= dc_last; ++dc) {
      const int64_t adc = dc < 0 ? -dc : dc;
      double d;
      switch (metric) {
        case Metric::Cardinal: d = static_cast<double>(adr + adc); break;
        case Metric::Rectangular: d = static_cast<double>(adr > adc ? adr : adc); break;
        default: d = std::sqrt(static_cast<double>(dr * dr + dc * dc)); break;
      }
      // This applies the inner limit and any fraction of the outer one. Written as a negated test,
      // it also rejects every cell when a limit is NaN.
      if (!(least <= d && d <= most)) continue;
      int64_t location;
      if (wrapped) {
        // Adding a whole map keeps both values non-negative, as % would otherwise give negative
        // remainders. On a 10 by 10 map with the centre at cell 0, dr = -1 and dc = 0 give r = 9
        // and c = 10, hence location 90 and unwrapped position 9 * 30 + 10 = 280 on the map three
        // times as wide. A band wide enough to reach a cell through two copies offers it twice.
        const int64_t r = row0 + dr + rows;
        const int64_t c = col0 + dc + cols;
        location = (r % rows) * cols + (c % cols);
        unwrapped = static_cast<int32_t>(r * 3 * cols + c);
      } else {
        location = (row0 + dr) * cols + (col0 + dc);
        unwrapped = static_cast<int32_t>(location);
      }
      offer(cx, slots, condition, static_cast<int32_t>(location), visitor);
    }
  }
  return true;
}

bool walk_vector(EvalContext& cx, Func* node, EvalRegionVisitor& visitor) {
  WalkSlots slots(cx.frame);
  double from_value, to_value;
  Func* condition = fn_region_pair(cx, node, 0, &from_value, &to_value);
  if (!fn_region_grid_ok(cx, node)) return true;
  const int64_t rows = cx.registry->rows;
  const int64_t cols = cx.registry->cols;
  const int64_t from = truncate_to_int64(from_value);
  const int64_t to = truncate_to_int64(to_value);
  const int64_t r0 = from / cols, c0 = from % cols;
  const int64_t r1 = to / cols, c1 = to % cols;
  const int64_t dr = r1 - r0, dc = c1 - c0;
  const double adr = static_cast<double>(dr < 0 ? -dr : dr);
  const double adc = static_cast<double>(dc < 0 ? -dc : dc);
  double row_step, col_step;
  // The longer axis advances one whole cell a step and the other by the ratio. From (0, 0) to (2,
  // 4) the steps are 0.5 row and 1 column, and the cells are (0, 0), (1, 1), (1, 2), (2, 3) and
  // (2, 4).
  if (adr >= adc) {
    row_step = dr > 0 ? 1.0 : -1.0;
    // adr is 0 here only when both ends are the same cell. The test avoids 0 / 0, and the loop
    // then stops after its first cell.
    col_step = adr > 0.0 ? static_cast<double>(dc) / adr : 0.0;
  } else {
    col_step = dc > 0 ? 1.0 : -1.0;
    row_step = static_cast<double>(dr) / adc;
  }
  // Positions start at the middle of the cell, so that truncating them below picks the cell the
  // line is in.
  double pr = static_cast<double>(r0) + 0.5;
  double pc = static_cast<double>(c0) + 0.5;
  int64_t r = r0, c = c0;
  slots.at_candidates();
  for (;;) {
    // Cells off the map are passed over but do not end the walk, since the line may come back onto
    // the map.
    if (r >= 0 && r < rows && c >= 0 && c < cols)
      offer(cx, slots, condition, static_cast<int32_t>(r * cols + c), visitor);
    if (r == r1 && c == c1) break;
    const int64_t er = r - r1, ec = c - c1;
    // Once the end is a neighbour the walk jumps straight to it. Rounding in the summed steps
    // could otherwise carry the line past the end cell, and the exit test above would never be
    // met.
    if (er >= -1 && er <= 1 && ec >= -1 && ec <= 1) {
      r = r1;
      c = c1;
    } else {
      pr += row_step;
      pc += col_step;
      r = static_cast<int64_t>(pr);
      c = static_cast<int64_t>(pc);
    }
  }
  return true;
}

bool walk_location_list(EvalContext& cx, Func* node, EvalRegionVisitor& visitor) {
  WalkSlots slots(cx.frame);
  const int32_t n = fn_sub_total(node);
  const int64_t cells = grid_cells(cx);
  // In form 2 the locations are the values of a vector variable: coefficient 0 gives its registry
  // entry, first_var its frame slot, sub-expression 0 the condition and sub-expression 1 how many
  // values to use. Without sub-expression 1 the count is 0.
  if (node->form == 2) {
    Func* condition = n >= 1 && node->subs[0].kind != FUNC_ONE ? &node->subs[0] : nullptr;
    int64_t count = n >= 2 ? truncate_to_int64(fn_sub(cx, node, 1)) : 0;
    const Registry* reg = cx.registry;
    const int64_t entry = truncate_to_int64(fn_coef(node, 0));
    const int32_t code = node->first_var;
    if (entry < 0 || entry >= reg->numDefinedVars || code < VAR_CODE_TIME ||
        code >= reg->firstLayerCode || !frame_has_code(cx.frame, code) || !cx.frame->slots[code]) {
      fn_report_once(node, "The location list names no vector variable with data");
      return true;
    }
    // The count asked for is cut to the entry's channels and then to the element limit, so that a
    // large request does not read past the variable's values.
    if (count > reg->entries[entry].numChannels) count = reg->entries[entry].numChannels;
    const int64_t limit = fn_element_limit(cx, code);
    if (count > limit) count = limit;
    const double* values = static_cast<const double*>(cx.frame->slots[code]);
    slots.at_candidates();
    for (int64_t i = 0; i < count; ++i) {
      const int64_t location = truncate_to_int64(values[i]);
      if (location < 0 || location >= cells) continue;
      offer(cx, slots, condition, static_cast<int32_t>(location), visitor);
    }
    return true;
  }
  Func* condition = n >= 1 ? &node->subs[0] : nullptr;
  if (condition && condition->kind == FUNC_ONE) condition = nullptr;
  slots.at_candidates();
  // Constant locations come first, in coefficient order, and the computed ones follow. Entries
  // outside the grid are skipped, and a location listed twice is visited twice.
  for (int32_t i = 0; i < node->coef_count; ++i) {
    const int64_t location = truncate_to_int64(node->coefs[i]);
    if (location < 0 || location >= cells) continue;
    offer(cx, slots, condition, static_cast<int32_t>(location), visitor);
  }
  // For a Block user any nonzero condition value admits a computed location, while the other users
  // apply fn_holds.
  const bool real_test = visitor.use == EvalRegionUse::Block;
  for (int32_t i = 1; i < n; ++i) {
    // Each location expression must see the entry location, not the candidate left by the previous
    // one. Location returns to the candidates before the condition is tested.
    slots.at_entry();
    const int64_t location = truncate_to_int64(fn_sub(cx, node, i));
    slots.at_candidates();
    if (location < 0 || location >= cells) continue;
    slots.candidate = static_cast<int32_t>(location);
    if (condition) {
      const double v = fn_value(cx, condition);
      if (real_test ? v == 0.0 : !fn_holds(v)) continue;
    }
    visitor.visit(cx, static_cast<int32_t>(location));
  }
  return true;
}

// --- Region handlers ----------------------------------------------------------------------

class CountVisitor final : public EvalRegionVisitor {
 public:
  CountVisitor() : EvalRegionVisitor(EvalRegionUse::Region) {}
  void visit(EvalContext&, int32_t) override { ++count; }
  bool lists_only() const override { return true; }
  void visit_run(EvalContext&, const int32_t*, int n) override { count += n; }
  int64_t count = 0;
};

// Locations beyond the room are dropped without ending the walk, so the condition is still
// evaluated at the remaining cells.
class ArrayVisitor final : public EvalRegionVisitor {
 public:
  ArrayVisitor(int32_t* out, int64_t room)
      : EvalRegionVisitor(EvalRegionUse::Region), out(out), room(room) {}
  void visit(EvalContext&, int32_t location) override {
    if (count < room) out[count++] = location;
  }
  bool lists_only() const override { return true; }
  void visit_run(EvalContext&, const int32_t* locations, int n) override {
    const int64_t m = room - count < n ? room - count : n;
    if (m > 0) std::memcpy(out + count, locations, static_cast<size_t>(m) * sizeof(int32_t));
    if (m > 0) count += m;
  }
  // Direct writing is offered only when the whole block fits, since the number that will pass is
  // not yet known. With 10 places left and a block of 64 this gives null, and visit_run then
  // copies at most 10.
  int32_t* room_for(int n) override { return room - count >= n ? out + count : nullptr; }
  void visit_written(int m) override { count += m; }
  int32_t* out;
  int64_t room;
  int64_t count = 0;
};

class BufferVisitor final : public EvalRegionVisitor {
 public:
  BufferVisitor(Func* node, EvalRegionBuffer* buffer)
      : EvalRegionVisitor(EvalRegionUse::Region), node(node), buffer(buffer) {}
  void visit(EvalContext&, int32_t location) override {
    if (buffer->count == buffer->capacity && !grow()) return;
    buffer->locations[buffer->count++] = location;
  }
  bool lists_only() const override { return true; }
  void visit_run(EvalContext& cx, const int32_t* locations, int n) override {
    while (buffer->capacity - buffer->count < n) {
      // When growing fails, the base version visits the locations one by one, which still fills
      // the places that are left.
      if (!grow()) return EvalRegionVisitor::visit_run(cx, locations, n);
    }
    std::memcpy(buffer->locations + buffer->count, locations,
                static_cast<size_t>(n) * sizeof(int32_t));
    buffer->count += n;
  }
  int32_t* room_for(int n) override {
    // One growth step is tried. If the block still does not fit, the null sends it through
    // visit_run, which grows as often as needed.
    if (buffer->capacity - buffer->count < n && !grow()) return nullptr;
    return buffer->capacity - buffer->count >= n ? buffer->locations + buffer->count : nullptr;
  }
  void visit_written(int m) override { buffer->count += m; }
  bool grow() {
    // Capacity goes 64, 128, 256 and so on; stopping here keeps the doubling within int32_t.
    if (buffer->capacity >= INT32_MAX / 2) return false;
    const int32_t room = buffer->capacity < 64 ? 64 : buffer->capacity * 2;
    // The result goes to a separate pointer because a failed realloc leaves the old block
    // allocated, and the locations already listed stay valid.
    auto* grown = static_cast<int32_t*>(
        std::realloc(buffer->locations, static_cast<size_t>(room) * sizeof(int32_t)));
    if (!grown) {
      fn_report_once(node, "Not enough memory to list a region");
      return false;
    }
    buffer->locations = grown;
    buffer->capacity = room;
    return true;
  }
  Func* node;
  EvalRegionBuffer* buffer;
};

// The last count asked for at the outermost level, for the listing that usually follows.
int32_t handler_depth = 0;
const Func* counted_node = nullptr;
int64_t counted_locations = 0;

// While a guard lives, a region handler called from within a condition sees a depth above 0, so it
// neither replaces the remembered count nor takes its room from it. The destructor lowers the
// depth on every return path.
struct DepthGuard {
  DepthGuard() { ++handler_depth; }
  ~DepthGuard() { --handler_depth; }
};

inline double clamp_count(int64_t n) { return static_cast<double>(n > INT32_MAX ? INT32_MAX : n); }

}  // namespace

Func* fn_region_pair(EvalContext& cx, Func* node, int32_t first_coef, double* a, double* b) {
  const int32_t n = fn_sub_total(node);
  Func* condition = nullptr;
  if (n >= 2) {
    const int32_t first = n >= 3 ? 1 : 0;
    if (n >= 3) condition = &node->subs[0];
    *a = fn_sub(cx, node, first);
    *b = fn_sub(cx, node, first + 1);
  } else {
    if (n == 1) condition = &node->subs[0];
    *a = fn_coef(node, first_coef);
    *b = fn_coef(node, first_coef + 1);
  }
  return condition;
}

bool fn_region_grid_ok(EvalContext& cx, Func* node) {
  if (cx.registry->rows > 0 && cx.registry->cols > 0) return true;
  fn_report_once(node, "The region has no grid to lie on: rows or columns are 0");
  return false;
}

bool fn_region_walk(EvalContext& cx, Func* region, EvalRegionVisitor& visitor) {
  switch (region->kind) {
    case FUNC_REGION_WHOLE_MAP: return walk_whole_map(cx, region, visitor);
    case FUNC_REGION_RECT: return walk_rect(cx, region, visitor);
    case FUNC_REGION_CENTRED: return walk_centred(cx, region, visitor);
    case FUNC_REGION_VECTOR: return walk_vector(cx, region, visitor);
    case FUNC_REGION_COST_SURFACE: return fn_region_walk_cost_surface(cx, region, visitor);
    case FUNC_REGION_LEAST_COST_PATH: return fn_region_walk_least_cost(cx, region, visitor);
    case FUNC_REGION_LEAST_COST_PATH_2: return fn_region_walk_least_cost_2(cx, region, visitor);
    case FUNC_REGION_LOCATION_LIST: return walk_location_list(cx, region, visitor);
    default: return true;
  }
}

double fn_region_handler_run(EvalContext& cx, Func* node, int32_t* locations) {
  // This must be read before the guard is built, which raises the depth.
  const bool outer = handler_depth == 0;
  DepthGuard depth;
  if (!locations) {
    CountVisitor counter;
    if (!fn_region_walk(cx, node, counter)) return 0.0;
    if (outer) {
      counted_node = node;
      counted_locations = counter.count;
    }
    return clamp_count(counter.count);
  }
  // If the count gave 12 and this walk admits 15, only the first 12 are written. With no matching
  // count the room is practically unlimited, and the caller's array must hold the whole region.
  const int64_t room = outer && counted_node == node ? counted_locations : INT32_MAX;
  ArrayVisitor lister(locations, room);
  if (!fn_region_walk(cx, node, lister)) return 0.0;
  return clamp_count(lister.count);
}

int32_t fn_list_region(Registry* registry, Func* node, VariableFrame* frame, int32_t* locations,
                       int32_t capacity) {
  EvalContext cx{registry, frame};
  if (!node || !func_kind_is_region(node->kind) || capacity <= 0 || !locations) return 0;
  DepthGuard depth;
  ArrayVisitor lister(locations, capacity);
  if (!fn_region_walk(cx, node, lister)) return 0;
  return static_cast<int32_t>(lister.count);
}

namespace {

// Marks each location visited, in the set's bits.
class MarkVisitor final : public EvalRegionVisitor {
 public:
  MarkVisitor(EvalCellSet* set, int64_t cells)
      : EvalRegionVisitor(EvalRegionUse::Region), set(set), cells(cells) {}
  void visit(EvalContext&, int32_t location) override { mark(location); }
  bool lists_only() const override { return true; }
  void visit_run(EvalContext&, const int32_t* locations, int n) override {
    for (int i = 0; i < n; ++i) mark(locations[i]);
  }
  uint64_t* bits_for(int64_t first, int n) override {
    // A block's bits can be written directly only if it starts on a word boundary and lies within
    // the grid. Otherwise the null makes offer_run list the cells, and they are marked singly.
    return first % 64 == 0 && first >= 0 && first + n <= cells ? set->bits + first / 64 : nullptr;
  }
  void visit_marked(int m) override { set->count += m; }

 private:
  void mark(int32_t location) {
    if (location < 0 || location >= cells) return;
    // Location 130 is bit 2 of word 2. The count rises even if the bit was already set, so it
    // matches the bits only because a whole-map walk visits each cell once.
    set->bits[location >> 6] |= uint64_t{1} << (location & 63);
    ++set->count;
  }
  EvalCellSet* set;
  int64_t cells;
};

}  // namespace

bool fn_mark_region(Registry* registry, Func* node, VariableFrame* frame, EvalCellSet* set) {
  if (!node || node->kind != FUNC_REGION_WHOLE_MAP || !set) return false;
  EvalContext cx{registry, frame};
  const int64_t cells = int64_t{registry->rows} * registry->cols;
  // A decision on one layer's value: the marks and the counts ahead of each word in one pass.
  Func* condition = fn_sub_total(node) >= 1 ? &node->subs[0] : nullptr;
  if (condition && set->words == fn_cell_set_words(cells) &&
      fn_block_condition_applies(cx, condition)) {
    const int64_t marked = fn_block_mark_all(cx, condition, cells, set->bits, set->before);
    // A negative result means that the single pass did not do the job, and the general walk below
    // builds the set from the start.
    if (marked >= 0) {
      set->count = marked;
      return true;
    }
  }
  // Marking single cells only adds bits, so the words have to start at zero.
  std::memset(set->bits, 0, static_cast<size_t>(set->words) * sizeof(uint64_t));
  set->count = 0;
  {
    DepthGuard depth;
    MarkVisitor marker(set, cells);
    fn_region_walk(cx, node, marker);
  }
  int64_t run = 0;
  for (int64_t w = 0; w < set->words; ++w) {
    // Each entry excludes its own word: words with 3, 0 and 5 marks get 0, 3 and 3.
    set->before[w] = static_cast<int32_t>(run);
    run += __builtin_popcountll(set->bits[w]);
  }
  return true;
}

int32_t fn_cell_set_at(const EvalCellSet& set, int64_t i) {
  // The last word with fewer marks before it than i + 1.
  int64_t lo = 0, hi = set.words;  // before[lo] <= i < before[hi] (before[words] = count)
  // Among equal counts the search settles on the last word, which steps over empty ones. With
  // counts 0, 3 and 3, position 3 leads to word 2 and position 2 to word 0.
  while (hi - lo > 1) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (set.before[mid] <= i) lo = mid;
    else hi = mid;
  }
  uint64_t word = set.bits[lo];
  // word & (word - 1) clears the lowest set bit, so after the skips the lowest bit left is the one
  // wanted. If the word runs out of bits, the result is -1.
  for (int64_t skip = i - set.before[lo]; skip > 0; --skip) word &= word - 1;
  return word ? static_cast<int32_t>(lo * 64 + __builtin_ctzll(word)) : -1;
}

EvalRegionBuffer::~EvalRegionBuffer() { std::free(locations); }

int32_t fn_list_region_into(Registry* registry, Func* node, VariableFrame* frame,
                            EvalRegionBuffer* buffer) {
  EvalContext cx{registry, frame};
  if (!buffer) return 0;
  buffer->count = 0;
  if (!node || !func_kind_is_region(node->kind)) return 0;
  DepthGuard depth;
  BufferVisitor lister(node, buffer);
  // A walk that broke off leaves an empty list, not a partial one; the memory is kept for the next
  // listing.
  if (!fn_region_walk(cx, node, lister)) buffer->count = 0;
  return buffer->count;
}


// --- INDEX SEQUENCE -----------------------------------------------------------------------

double fn_index_sequence(EvalContext& cx, Func* node) {
  if (node->coef_count < 3) return -1.0;
  // The position is kept in the node between calls: coefficient 0 holds it, with -1 for not
  // running, and coefficients 1 and 2 hold the limits. The first limit is the position before the
  // first index, so limits 0 and 3 give 1, 2, 3 and then -1, after which the next call starts
  // over.
  double* state = &node->coefs[0];
  const int32_t n = fn_sub_total(node);
  Func* condition = n == 1 || n >= 3 ? &node->subs[0] : nullptr;
  if (*state == -1.0) {
    // The limits are evaluated only at a start and stored, so they stay fixed until the sequence
    // ends.
    if (n >= 2) fn_region_pair(cx, node, 1, &node->coefs[1], &node->coefs[2]);
    *state = node->coefs[1];
  }
  const double to = node->coefs[2];
  if (!condition) {
    if (*state >= to) *state = -1.0;
    else *state += 1.0;
  } else {
    void** slot = &cx.frame->slots[VAR_CODE_INDEX];
    void* saved = *slot;
    int32_t counter = 0;
    *slot = &counter;
    int64_t last = truncate_to_int64(to);
    // The cap keeps the counter, which the condition reads through the Index slot, within int32_t.
    if (last > INT32_MAX) last = INT32_MAX;
    bool found = false;
    // The search resumes just after the last index returned, so each call gives the next one that
    // the condition admits.
    for (int64_t i = truncate_to_int64(*state) + 1; i <= last; ++i) {
      counter = static_cast<int32_t>(i);
      if (fn_holds(fn_value(cx, condition))) {
        *state = static_cast<double>(i);
        found = true;
        break;
      }
    }
    *slot = saved;
    if (!found) *state = -1.0;
  }
  if (*state == -1.0) return -1.0;
  const int64_t index = truncate_to_int64(*state);
  if (index < 0) {
    *state = -1.0;
    return -1.0;
  }
  return static_cast<double>(index);
}
