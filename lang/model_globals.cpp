// Actions of the global-variable statements: variables, constants, accumulators, output
// variables and legends.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/marbo_model.h"
#include "lang/model_parse_state.h"
#include "lang/model_statements.h"
#include "raster/global_var.h"
#include "runtime/cell_types.h"
#include "runtime/registry.h"

namespace {

constexpr int kLegendMaxIndex = 99999;
// A label becomes a constant's name, which registries hold with at most this many characters.
constexpr size_t kLabelMax = REG_NAME_LENGTH;

enum GlobalsMode { MODE_VARIABLES = 0, MODE_CONSTANTS = 1, MODE_OUTPUT = 2, MODE_LEGENDS = 3 };

// A new global of count elements (row length cols), or null after the message.
CGlobalVar* make_global(ModelParser* mp, int64_t count, int cols, GlobalVarKind kind, int external,
                        int const_initial, const char* failure) {
  CGlobalVar* g = nullptr;
  if (count >= 1 && count <= INT32_MAX)
    g = new (std::nothrow) CGlobalVar(static_cast<int>(count), kind, static_cast<int16_t>(external),
                                      cols, const_initial);
  if (!g || !g->GetValueArray()) {
    delete g;
    model_yyerror(mp, &mp->scan, failure);
    return nullptr;
  }
  return g;
}

GlobalVarKind kind_of(ModelParser* mp, bool accumulate) {
  if (mp->sim.constants_mode) {
    if (accumulate)
      model_yyerror(mp, &mp->scan, "Can only specify accumulators for global variables");
    return GLOBAL_VAR_CONSTANT;
  }
  return accumulate ? GLOBAL_VAR_ACCUMULATOR : GLOBAL_VAR_GLOBAL;
}

// Adds the global name, not yet in the model's map, with count values (values[i], or fill
// where values is null) in rows of cols; a matrix that is not a constant is made with
// constInitial set. 1, or -1 when the name is taken (a failed allocation: 1, reported).
int add_global(ModelParser* mp, const char* name, int64_t count, int cols, bool matrix,
               const double* values, double fill, bool accumulate, int external,
               const char* failure) {
  GlobalVarMap* map = mp->facets.globals;
  if (map->count(name))
    return model_errorf(mp, "Multiple specifications for global variable/constant: %s", name);
  const GlobalVarKind kind = kind_of(mp, accumulate);
  CGlobalVar* g = make_global(mp, count, cols, kind, kind == GLOBAL_VAR_CONSTANT ? 0 : external,
                              matrix && kind != GLOBAL_VAR_CONSTANT ? 1 : 0, failure);
  if (!g) return 1;
  for (int64_t i = 0; i < count; ++i) {
    const double v = values ? values[i] : fill;
    g->SetValue(static_cast<int>(i), v);
    g->SetInitialValue(static_cast<int>(i), v);
  }
  (*map)[name] = g;
  return 1;
}

void clear_labels(ModelParser* mp) {
  if (mp->labels) {
    for (int i = 0; i < mp->sim.legend_slots && i < MODEL_MAX_LABELS; ++i) {
      std::free(mp->labels[i]);
      mp->labels[i] = nullptr;
    }
  }
  mp->sim.legend_count = 0;
  mp->sim.legend_slots = 0;
  mp->sim.legend_index = -1;
  mp->sim.label.clear();
}

}  // namespace

void model_globals_header(ModelParser* mp, int mode) {
  if (mode == MODE_VARIABLES) mp->sim.constants_mode = false;
  if (mode == MODE_CONSTANTS) mp->sim.constants_mode = true;
  if (mode != MODE_VARIABLES) model_sim_allowed(mp);
}

void model_globals_end(ModelParser* mp) {
  if (!mp->sim.constants_mode) model_sim_allowed(mp);
}

int model_global_list(ModelParser* mp, const char* name, bool declared, bool accumulate,
                      int external) {
  const int count = mp->value_count;
  model_list_clear(mp);
  GlobalVarMap* map = mp->facets.globals;
  if (!mp->allow.simulation || !map) return 1;
  if (declared) {
    auto it = map->find(name);
    bool same = it != map->end() && it->second && count <= it->second->GetDepth();
    for (int i = 0; same && i < count; ++i) same = mp->values[i] == it->second->GetValue(i);
    return model_errorf(
        mp,
        same ? "Duplicate (identical) specification for global variable/constant: %s"
             : "Multiple (different) specifications for global variable/constant: %s",
        mp->last_global_name);
  }
  if (!*name) {
    model_errorf(mp, "Invalid specification for global variable/constant: %s", name);
    return 1;
  }
  return add_global(mp, name, count, 1, false, mp->values, 0.0, accumulate, external,
                    "Memory allocation failed for Global Variable/Constant. You need more memory.");
}

