#include "eval/evaluator.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "eval/block_eval.h"
#include "eval/handlers.h"
#include "eval/operands.h"
#include "runtime/cell_types.h"
#include "runtime/error_report.h"

namespace {

// Value slot of a region kind: the number of locations of the region.
double fn_count_region(EvalContext& cx, Func* node) {
  return function_region_handlers[node->kind](cx, node, nullptr);
}

// The slots that the handler column of the kinds table gives a routine: a region routine
// fills the region slot, and the value slot then counts the region.
constexpr FuncHandler value_slot(FuncHandler handler) { return handler; }
constexpr FuncHandler value_slot(RegionHandler) { return fn_count_region; }
constexpr RegionHandler region_slot(FuncHandler) { return nullptr; }
constexpr RegionHandler region_slot(RegionHandler handler) { return handler; }

}  // namespace

constinit FuncHandler function_handlers[FUNC_KIND_COUNT] = {
#define FUNC_KIND(num, id, name, crule, ck, srule, sn, family, handler) value_slot(handler),
#include "expr/func_kinds.def"
#undef FUNC_KIND
};

constinit RegionHandler function_region_handlers[FUNC_KIND_COUNT] = {
#define FUNC_KIND(num, id, name, crule, ck, srule, sn, family, handler) region_slot(handler),
#include "expr/func_kinds.def"
#undef FUNC_KIND
};

int32_t fn_region_cache[4] = {0, 0, 0, 0};
EvalScratch fn_program_scratch;
double*& fn_classified_buffer = fn_program_scratch.classified;
int32_t& fn_classified_capacity = fn_program_scratch.classified_capacity;

