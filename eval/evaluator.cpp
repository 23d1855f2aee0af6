#include "eval/evaluator.h"

#include <cstdio>
#include <cstdlib>

#include "eval/handler_families.h"
#include "eval/operands.h"
#include "eval/structured_slots.h"
#include "runtime/cell_types.h"
#include "runtime/error_report.h"

FuncHandler function_handlers[FUNC_KIND_COUNT];
RegionHandler function_region_handlers[FUNC_KIND_COUNT];

Registry* fn_registry = nullptr;
VariableFrame* fn_frame = nullptr;
int32_t fn_region_cache[4] = {0, 0, 0, 0};
double* fn_classified_buffer = nullptr;
int32_t fn_classified_capacity = 0;

namespace {

Registry* saved_registry = nullptr;
VariableFrame* saved_frame = nullptr;
bool once_armed[3] = {true, true, true};

enum class InitState { None, Running, Done };
InitState init_state = InitState::None;

// A slot whose family has not installed its routine.
double fn_not_installed(Func* node) {
  char text[160];
  std::snprintf(text, sizeof text, "%s has no evaluation routine", func_kind_name(node->kind));
  return fn_report_once(node, text);
}

double fn_region_not_installed(Func* node, int32_t*) { return fn_not_installed(node); }

// Value slot of a region kind: the number of locations of the region.
double fn_count_region(Func* node) {
  return function_region_handlers[node->kind](node, nullptr);
}

inline void ensure_handlers() {
  if (init_state != InitState::Done) [[unlikely]] fn_init_handlers();
}

inline void set_context(Registry* registry, VariableFrame* frame) {
  fn_registry = registry;
  fn_frame = frame;
}

// --- Variable access by code, for stores and index reads -------------------------------------

inline int64_t grid_cells() { return int64_t{fn_registry->rows} * fn_registry->cols; }
inline bool location_valid(int64_t location) {
  return location >= 0 && location < grid_cells();
}

inline const RegistryEntry& layer_entry(int32_t code) {
  return fn_registry->entries[fn_registry->layerStart + (code - fn_registry->firstLayerCode)];
}

// The integer at the slot's location pointer, or -1 when the slot is null.
inline int64_t slot_location(int32_t slot) {
  const int32_t* p = static_cast<const int32_t*>(fn_frame->slots[slot]);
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
bool read_index(Func* node, int32_t x, int32_t e, int64_t location, int32_t stride,
                int64_t* value) {
  if (fn_code_is_layer(x)) {
    const int32_t layer = x < 0 ? -x : x;
    if (!fn_code_is_registry_layer(x)) {
      report_code(node, "Index variable is not a layer", x);
      return false;
    }
    if (x < 0) location = slot_location(VAR_CODE_SOURCE_LOCATION);
    const void* cells = fn_frame->slots[layer];
    if (!cells || !location_valid(location)) {
      report_location(node, layer, location);
      return false;
    }
    *value = truncate_to_int64(
        cell_read(cells, layer_entry(layer).cellType,
                  static_cast<size_t>(int64_t{e} + location * stride)));
    return true;
  }
  if (e < 0 || e >= fn_element_limit(x)) {
    report_element(node, x, e);
    return false;
  }
  if (x <= VAR_CODE_RUN) {
    *value = static_cast<const int32_t*>(fn_frame->slots[x])[e];
  } else {
    *value = truncate_to_int64(static_cast<const double*>(fn_frame->slots[x])[e]);
  }
  return true;
}

// Stores into a non-layer code: codes 0 to 5 hold 32-bit integers, the others doubles.
inline void store_scalar(Func* node, int32_t code, int64_t element, double value) {
  if (!frame_has_code(fn_frame, code) || !fn_frame->slots[code]) {
    report_code(node, "No data to store into", code);
    return;
  }
  if (code <= VAR_CODE_RUN) {
    static_cast<int32_t*>(fn_frame->slots[code])[element] =
        static_cast<int32_t>(static_cast<uint32_t>(truncate_to_int64(value)));
  } else {
    static_cast<double*>(fn_frame->slots[code])[element] = value;
  }
}

// Stores into layer code (positive) at a cell index, converted to its cell type.
inline void store_layer(Func* node, int32_t code, int64_t index, double value) {
  void* cells = fn_frame->slots[code];
  if (!cells) {
    report_code(node, "No data to store into", code);
    return;
  }
  cell_store(cells, layer_entry(code).cellType, static_cast<size_t>(index), value);
}

// Moves a choose-form code by the index value: code + v for a layer at the current location,
// code - v for a SOURCE layer. False (reported) when the result is not one of the layers.
bool choose_layer(Func* node, int32_t* code, int64_t value) {
  const int64_t moved = *code < 0 ? int64_t{*code} - value : int64_t{*code} + value;
  if (moved < INT32_MIN || moved > INT32_MAX || !fn_code_is_registry_layer(static_cast<int32_t>(moved))) {
    report_code(node, "Chosen layer out of range", moved);
    return false;
  }
  *code = static_cast<int32_t>(moved);
  return true;
}

// Every cell of the grid: slot 0 walks the cells while value() is stored at element + cell x
// stride, converted to the layer's cell type; slot 0 is restored afterwards. One loop per
// cell type.
template <int Type, class Value>
void fill_cells(void* cells, int64_t element, int64_t stride, int64_t count, int32_t* cell,
                const Value& value) {
  for (int64_t c = 0; c < count; ++c) {
    *cell = static_cast<int32_t>(c);
    cell_store(cells, Type, static_cast<size_t>(element + c * stride), value());
  }
}

template <class Value>
void store_every_cell(Func* node, int32_t code, int64_t element, int64_t stride,
                      const Value& value) {
  void* cells = fn_frame->slots[code];
  if (!cells) {
    report_code(node, "No data to store into", code);
    return;
  }
  void** location_slot = &fn_frame->slots[VAR_CODE_LOCATION];
  void* saved = *location_slot;
  int32_t cell = 0;
  *location_slot = &cell;
  const int64_t n = grid_cells();
  switch (layer_entry(code).cellType) {
    case RASTER_INT8: fill_cells<RASTER_INT8>(cells, element, stride, n, &cell, value); break;
    case RASTER_INT16: fill_cells<RASTER_INT16>(cells, element, stride, n, &cell, value); break;
    case RASTER_INT32: fill_cells<RASTER_INT32>(cells, element, stride, n, &cell, value); break;
    case RASTER_FLOAT32: fill_cells<RASTER_FLOAT32>(cells, element, stride, n, &cell, value); break;
    case RASTER_FLOAT64: fill_cells<RASTER_FLOAT64>(cells, element, stride, n, &cell, value); break;
    default: break;  // a cell type outside 1 to 5 stores nothing
  }
  *location_slot = saved;
}

// Checks a computed element against the target's size; reported and false when outside.
inline bool element_valid(Func* node, int32_t code, int64_t element) {
  if (element >= 0 && element < fn_element_limit(code)) return true;
  report_element(node, code, element);
  return false;
}

}  // namespace

// --- Handler table ------------------------------------------------------------------------------

void fn_init_handlers() {
  if (init_state != InitState::None) return;
  init_state = InitState::Running;
  for (int k = 0; k < FUNC_KIND_COUNT; ++k) {
    function_handlers[k] = fn_not_installed;
    function_region_handlers[k] = nullptr;
    if (func_kind_is_region(k)) {
      function_handlers[k] = fn_count_region;
      function_region_handlers[k] = fn_region_not_installed;
    }
    if (func_kind_is_structured(k)) function_handlers[k] = fn_struct_not_available;
  }
  function_handlers[FUNC_ZERO] = fn_zero;
  function_handlers[FUNC_ONE] = fn_one;
  function_handlers[FUNC_CONSTANT] = fn_constant;
  function_handlers[FUNC_VARIABLE] = fn_variable;
  function_handlers[FUNC_FUNCTION_CALL] = fn_call_function;
  function_handlers[FUNC_UNDEFINED] = fn_undefined;

  fn_install_control_handlers();
  fn_install_distribution_handlers();
  fn_install_classify_handlers();
  fn_install_output_record_handlers();
  fn_install_distance_handlers();
  fn_install_bivariate_handlers();
  fn_install_aggregate_handlers();
  fn_install_combine_handlers();
  fn_install_block_handlers();
  fn_install_region_handlers();
  fn_install_cost_surface_handlers();
  fn_install_matrix_handlers();
  fn_install_contagion_handlers();
  fn_install_arithmetic_handlers();
  fn_install_trigonometry_handlers();
  fn_install_bit_handlers();
  fn_install_density_handlers();
  init_state = InitState::Done;
}

// Built before main as well, so that handlers called directly find a full table.
[[maybe_unused]] static const bool handlers_built_at_start = (fn_init_handlers(), true);

void fn_set_handler(FuncKind kind, FuncHandler handler) {
  if (init_state == InitState::None) fn_init_handlers();
  if (!func_kind_valid(kind) || !handler) {
    report_error("Attempt to install an invalid evaluation routine", "Func");
    return;
  }
  function_handlers[kind] = handler;
}

void fn_set_region_handler(FuncKind kind, RegionHandler handler) {
  if (init_state == InitState::None) fn_init_handlers();
  if (!func_kind_is_region(kind) || !handler) {
    report_error("Attempt to install an invalid region routine", "Func");
    return;
  }
  function_region_handlers[kind] = handler;
  function_handlers[kind] = fn_count_region;
}

// --- Context, caches and once-flags ------------------------------------------------------------

void fn_save_context() {
  saved_registry = fn_registry;
  saved_frame = fn_frame;
}

void fn_restore_context() {
  fn_registry = saved_registry;
  fn_frame = saved_frame;
}

void fn_reset_region_cache() {
  for (int32_t& v : fn_region_cache) v = 0;
  fn_rearm_read_reports();
}

double* fn_classified_reserve(int32_t n) {
  if (n <= fn_classified_capacity) return fn_classified_buffer;
  if (n < 0) return nullptr;
  auto* grown = static_cast<double*>(
      std::realloc(fn_classified_buffer, static_cast<size_t>(n) * sizeof(double)));
  if (!grown) return nullptr;
  fn_classified_buffer = grown;
  fn_classified_capacity = n;
  return grown;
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
  ensure_handlers();
  set_context(registry, frame);
  if (!node) return 0.0;
  return function_handlers[node->kind](node) * node->multiplier;
}

int32_t fn_evaluate_region(Registry* registry, Func* node, VariableFrame* frame,
                           int32_t* locations) {
  ensure_handlers();
  set_context(registry, frame);
  if (!node) return 0;
  if (!func_kind_is_region(node->kind)) {
    fn_report_once(node, "A region was expected");
    return 0;
  }
  const int64_t count = truncate_to_int64(function_region_handlers[node->kind](node, locations));
  return count < 0 ? 0 : (count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count));
}

