// Assembles landscape events for the engine benchmarks from Func nodes, without the parser:
// a registry of float64 layers and globals whose data the builder owns, the event's frame,
// property expressions and assignment lists.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/landscape_event.h"
#include "engine/life_cycle.h"
#include "expr/assign_list.h"
#include "runtime/cell_types.h"
#include "runtime/frame.h"
#include "runtime/registry.h"

namespace bench_lse {

// Shared first step of the expression helpers below: func_init puts the struct in a defined state
// before func_create sizes it for coefs coefficients and no sub-expressions, so what they build
// are single nodes.
inline Func node(int kind, int coefs = 0) {
  Func f;
  func_init(&f);
  func_create(&f, kind, coefs, 0);
  return f;
}
inline Func constant(double v) {
  Func f = node(FUNC_CONSTANT, 1);
  f.coefs[0] = v;
  return f;
}
inline Func variable(int32_t code) {
  Func f = node(FUNC_VARIABLE);
  f.first_var = code;
  return f;
}
// Evaluates to a * value + b: linear(lcode(0), 3, 2) gives 23 at a cell holding 7.
inline Func linear(int32_t code, double a, double b) {
  Func f = node(FUNC_LINEAR, 2);
  f.first_var = code;
  f.coefs[0] = a;
  f.coefs[1] = b;
  return f;
}
inline Func uniform(double a, double b) {
  Func f = node(FUNC_UNIFORM, 2);
  f.coefs[0] = a;
  f.coefs[1] = b;
  return f;
}
inline Func region(int kind, const std::vector<double>& coefs, int form = 0) {
  Func f = node(kind, static_cast<int>(coefs.size()));
  for (int i = 0; i < f.coef_count; ++i) f.coefs[i] = coefs[i];
  f.form = static_cast<int16_t>(form);
  return f;
}

struct Assignment {
  int32_t target;
  Func expr;
};

class EventBuilder {
 public:
  // Globals first ("_gTMP" is added before them), then layers, all float64.
  EventBuilder(int rows, int cols, std::vector<std::string> globals,
               std::vector<std::string> layers)
      : rows_(rows), cols_(cols) {
    // Inserted before globals_ is sized, so "_gTMP" gets storage of its own at index 0 and the
    // caller's globals move up by one.
    globals.insert(globals.begin(), "_gTMP");
    // globals_ and layers_ get their final size here, because the registry is handed the addresses
    // of their elements below; resizing them later would leave it with stale pointers.
    globals_.assign(globals.size(), 0.0);
    layers_.assign(layers.size(), std::vector<double>(size_t(rows) * cols, 0.0));
    lse_set_event_defaults(&ev, LSE_TYPE_EVENT);
    std::snprintf(ev.name, sizeof ev.name, "bench");
    // Columns come first here, whereas registry_register_data takes rows first.
    Registry* r = registry_create(cols, rows, 0, 0, 0, 0, 0, 0, 0);
    for (auto& g : globals)
      registry_register_variable(&r, g.c_str(), REG_VAR_ASPATIAL, 0, 1, 0, 0, 0);
    for (auto& l : layers) registry_register_variable(&r, l.c_str(), REG_VAR_LAYER, 0, 1, 0, 0, 0);
    for (size_t i = 0; i < globals.size(); ++i)
      registry_register_data(r, &globals_[i], globals[i].c_str(), 1, 0, 0, nullptr);
    for (size_t j = 0; j < layers.size(); ++j)
      registry_register_data(r, layers_[j].data(), layers[j].c_str(), rows, cols, RASTER_FLOAT64,
                             nullptr);
    // Stored after the registrations, which take &r and may therefore change the pointer.
    ev.registry = r;
    ev.frame = registry_make_frame(r);
    // The slots share the event's registry and frame, so their expressions resolve codes to the
    // same data.
    for (CellExpression& ce : ev.slots) {
      ce.registry = r;
      ce.frame = ev.frame;
    }
  }
  // Members are destroyed after this body, so the data vectors still exist while the event is
  // freed.
  ~EventBuilder() { lse_free_event(&ev); }
  EventBuilder(const EventBuilder&) = delete;
  EventBuilder& operator=(const EventBuilder&) = delete;

  int32_t gcode(int i) const { return VAR_CODE_FIRST_GLOBAL + 1 + i; }
  // globals_ counts "_gTMP" too: with two named globals it holds 3 values, so lcode(0) is
  // VAR_CODE_FIRST_GLOBAL + 3, right after gcode(1).
  int32_t lcode(int j) const {
    return VAR_CODE_FIRST_GLOBAL + static_cast<int32_t>(globals_.size()) + j;
  }
  double& global(int i) { return globals_[size_t(i) + 1]; }
  std::vector<double>& layer(int j) { return layers_[j]; }
  int cells() const { return rows_ * cols_; }

  // Frees the slot's previous expression, then stores f in its place; the slot owns it from here
  // on, so give each slot a Func of its own.
  void set_main(int slot, Func f) {
    func_free(&ev.slots[slot].main);
    ev.slots[slot].main = f;
  }
  // Replaces the whole list, keeping the order of items; their expressions pass to the list. Empty
  // items leave a list of length 0.
  void set_list(int slot, bool consequent, std::vector<Assignment> items) {
    AssignmentList* list = consequent ? &ev.slots[slot].consequent : &ev.slots[slot].preliminary;
    assign_list_free(list);
    assign_list_alloc(list, static_cast<int>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
      list->expressions[i] = items[i].expr;
      list->target_vars[i] = items[i].target;
    }
  }

  LandscapeEvent ev{};

 private:
  int rows_, cols_;
  std::vector<double> globals_;
  std::vector<std::vector<double>> layers_;
};

}  // namespace bench_lse