namespace {

bool once_armed[3] = {true, true, true};

// The calling thread's current context: the innermost running entry point's, else the one
// the last entry point without a context used (t_last). Saves of t_last for
// fn_save_context.
thread_local EvalContext* t_running = nullptr;
thread_local EvalContext t_last{nullptr, nullptr};
thread_local std::vector<EvalContext> t_saved;

// Makes cx the current context for the life of the object.
class Running {
 public:
  explicit Running(EvalContext& cx) : outer_(t_running) { t_running = &cx; }
  ~Running() { t_running = outer_; }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  EvalContext* outer_;
};

// The context of an entry point given a registry and a frame; the pair becomes the thread's.
inline EvalContext fresh_context(Registry* registry, VariableFrame* frame) {
  t_last.registry = registry;
  t_last.frame = frame;
  return EvalContext{registry, frame, 0, nullptr};
}

// --- Variable access by code, for stores and index reads -------------------------------------

inline int64_t grid_cells(const EvalContext& cx) {
  return int64_t{cx.registry->rows} * cx.registry->cols;
}
inline bool location_valid(const EvalContext& cx, int64_t location) {
  return location >= 0 && location < grid_cells(cx);
}

inline const RegistryEntry& layer_entry(const EvalContext& cx, int32_t code) {
  return cx.registry->entries[cx.registry->layerStart + (code - cx.registry->firstLayerCode)];
}

// The integer at the slot's location pointer, or -1 when the slot is null.
inline int64_t slot_location(const EvalContext& cx, int32_t slot) {
  const int32_t* p = static_cast<const int32_t*>(cx.frame->slots[slot]);
  return p ? int64_t{*p} : -1;
}

void report_code(Func* node, const char* what, int64_t code) {
  char text[160];
  std::snprintf(text, sizeof text, "%s: variable code %lld", what, static_cast<long long>(code));
  fn_report_once(node, text);
}

void report_element(Func* node, int64_t code, int64_t element) {
  char text[160];
  std::snprintf(text, sizeof text, "Index %lld out of range for variable code %lld",
                static_cast<long long>(element), static_cast<long long>(code));
  fn_report_once(node, text);
}

void report_location(Func* node, int64_t code, int64_t location) {
  char text[160];
  std::snprintf(text, sizeof text, "Location %lld out of range for layer code %lld",
                static_cast<long long>(location), static_cast<long long>(code));
  fn_report_once(node, text);
}

// Value of index variable x at element e read as in fn_assign_at and fn_store_value: a layer
// at e + location x stride, a SOURCE layer at e + SOURCE location x stride (both truncated),
// codes 1 to 5 the integer, above 5 the double truncated. False (reported) when the read
// cannot be made.
bool read_index(EvalContext& cx, Func* node, int32_t x, int32_t e, int64_t location, int32_t stride,
                int64_t* value) {
  if (fn_code_is_layer(cx, x)) {
    const int32_t layer = x < 0 ? -x : x;
    if (!fn_code_is_registry_layer(cx, x)) {
      report_code(node, "Index variable is not a layer", x);
      return false;
    }
    if (x < 0) location = slot_location(cx, VAR_CODE_SOURCE_LOCATION);
    const void* cells = cx.frame->slots[layer];
    if (!cells || !location_valid(cx, location)) {
      report_location(node, layer, location);
      return false;
    }
    *value = truncate_to_int64(cell_read(cells, layer_entry(cx, layer).cellType,
                                         static_cast<size_t>(int64_t{e} + location * stride)));
    return true;
  }
  if (e < 0 || e >= fn_element_limit(cx, x)) {
    report_element(node, x, e);
    return false;
  }
  if (x <= VAR_CODE_RUN) {
    *value = static_cast<const int32_t*>(cx.frame->slots[x])[e];
  } else {
    *value = truncate_to_int64(static_cast<const double*>(cx.frame->slots[x])[e]);
  }
  return true;
}

// Stores into a non-layer code: codes 0 to 5 hold 32-bit integers, the others doubles.
inline void store_scalar(EvalContext& cx, Func* node, int32_t code, int64_t element, double value) {
  if (!frame_has_code(cx.frame, code) || !cx.frame->slots[code]) {
    report_code(node, "No data to store into", code);
    return;
  }
  if (code <= VAR_CODE_RUN) {
    static_cast<int32_t*>(cx.frame->slots[code])[element] =
        static_cast<int32_t>(static_cast<uint32_t>(truncate_to_int64(value)));
  } else {
    static_cast<double*>(cx.frame->slots[code])[element] = value;
  }
}

// Stores into layer code (positive) at a cell index, converted to its cell type.
inline void store_layer(EvalContext& cx, Func* node, int32_t code, int64_t index, double value) {
  void* cells = cx.frame->slots[code];
  if (!cells) {
    report_code(node, "No data to store into", code);
    return;
  }
  cell_store(cells, layer_entry(cx, code).cellType, static_cast<size_t>(index), value);
}

// Moves a choose-form code by the index value: code + v for a layer at the current location,
// code - v for a SOURCE layer. False (reported) when the result is not one of the layers.
bool choose_layer(EvalContext& cx, Func* node, int32_t* code, int64_t value) {
  if (fn_choose_layer_code(cx, *code, value, code)) return true;
  report_code(node, "Chosen layer out of range",
              *code < 0 ? int64_t{*code} - value : int64_t{*code} + value);
  return false;
}

// Every cell of the grid: slot 0 walks the cells while value() is stored at element + cell x
// stride, converted to the layer's cell type; slot 0 is restored afterwards. One loop per
// cell type, kept out of line with its own cell and a copy of value, so that what the loop
// needs across the call of value() stays in registers.
template <int Type, class Value>
[[gnu::noinline]] void fill_cells(void* cells, int64_t element, int64_t stride, int64_t count,
                                  void** location_slot, Value value) {
  void* const saved = *location_slot;
  int32_t cell = 0;
  *location_slot = &cell;
  if (stride == 1) {
    for (int64_t c = 0; c < count; ++c) {
      cell = static_cast<int32_t>(c);
      cell_store(cells, Type, static_cast<size_t>(element + c), value());
    }
  } else {
    for (int64_t c = 0; c < count; ++c) {
      cell = static_cast<int32_t>(c);
      cell_store(cells, Type, static_cast<size_t>(element + c * stride), value());
    }
  }
  *location_slot = saved;
}

template <class Value>
void store_every_cell(EvalContext& cx, Func* node, int32_t code, int64_t element, int64_t stride,
                      const Value& value) {
  void* cells = cx.frame->slots[code];
  if (!cells) {
    report_code(node, "No data to store into", code);
    return;
  }
  void** slot = &cx.frame->slots[VAR_CODE_LOCATION];
  const int64_t n = grid_cells(cx);
  switch (layer_entry(cx, code).cellType) {
    case RASTER_INT8: fill_cells<RASTER_INT8>(cells, element, stride, n, slot, value); break;
    case RASTER_INT16: fill_cells<RASTER_INT16>(cells, element, stride, n, slot, value); break;
    case RASTER_INT32: fill_cells<RASTER_INT32>(cells, element, stride, n, slot, value); break;
    case RASTER_FLOAT32: fill_cells<RASTER_FLOAT32>(cells, element, stride, n, slot, value); break;
    case RASTER_FLOAT64: fill_cells<RASTER_FLOAT64>(cells, element, stride, n, slot, value); break;
    default: break;  // a cell type outside 1 to 5 stores nothing
  }
}

// Checks a computed element against the target's size; reported and false when outside.
inline bool element_valid(EvalContext& cx, Func* node, int32_t code, int64_t element) {
  if (element >= 0 && element < fn_element_limit(cx, code)) return true;
  report_element(node, code, element);
  return false;
}

// The target of assignment i as the list holds it: the code, the stored element, the index
// variable (0: none), and whether the element stands for a choose-form layer code.
struct Target {
  int32_t code;
  int64_t element;
  int32_t index_var;
  bool choose;
};

Target target_of(EvalContext& cx, const AssignmentList* list, int32_t i) {
  const int32_t code = list->target_vars[i];
  const int32_t stored = list->target_elems[i];
  const bool choose = stored < 0 && fn_code_is_layer(cx, code);
  return {code, choose ? -int64_t{stored} - 1 : stored, list->index_vars[i], choose};
}

// Moves a target by the value of its index variable: a choose-form code by that many layers
// (element 0), any other target to that element. False (reported) when that is outside.
bool apply_index(EvalContext& cx, Func* expr, Target* t, int64_t index) {
  if (t->choose) {
    if (!choose_layer(cx, expr, &t->code, index)) return false;
    t->element = 0;
    return true;
  }
  t->element = index;
  return element_valid(cx, expr, t->code, t->element);
}

}  // namespace

