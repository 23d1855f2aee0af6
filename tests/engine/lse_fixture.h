// A fixture builder for engine tests: assembles a LandscapeEvent with its registry (globals,
// float64 layers, event, cluster and cell variables whose data the builder owns), property
// expressions and assignment lists directly from Func nodes, without the parser.
//
// Declare variables, build(), then set main expressions and add list entries; finish() turns
// the collected entries into the slots' lists. trace() adds the two assignments that append
// Location + tag to the global "trace" (read back with traced()).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/landscape_event.h"
#include "engine/life_cycle.h"
#include "eval/evaluator.h"
#include "runtime/cell_types.h"
#include "runtime/frame.h"
#include "runtime/random.h"
#include "runtime/registry.h"
#include "runtime/scheduler.h"
#include "tests/runtime/log_capture.h"

namespace lse_test {

inline Func constant(double v) {
  Func f;
  func_init(&f);
  func_create(&f, FUNC_CONSTANT, 1, 0);
  f.coefs[0] = v;
  return f;
}
inline Func kind(int k) {
  Func f;
  func_init(&f);
  func_create(&f, k, 0, 0);
  return f;
}
inline Func variable(int32_t code, int32_t element = 0) {
  Func f = kind(FUNC_VARIABLE);
  f.first_var = code;
  f.first_elem = element;
  return f;
}
// a * variable + b
inline Func linear(int32_t code, double a, double b, int32_t element = 0) {
  Func f;
  func_init(&f);
  func_create(&f, FUNC_LINEAR, 2, 0);
  f.first_var = code;
  f.first_elem = element;
  f.coefs[0] = a;
  f.coefs[1] = b;
  return f;
}
// A region of a kind with coefficients; form 1 makes a STATIC REGION.
inline Func region(int k, std::vector<double> coefs, int form = 0) {
  Func f;
  func_init(&f);
  func_create(&f, k, static_cast<int>(coefs.size()), 0);
  for (int i = 0; i < f.coef_count && i < static_cast<int>(coefs.size()); ++i)
    f.coefs[i] = coefs[i];
  f.form = static_cast<int16_t>(form);
  return f;
}
// UNIFORM(a, b)
inline Func uniform(double a, double b) {
  Func f;
  func_init(&f);
  func_create(&f, FUNC_UNIFORM, 2, 0);
  f.coefs[0] = a;
  f.coefs[1] = b;
  return f;
}

class EngineTest : public LogCaptureTest {
 protected:
  struct Entry {
    int slot;
    bool consequent;
    int32_t target, element, index_var;
    Func expr;
  };

  // The fixture assembles records whose slots hold what each test needs, not what a file could
  // say; the validator of files is tested with the parser.
  static int accept_slot(CellExpression*, func_scope_flags, func_scope_flags, int) { return 1; }

  void SetUp() override {
    LogCaptureTest::SetUp();
    lse_set_type_handlers(LSE_TYPE_EVENT, lse_landscape_init, lse_landscape_occurrence);
    lse_set_slot_validator(accept_slot);
    lse_free_aux_layers();
    random_set_seed(12345);
    global("_gTMP");
  }
  void TearDown() override {
    sim_clear_events(1);
    lse_set_slot_validator(nullptr);
    lse_free_event(&ev);
    for (Entry& e : pending_) func_free(&e.expr);
    lse_free_aux_layers();
    LogCaptureTest::TearDown();
  }

  // Ends what a previous event left (scheduled records, the event, the work state) and
  // forgets its declarations, for a case that builds a new event.
  void reset() {
    sim_clear_events(1);
    lse_free_event(&ev);
    for (Entry& e : pending_) func_free(&e.expr);
    pending_.clear();
    lse_free_aux_layers();
    globals_.clear();
    layers_.clear();
    event_vars_.clear();
    cluster_vars_.clear();
    cell_vars_.clear();
    global("_gTMP");
  }

  // Declarations, before build(). Globals get codes 15, 16, ... in order ("_gTMP" first).
  int global(const char* name, int size = 1) {
    globals_.push_back({name, std::vector<double>(static_cast<size_t>(size), 0.0)});
    return static_cast<int>(globals_.size()) - 1;
  }
  int layer(const char* name) {
    layers_.push_back({name, {}});
    return static_cast<int>(layers_.size()) - 1;
  }
  int event_var(const char* name) { return add_var(event_vars_, name); }
  int cluster_var(const char* name) { return add_var(cluster_vars_, name); }
  int cell_var(const char* name) { return add_var(cell_vars_, name); }