int model_global_fill(ModelParser* mp, const char* name, int rows, int cols, bool matrix,
                      double value, bool accumulate, int external) {
  GlobalVarMap* map = mp->facets.globals;
  if (!mp->allow.simulation || !map) return 1;
  const int64_t count = matrix ? static_cast<int64_t>(rows) * cols : rows;
  if (!*name || rows < 1 || (matrix && cols < 1)) {
    model_errorf(mp, "Invalid specification for global variable: %s", name);
    return 1;
  }
  return add_global(mp, name, count, matrix ? cols : 1, matrix, nullptr, value, accumulate,
                    external,
                    "Memory allocation failed for Global Variable. You need more memory.");
}

int model_global_output(ModelParser* mp, const char* name, const char* path) {
  GlobalVarMap* map = mp->facets.globals;
  if (!*name || !*path)
    return model_errorf(mp, "Invalid specification for global output variable: %s = %s", name,
                        path);
  if (!mp->allow.simulation || !map) return 1;
  if (map->count(name))
    return model_errorf(mp, "Multiple specifications for global output variable: %s", name);
  CGlobalVar* g =
      make_global(mp, 1, 1, GLOBAL_VAR_OUTPUT, 0, 0,
                  "Memory allocation failed for Global Output Variable. You need more memory.");
  if (g) (*map)[name] = g;
  return 1;
}

void model_legend_begin(ModelParser* mp) { clear_labels(mp); }

int model_legend_index(ModelParser* mp, double index) {
  const int i = saturate_to_int32(index);
  if (i > kLegendMaxIndex) return model_errorf(mp, "Too many items in legend '%d' in list", i);
  if (i < 0) return model_errorf(mp, "Invalid legend index '%d' in list", i);
  mp->sim.legend_index = i;
  mp->sim.label.clear();
  return 1;
}

int model_legend_label(ModelParser* mp, const char* piece, bool start) {
  if (start) mp->sim.label.clear();
  mp->sim.label += piece;
  if (mp->sim.label.size() > kLabelMax)
    return model_errorf(mp, "Legend label longer than %d characters: %.40s...",
                        static_cast<int>(kLabelMax), mp->sim.label.c_str());
  const int i = mp->sim.legend_index;
  if (i < 0 || !model_labels(mp)) return -1;
  char* copy = strdup(mp->sim.label.c_str());
  if (!copy) return model_errorf(mp, "Memory allocation error");
  std::free(mp->labels[i]);
  mp->labels[i] = copy;
  if (i + 1 > mp->sim.legend_slots) mp->sim.legend_slots = i + 1;
  // The count follows the last entry written.
  mp->sim.legend_count = i + 1;
  return 1;
}

int model_legend_constant_label(ModelParser* mp) {
  return model_errorf(mp, "Multiple specifications legend constant: %s", mp->last_global_name);
}

int model_legend_end(ModelParser* mp, const char* name) {
  GlobalVarMap* map = mp->facets.globals;
  const int count = mp->sim.legend_count;
  int result = 1;
  if (!*name) {
    model_errorf(mp, "Invalid specification for legend: %s", name);
  } else if (mp->allow.simulation && map && map->count(name)) {
    result = model_errorf(mp, "Multiple specifications for global variable/constant: %s", name);
  } else if (mp->allow.simulation && map && count > 0) {
    CGlobalVar* legend = make_global(mp, count, 1, GLOBAL_VAR_CONSTANT, 0, 0,
                                     "Memory allocation failed for Legend. You need more memory.");
    if (legend) {
      for (int i = 0; i < count; ++i) {
        if (!mp->labels[i]) continue;
        legend->SetLegendEntry(i, mp->labels[i]);
        legend->SetValue(i, i);
        legend->SetInitialValue(i, i);
      }
      (*map)[name] = legend;
      // Every label is a constant of its own; an existing entry of its name is reused.
      for (int i = 0; i < count && result > 0; ++i) {
        if (!mp->labels[i]) continue;
        CGlobalVar*& slot = (*map)[mp->labels[i]];
        if (slot && slot->Allocate(1, 1, 0)) {
          slot->SetKind(GLOBAL_VAR_CONSTANT);
          slot->SetExternal(0);
        } else {
          slot = make_global(
              mp, 1, 1, GLOBAL_VAR_CONSTANT, 0, 0,
              "Memory allocation failed for Global Variable/Constant. You need more memory.");
          if (!slot) {
            map->erase(mp->labels[i]);
            result = -1;
            break;
          }
        }
        slot->SetValue(0, i);
        slot->SetInitialValue(0, i);
      }
    }
  }
  clear_labels(mp);
  return result;
}