// --- Handler table ------------------------------------------------------------------------------

void fn_set_handler(FuncKind kind, FuncHandler handler) {
  if (!func_kind_valid(kind) || !handler) {
    report_error("Attempt to install an invalid evaluation routine", "Func");
    return;
  }
  function_handlers[kind] = handler;
}

void fn_set_region_handler(FuncKind kind, RegionHandler handler) {
  if (!func_kind_is_region(kind) || !handler) {
    report_error("Attempt to install an invalid region routine", "Func");
    return;
  }
  function_region_handlers[kind] = handler;
  function_handlers[kind] = fn_count_region;
}

// --- Context, caches and once-flags ------------------------------------------------------------

EvalContext& fn_current_context() { return t_running ? *t_running : t_last; }

void fn_save_context() { t_saved.push_back(t_last); }

void fn_restore_context() {
  if (t_saved.empty()) return;
  t_last = t_saved.back();
  t_saved.pop_back();
}

EvalContextGuard::EvalContextGuard() : saved_(t_last) {}
EvalContextGuard::~EvalContextGuard() { t_last = saved_; }

void fn_reset_region_cache() {
  for (int32_t& v : fn_region_cache) v = 0;
  fn_rearm_read_reports();
}

double* fn_scratch_grow_classified(EvalScratch* scratch, int32_t n) {
  if (n <= scratch->classified_capacity) return scratch->classified;
  if (n < 0) return nullptr;
  auto* grown = static_cast<double*>(
      std::realloc(scratch->classified, static_cast<size_t>(n) * sizeof(double)));
  if (!grown) return nullptr;
  scratch->classified = grown;
  scratch->classified_capacity = n;
  return grown;
}

double* fn_classified_reserve(int32_t n) {
  return fn_scratch_grow_classified(&fn_program_scratch, n);
}

void fn_free_classified_buffer() {
  std::free(fn_classified_buffer);
  fn_classified_buffer = nullptr;
  fn_classified_capacity = 0;
}

bool fn_once_armed(FnOnceWarning which) { return once_armed[which]; }

bool fn_log_once(FnOnceWarning which, const char* text) {
  if (!once_armed[which]) return false;
  once_armed[which] = false;
  log_text(text);
  return true;
}

// --- Entry points -----------------------------------------------------------------------------

double fn_evaluate(Registry* registry, Func* node, VariableFrame* frame) {
  EvalContext cx = fresh_context(registry, frame);
  return fn_evaluate(cx, node);
}

double fn_evaluate(EvalContext& cx, Func* node) {
  if (!node) return 0.0;
  Running running(cx);
  return function_handlers[node->kind](cx, node) * node->multiplier;
}

int32_t fn_evaluate_region(Registry* registry, Func* node, VariableFrame* frame,
                           int32_t* locations) {
  EvalContext cx = fresh_context(registry, frame);
  return fn_evaluate_region(cx, node, locations);
}

int32_t fn_evaluate_region(EvalContext& cx, Func* node, int32_t* locations) {
  if (!node) return 0;
  Running running(cx);
  if (!func_kind_is_region(node->kind)) {
    fn_report_once(node, "A region was expected");
    return 0;
  }
  const int64_t count =
      truncate_to_int64(function_region_handlers[node->kind](cx, node, locations));
  return count < 0 ? 0 : (count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count));
}

void fn_assign_all(AssignmentList* list, Registry* registry, VariableFrame* frame, int all_cells) {
  EvalContext cx = fresh_context(registry, frame);
  fn_assign_all(cx, list, all_cells);
}