  void build(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    trace_ = global("trace", 4096);
    trace_count_ = global("trace_count");
    ASSERT_EQ(lse_set_event_defaults(&ev, LSE_TYPE_EVENT), 1);
    std::snprintf(ev.name, sizeof ev.name, "fire");
    Registry* r = registry_create(cols, rows, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(r, nullptr);
    for (auto& g : globals_)
      ASSERT_EQ(registry_register_variable(&r, g.first.c_str(), REG_VAR_ASPATIAL, 0,
                                           static_cast<int>(g.second.size()), 0, 0, 0),
                1);
    for (auto& l : layers_) {
      ASSERT_EQ(registry_register_variable(&r, l.first.c_str(), REG_VAR_LAYER, 0, 1, 0, 0, 0), 1);
      l.second.assign(static_cast<size_t>(rows) * cols, 0.0);
    }
    for (auto& v : event_vars_)
      ASSERT_EQ(registry_register_variable(&r, v.c_str(), REG_VAR_EVENT, 0, 1, 0, 0, 0), 1);
    for (auto& v : cluster_vars_)
      ASSERT_EQ(registry_register_variable(&r, v.c_str(), REG_VAR_CLUSTER, 0, 1, 0, 0, 0), 1);
    for (auto& v : cell_vars_)
      ASSERT_EQ(registry_register_variable(&r, v.c_str(), REG_VAR_CELL, 0, 1, 0, 0, 0), 1);
    for (auto& g : globals_)
      ASSERT_EQ(registry_register_data(r, g.second.data(), g.first.c_str(),
                                       static_cast<int>(g.second.size()), 0, 0, nullptr),
                1);
    for (auto& l : layers_)
      ASSERT_EQ(registry_register_data(r, l.second.data(), l.first.c_str(), rows, cols,
                                       RASTER_FLOAT64, nullptr),
                1);
    ev.registry = r;
    ev.frame = registry_make_frame(r);
    ASSERT_NE(ev.frame, nullptr);
    for (CellExpression& ce : ev.slots) {
      ce.registry = r;
      ce.frame = ev.frame;
    }
  }

  int32_t gcode(int i) const { return VAR_CODE_FIRST_GLOBAL + i; }
  int32_t lcode(int j) const {
    return VAR_CODE_FIRST_GLOBAL + static_cast<int32_t>(globals_.size()) + j;
  }
  double& g(int i, int element = 0) { return globals_[i].second[element]; }
  double& cell(int j, int index) { return layers_[j].second[index]; }
  std::vector<double>& cells(int j) { return layers_[j].second; }
  int cell_count() const { return rows_ * cols_; }

  // The slot's main expression (the builder's node is moved in).
  void set_main(int slot, Func f) {
    func_free(&ev.slots[slot].main);
    ev.slots[slot].main = f;
  }
  void set_constant(int slot, double v) { set_main(slot, constant(v)); }
  // target := expr in list A (or B), through an index variable when given.
  void add(int slot, bool consequent, int32_t target, Func expr, int32_t element = 0,
           int32_t index_var = 0) {
    pending_.push_back({slot, consequent, target, element, index_var, expr});
  }
  // Appends the value of expr to "trace".
  void trace_expr(int slot, bool consequent, Func expr) {
    add(slot, consequent, gcode(trace_), expr, 0, gcode(trace_count_));
    add(slot, consequent, gcode(trace_count_), linear(gcode(trace_count_), 1, 1));
  }
  // Appends Location + tag to "trace".
  void trace(int slot, bool consequent, double tag = 0) {
    trace_expr(slot, consequent, linear(VAR_CODE_LOCATION, 1, tag));
  }
  // Counts the list's runs into a global.
  void count_runs(int slot, bool consequent, int counter) {
    add(slot, consequent, gcode(counter), linear(gcode(counter), 1, 1));
  }

  void finish() {
    for (int slot = 0; slot < LSE_SLOT_COUNT; ++slot) {
      for (bool consequent : {false, true}) {
        std::vector<Entry*> mine;
        for (Entry& e : pending_)
          if (e.slot == slot && e.consequent == consequent) mine.push_back(&e);
        if (mine.empty()) continue;
        AssignmentList* list =
            consequent ? &ev.slots[slot].consequent : &ev.slots[slot].preliminary;
        assign_list_free(list);
        ASSERT_EQ(assign_list_alloc(list, static_cast<int>(mine.size())), 1);
        for (size_t i = 0; i < mine.size(); ++i) {
          list->expressions[i] = mine[i]->expr;
          func_init(&mine[i]->expr);
          list->target_vars[i] = mine[i]->target;
          list->target_elems[i] = mine[i]->element;
          list->index_vars[i] = mine[i]->index_var;
        }
      }
    }
    pending_.clear();
  }

  // The traced values, in order.
  std::vector<double> traced() {
    std::vector<double> out;
    const int n = static_cast<int>(g(trace_count_));
    for (int i = 0; i < n && i < 4096; ++i) out.push_back(g(trace_, i));
    return out;
  }
  void clear_trace() { g(trace_count_) = 0; }

  // Schedules the event and runs the scheduler until the end time.
  int run(double length) {
    finish();
    sim_set_length(length);
    const int started = lse_schedule_event(&ev);
    if (lse_alloc_aux_layers() < 0) return -1;
    sim_set_state(SIM_RUNNING);
    sim_run(1);
    sim_set_state(SIM_STOPPED);
    return started;
  }

  LandscapeEvent ev{};

 private:
  int add_var(std::vector<std::string>& v, const char* name) {
    v.emplace_back(name);
    return static_cast<int>(v.size()) - 1;
  }
  int rows_ = 0, cols_ = 0;
  int trace_ = 0, trace_count_ = 0;
  std::vector<std::pair<std::string, std::vector<double>>> globals_;
  std::vector<std::pair<std::string, std::vector<double>>> layers_;
  std::vector<std::string> event_vars_, cluster_vars_, cell_vars_;
  std::vector<Entry> pending_;
};

}  // namespace lse_test