void fn_assign_all(AssignmentList* list, Registry* registry, VariableFrame* frame,
                   int all_cells) {
  ensure_handlers();
  set_context(registry, frame);
  if (!list) return;
  for (int32_t i = 0; i < list->count; ++i) {
    Func* expr = &list->expressions[i];
    int32_t code = list->target_vars[i];
    const int32_t stored = list->target_elems[i];
    const int32_t x = list->index_vars[i];
    const bool layer_target = fn_code_is_layer(code);
    const bool choose = stored < 0 && layer_target;
    int64_t element = choose ? -int64_t{stored} - 1 : stored;
    if (x != 0) {
      int64_t value = 0;  // a layer index variable counts as 0 here
      if (!fn_code_is_layer(x)) {
        if (element < 0 || element >= fn_element_limit(x)) {
          report_element(expr, x, element);
          continue;
        }
        value = x <= VAR_CODE_RUN
                    ? static_cast<const int32_t*>(fn_frame->slots[x])[element]
                    : truncate_to_int64(static_cast<const double*>(fn_frame->slots[x])[element]);
      }
      if (choose) {
        if (!choose_layer(expr, &code, value)) continue;
        element = 0;
      } else {
        element = value;
        if (!element_valid(expr, code, element)) continue;
      }
    }
    if (code < 0) continue;  // SOURCE layers are not assigned over the grid
    if (code < fn_registry->firstLayerCode) {
      store_scalar(expr, code, element, fn_value(expr));
    } else if (all_cells) {
      const FuncHandler handler = function_handlers[expr->kind];
      store_every_cell(expr, code, element, list->target_strides[i],
                       [expr, handler] { return handler(expr) * expr->multiplier; });
    }
  }
}