void fn_assign_all(EvalContext& cx, AssignmentList* list, int all_cells) {
  if (!list) return;
  Running running(cx);
  for (int32_t i = 0; i < list->count; ++i) {
    Func* expr = &list->expressions[i];
    Target t = target_of(cx, list, i);
    const int32_t x = t.index_var;
    if (x != 0) {
      int64_t value = 0;  // a layer index variable counts as 0 here
      if (!fn_code_is_layer(cx, x)) {
        if (t.element < 0 || t.element >= fn_element_limit(cx, x)) {
          report_element(expr, x, t.element);
          continue;
        }
        value = x <= VAR_CODE_RUN
                    ? static_cast<const int32_t*>(cx.frame->slots[x])[t.element]
                    : truncate_to_int64(static_cast<const double*>(cx.frame->slots[x])[t.element]);
      }
      if (!apply_index(cx, expr, &t, value)) continue;
    }
    const int32_t code = t.code;
    const int64_t element = t.element;
    if (code < 0) continue;  // SOURCE layers are not assigned over the grid
    if (code < cx.registry->firstLayerCode) {
      store_scalar(cx, expr, code, element, fn_value(cx, expr));
    } else if (all_cells) {
      if (fn_block_assign_all(cx, expr, code, element, list->target_strides[i])) continue;
      const FuncHandler handler = function_handlers[expr->kind];
      store_every_cell(cx, expr, code, element, list->target_strides[i],
                       [&cx, expr, handler] { return handler(cx, expr) * expr->multiplier; });
    }
  }
}

void fn_assign_at(AssignmentList* list, int32_t location, Registry* registry,
                  VariableFrame* frame) {
  EvalContext cx = fresh_context(registry, frame);
  fn_assign_at(cx, list, location);
}

void fn_assign_at(EvalContext& cx, AssignmentList* list, int32_t location) {
  if (!list) return;
  Running running(cx);
  for (int32_t i = 0; i < list->count; ++i) {
    Func* expr = &list->expressions[i];
    const double value = fn_value(cx, expr);
    Target t = target_of(cx, list, i);
    if (t.index_var != 0) {
      int64_t index = 0;
      if (!read_index(cx, expr, t.index_var, static_cast<int32_t>(t.element), location,
                      list->index_strides[i], &index) ||
          !apply_index(cx, expr, &t, index))
        continue;
    }
    const int32_t code = t.code;
    const int64_t element = t.element;
    if (code >= cx.registry->firstLayerCode) {
      if (!location_valid(cx, location)) {
        report_location(expr, code, location);
        continue;
      }
      store_layer(cx, expr, code, element + int64_t{location} * list->target_strides[i], value);
    } else if (code < 0) {
      const int64_t source = slot_location(cx, VAR_CODE_SOURCE_LOCATION);
      if (!location_valid(cx, source)) {
        report_location(expr, code, source);
        continue;
      }
      store_layer(cx, expr, -code, element + source * list->target_strides[i], value);
    } else {
      store_scalar(cx, expr, code, element, value);
    }
  }
}

void fn_store_value(StoreTarget target) { fn_store_value(fn_current_context(), target); }

void fn_store_value(EvalContext& cx, StoreTarget target) {
  Func* node = target.node;
  int32_t code = target.code;
  int64_t element = target.element;
  const bool choose = element < 0 && fn_code_is_layer(cx, code);
  if (choose) element = -element - 1;
  if (target.index_var != 0) {
    int64_t index = 0;
    const int64_t here = slot_location(cx, VAR_CODE_LOCATION);
    if (!read_index(cx, node, target.index_var, target.index_element, here, 1, &index)) return;
    if (choose) {
      if (!choose_layer(cx, node, &code, index)) return;
      element = 0;
    } else {
      element = index;
      if (!element_valid(cx, node, code, element)) return;
    }
  }
  if (code < 0) {
    if (!cx.frame->slots[VAR_CODE_SOURCE_LOCATION]) return;
    const int64_t source = slot_location(cx, VAR_CODE_SOURCE_LOCATION);
    if (!location_valid(cx, source)) {
      report_location(node, code, source);
      return;
    }
    store_layer(cx, node, -code, source * target.stride + element, target.value);
  } else if (code < cx.registry->firstLayerCode) {
    store_scalar(cx, node, code, element, target.value);
  } else if (target.location >= 0) {
    if (!location_valid(cx, target.location)) {
      report_location(node, code, target.location);
      return;
    }
    store_layer(cx, node, code, int64_t{target.location} * target.stride + element, target.value);
  } else {
    const double value = target.value;
    store_every_cell(cx, node, code, element, target.stride, [value] { return value; });
  }
}

double fn_undefined(EvalContext&, Func*) {
  report_error("Should never evaluate an undefined function", nullptr);
  return 0.0;
}
