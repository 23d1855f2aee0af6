// Control kinds: IF THEN ELSE, WAIT UNTIL, PAUSE, DEBUG, ASSERT IN RANGE, RECOMPUTE, DISPLAY
// and CRITICAL SECTION.
//
// They run on the simulation thread and reach the simulation control through its hooks
// (sleeps that end on a stop, the probe point, the continue prompt, thread priority) and the
// engine through its layer-changed flag. Boxes go through the message-box sink, which shows
// nothing in batch mode.

#include <cmath>
#include <cstdio>
#include <cstring>

#include "eval/evaluator.h"
#include "eval/handlers.h"
#include "eval/labels.h"
#include "eval/layer_changed.h"
#include "eval/operands.h"
#include "raster/legend.h"
#include "runtime/cell_types.h"
#include "runtime/error_report.h"
#include "runtime/probe_origin.h"
#include "runtime/scheduler.h"
#include "runtime/sim_hooks.h"

namespace {

// Longest single sleep between two looks at the run state.
constexpr int32_t kSleepSliceMs = 50;

// Most characters of a DISPLAY box before "...".
constexpr size_t kDisplayLimit = 275;

// The loop state keeps its last value after a run, so it counts only while a run is going.
inline bool stop_asked() {
  return sim_state.load() == SIM_STOPPED ||
         (sim_is_running() && sim_loop_state.load() == SIM_STOPPED);
}

// Sleeps ms milliseconds through sim_sleep in short slices, so that a stop asked meanwhile
// ends the wait at once; false when it was ended by a stop.
bool sleep_unless_stopped(int64_t ms) {
  while (ms > 0) {
    if (stop_asked()) return false;
    const int32_t slice = ms < kSleepSliceMs ? static_cast<int32_t>(ms) : kSleepSliceMs;
    if (sim_sleep(slice) == 0) return false;
    ms -= slice;
  }
  return true;
}

// True for a whole number that "%d" can show.
inline bool is_printable_int(double v) {
  return v == std::trunc(v) && v >= -2147483648.0 && v <= 2147483647.0;
}

inline const char* node_name(const Func* node, int32_t i) {
  return (node->names && i < node->name_count) ? node->names[i] : "";
}

}  // namespace

double fn_if(EvalContext& cx, Func* node) {
  if (node->sub_count < 3) return 0.0;
  Func* const subs = node->subs;  // the branches are records of this array
  return fn_holds(fn_value(cx, &subs[0])) ? fn_value(cx, &subs[1]) : fn_value(cx, &subs[2]);
}

double fn_wait_until(EvalContext& cx, Func* node) {
  if (node->sub_count < 1) return 0.0;
  double v = fn_sub(cx, node, 0);
  while (!fn_holds(v)) {
    if (!sleep_unless_stopped(1000)) return 0.0;
    v = fn_sub(cx, node, 0);
  }
  return std::trunc(v);
}

double fn_pause(EvalContext& cx, Func* node) {
  const bool holds = node->sub_count > 0 ? fn_sub_holds(cx, node, 0) : true;
  const double duration_value = node->sub_count >= 2 ? fn_sub(cx, node, 1) : fn_coef(node, 0);
  const int64_t duration = truncate_to_int64(duration_value);
  if (!holds) return 1.0;
  if (duration > 0) {
    if (!sleep_unless_stopped(duration)) return 0.0;
  } else if (duration < 0) {
    message_box("Simulation paused", 0, 0);
  }
  return 1.0;
}

double fn_debug(EvalContext& cx, Func* node) {
  const double value = node->sub_count > 0 ? fn_sub(cx, node, 0) : 0.0;
  sim_probe_point_at(node);
  return value;
}