void fn_assign_at(AssignmentList* list, int32_t location, Registry* registry,
                  VariableFrame* frame) {
  ensure_handlers();
  set_context(registry, frame);
  if (!list) return;
  for (int32_t i = 0; i < list->count; ++i) {
    Func* expr = &list->expressions[i];
    const double value = fn_value(expr);
    int32_t code = list->target_vars[i];
    const int32_t stored = list->target_elems[i];
    const int32_t x = list->index_vars[i];
    const bool choose = stored < 0 && fn_code_is_layer(code);
    int64_t element = choose ? -int64_t{stored} - 1 : stored;
    if (x != 0) {
      int64_t index = 0;
      if (!read_index(expr, x, static_cast<int32_t>(element), location, list->index_strides[i],
                      &index))
        continue;
      if (choose) {
        if (!choose_layer(expr, &code, index)) continue;
        element = 0;
      } else {
        element = index;
        if (!element_valid(expr, code, element)) continue;
      }
    }
    if (code >= fn_registry->firstLayerCode) {
      if (!location_valid(location)) {
        report_location(expr, code, location);
        continue;
      }
      store_layer(expr, code, element + int64_t{location} * list->target_strides[i], value);
    } else if (code < 0) {
      const int64_t source = slot_location(VAR_CODE_SOURCE_LOCATION);
      if (!location_valid(source)) {
        report_location(expr, code, source);
        continue;
      }
      store_layer(expr, -code, element + source * list->target_strides[i], value);
    } else {
      store_scalar(expr, code, element, value);
    }
  }
}

void fn_store_value(StoreTarget target) {
  ensure_handlers();
  Func* node = target.node;
  int32_t code = target.code;
  int64_t element = target.element;
  const bool choose = element < 0 && fn_code_is_layer(code);
  if (choose) element = -element - 1;
  if (target.index_var != 0) {
    int64_t index = 0;
    const int64_t here = slot_location(VAR_CODE_LOCATION);
    if (!read_index(node, target.index_var, target.index_element, here, 1, &index)) return;
    if (choose) {
      if (!choose_layer(node, &code, index)) return;
      element = 0;
    } else {
      element = index;
      if (!element_valid(node, code, element)) return;
    }
  }
  if (code < 0) {
    if (!fn_frame->slots[VAR_CODE_SOURCE_LOCATION]) return;
    const int64_t source = slot_location(VAR_CODE_SOURCE_LOCATION);
    if (!location_valid(source)) {
      report_location(node, code, source);
      return;
    }
    store_layer(node, -code, source * target.stride + element, target.value);
  } else if (code < fn_registry->firstLayerCode) {
    store_scalar(node, code, element, target.value);
  } else if (target.location >= 0) {
    if (!location_valid(target.location)) {
      report_location(node, code, target.location);
      return;
    }
    store_layer(node, code, int64_t{target.location} * target.stride + element, target.value);
  } else {
    const double value = target.value;
    store_every_cell(node, code, element, target.stride, [value] { return value; });
  }
}

double fn_undefined(Func*) {
  report_error("Should never evaluate an undefined function", nullptr);
  return 0.0;
}