double fn_assert(EvalContext& cx, Func* node) {
  const double v = node->sub_count > 0 ? fn_sub(cx, node, 0) : 0.0;
  const Registry* reg = cx.registry;
  if (node->first_var < 0 || node->first_var >= reg->numDefinedVars) {
    fn_report_once(node, "Error: range check of an unknown variable");
    return v;
  }
  const RegistryEntry& entry = reg->entries[node->first_var];
  const char* event = node_name(node, 0);
  const char* property = node_name(node, 1);
  char text[512];
  double result = v;
  if (node->form != 2) {
    if (!(entry.lowerBound <= entry.upperBound)) return v;
    if (!(v < entry.lowerBound || v > entry.upperBound)) return v;
    const int lower = saturate_to_int32(entry.lowerBound);
    const int upper = saturate_to_int32(entry.upperBound);
    if (is_printable_int(v))
      std::snprintf(text, sizeof text,
                    "ERROR: attempt to assign out-of-range value (%d) to variable: %s with bounds "
                    "[%d,%d] in event: %s, property: %s",
                    static_cast<int>(v), entry.name, lower, upper, event, property);
    else
      std::snprintf(text, sizeof text,
                    "ERROR: attempt to assign out-of-range value (%f) to variable: %s with bounds "
                    "[%d,%d] in event: %s, property: %s",
                    v, entry.name, lower, upper, event, property);
    result = entry.lowerBound;
  } else {
    const int64_t i = truncate_to_int64(v);
    // A single variable holds its values; a layer group's first entry knows the group's size.
    const bool single = entry.subIndex >= 0;
    const int64_t dimension = single ? entry.numChannels : -int64_t{entry.subIndex};
    if (v < 0.0) {
      std::snprintf(text, sizeof text,
                    "ERROR: attempt to access out-of-range (negative) index (%d) in variable: %s "
                    "of dimensions [%d] in event: %s, property: %s",
                    saturate_to_int32(static_cast<double>(i)), entry.name,
                    saturate_to_int32(static_cast<double>(dimension)), event, property);
      result = 0.0;
    } else if (i >= dimension) {
      std::snprintf(text, sizeof text,
                    "ERROR: attempt to access out-of-range index (%d) in variable: %s of "
                    "dimensions [%d] in event: %s, property: %s",
                    saturate_to_int32(static_cast<double>(i)), entry.name,
                    saturate_to_int32(static_cast<double>(dimension)), event, property);
      result = single ? static_cast<double>(dimension - 1) : 0.0;
    } else {
      return v;
    }
  }
  sim_probe_point();
  sim_ask_continue(text);
  return result;
}

double fn_recompute(EvalContext& cx, Func* node) {
  const bool holds = node->sub_count > 0 ? fn_sub_holds(cx, node, 0) : true;
  if (holds) lse_set_dirty();
  return 1.0;
}

double fn_display(EvalContext& cx, Func* node) {
  if (node->second_elem != 0) return 0.0;
  if (node->sub_count < 1 || !fn_sub_holds(cx, node, 0)) return 0.0;
  char text[kDisplayLimit + 8];
  size_t length = 0;
  text[0] = '\0';
  for (int32_t i = 1; i < node->sub_count; ++i) {
    // Item i sees "Index" at coefficient i while it is evaluated, when that is not negative.
    const double index_value = i < node->coef_count ? node->coefs[i] : -1.0;
    double value;
    if (index_value >= 0.0) {
      int32_t index = saturate_to_int32(index_value);
      void* saved = cx.frame->slots[VAR_CODE_INDEX];
      cx.frame->slots[VAR_CODE_INDEX] = &index;
      value = fn_sub(cx, node, i);
      cx.frame->slots[VAR_CODE_INDEX] = saved;
    } else {
      value = fn_sub(cx, node, i);
    }
    const char* label = fn_value_label(cx, &node->subs[i], value);
    const char* name = node_name(node, i);
    char line[kDisplayLimit + 8];
    int n;
    if (*label) {
      const bool ends_line = label[std::strlen(label) - 1] == '\n';
      n = std::snprintf(line, sizeof line, ends_line ? "%s: %s" : "%s: %s\n", name, label);
    } else if (is_printable_int(value)) {
      n = std::snprintf(line, sizeof line, "%s: %d\n", name, static_cast<int>(value));
    } else {
      n = std::snprintf(line, sizeof line, "%s: %2f\n", name, value);
    }
    if (n < 0 || length + static_cast<size_t>(n) > kDisplayLimit) {
      std::memcpy(text + length, "...\n", 5);
      break;
    }
    std::memcpy(text + length, line, static_cast<size_t>(n) + 1);
    length += static_cast<size_t>(n);
  }
  if (confirm_message(text) == 0) node->second_elem = -1;
  return 1.0;
}

double fn_critical_section(EvalContext&, Func* node) {
  sim_set_thread_critical(fn_int_operand(fn_coef(node, 0)));
  return 1.0;
}
