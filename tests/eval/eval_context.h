// A small evaluation set-up for tests: a registry with globals, layers and event variables
// (plain or structured) whose data the test owns, its frame with the location, SOURCE
// location and Index slots pointed at the set-up's integers, its evaluation context, and a
// collector of reported messages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eval/evaluator.h"
#include "expr/printer.h"
#include "runtime/cell_types.h"
#include "runtime/error_report.h"
#include "runtime/frame.h"
#include "runtime/registry.h"

// Collects the messages reported while it lives.
class ReportCollector {
 public:
  ReportCollector() {
    set_message_box_sink([this](const char* text, int) {
      reports.emplace_back(text);
      return 1;
    });
  }
  ~ReportCollector() { set_message_box_sink(nullptr); }
  ReportCollector(const ReportCollector&) = delete;
  ReportCollector& operator=(const ReportCollector&) = delete;

  // Reports since the last call, cleared.
  std::vector<std::string> take_reports() {
    std::vector<std::string> out;
    out.swap(reports);
    return out;
  }

  std::vector<std::string> reports;
};

class EvalFixture : public ReportCollector {
 public:
  // container: a RegistryContainerType (0 plain); width and edge_width its element widths.
  struct Global {
    std::string name;
    std::vector<double> values;
    int32_t container, width, edge_width;
  };
  struct Layer {
    std::string name;
    int32_t type;
    int32_t channels;
    std::vector<uint8_t> cells;
    int32_t container, width;
  };
  struct Event {
    std::string name;
    int32_t container, width;
  };

  EvalFixture(int rows, int cols) : rows_(rows), cols_(cols) {}
  ~EvalFixture() {
    if (frame) registry_free_frame(registry, frame);
    registry_free(registry);
  }
  EvalFixture(const EvalFixture&) = delete;
  EvalFixture& operator=(const EvalFixture&) = delete;

  // Declare every global, layer and event variable first, then build(). Globals get codes 15,
  // 16, ...; layers follow them in the order declared. Event variable i holds event_vars[i].
  void global(const char* name, std::vector<double> values, int32_t container = 0,
              int32_t width = 0, int32_t edge_width = 0) {
    globals_.push_back({name, std::move(values), container, width, edge_width});
  }
  void layer(const char* name, int32_t type, int32_t channels = 1, int32_t container = 0,
             int32_t width = 0) {
    layers_.push_back({name, type, channels,
                       std::vector<uint8_t>(cell_type_size(type) * rows_ * cols_ * channels),
                       container, width});
  }
  void event(const char* name, int32_t container = 0, int32_t width = 0) {
    events_.push_back({name, container, width});
    event_vars.push_back(0.0);
  }
  void locals(int n) { locals_ = n; }

  void build() {
    registry = registry_create(cols_, rows_, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(registry, nullptr);
    for (auto& g : globals_)
      ASSERT_EQ(registry_register_variable(&registry, g.name.c_str(), REG_VAR_ASPATIAL, g.container,
                                           1, 0, g.width, g.edge_width),
                1);
    for (auto& l : layers_)
      ASSERT_EQ(registry_register_variable(&registry, l.name.c_str(), REG_VAR_LAYER, l.container,
                                           l.channels, 0, l.width, 0),
                1);
    for (int i = 0; i < locals_; ++i) {
      const std::string name = "local" + std::to_string(i);
      ASSERT_EQ(registry_register_variable(&registry, name.c_str(), REG_VAR_LOCAL, 0, 1, 0, 0, 0),
                1);
    }
    for (auto& e : events_)
      ASSERT_EQ(registry_register_variable(&registry, e.name.c_str(), REG_VAR_EVENT, e.container, 1,
                                           0, e.width, 0),
                1);
    for (auto& g : globals_)
      ASSERT_EQ(registry_register_data(registry, g.values.data(), g.name.c_str(),
                                       static_cast<int>(g.values.size()), 0, 0, nullptr),
                1);
    for (auto& l : layers_)
      ASSERT_EQ(registry_register_data(registry, l.cells.data(), l.name.c_str(), rows_, cols_,
                                       l.type, nullptr),
                1);
    frame = registry_make_frame(registry);
    ASSERT_NE(frame, nullptr);
    frame->slots[VAR_CODE_LOCATION] = &location;
    frame->slots[VAR_CODE_SOURCE_LOCATION] = &source;
    frame->slots[VAR_CODE_INDEX] = &index;
    if (!event_vars.empty()) frame->slots[VAR_CODE_EVENT_VARS] = event_vars.data();
    cx.registry = registry;
    cx.frame = frame;
  }

  int32_t global_code(int i) const { return VAR_CODE_FIRST_GLOBAL + i; }
  int32_t layer_code(int j) const {
    return VAR_CODE_FIRST_GLOBAL + static_cast<int32_t>(globals_.size()) + j;
  }
  double* values(int i) { return globals_[i].values.data(); }
  // The cells of layer j, as an array of its cell type.
  template <class Cell>
  Cell* cells(int j) {
    return reinterpret_cast<Cell*>(layers_[j].cells.data());
  }

  double cell(int j, int64_t index) const {
    return cell_read(layers_[j].cells.data(), layers_[j].type, static_cast<size_t>(index));
  }
  void set_cell(int j, int64_t index, double v) {
    cell_store(layers_[j].cells.data(), layers_[j].type, static_cast<size_t>(index), v);
  }
  int64_t cell_count() const { return int64_t{rows_} * cols_; }

  Registry* registry = nullptr;
  VariableFrame* frame = nullptr;
  EvalContext cx{nullptr, nullptr};  // for handlers called directly
  int32_t location = 0;
  int32_t source = 0;
  int32_t index = 0;
  std::vector<double> event_vars;

 private:
  int rows_;
  int cols_;
  int locals_ = 0;
  std::vector<Global> globals_;
  std::vector<Layer> layers_;
  std::vector<Event> events_;
};

// Node builders.
inline void make_constant(Func* node, double value, double multiplier = 1.0) {
  func_init(node);
  ASSERT_EQ(func_create(node, FUNC_CONSTANT, 1, 0), 1);
  node->coefs[0] = value;
  node->multiplier = multiplier;
}

inline void make_variable(Func* node, int32_t code, int32_t element = 0, int32_t index_var = 0,
                          int32_t index_element = 0, int32_t stride = 1) {
  func_init(node);
  ASSERT_EQ(func_create(node, FUNC_VARIABLE, 0, 0), 1);
  node->first_var = code;
  node->first_elem = element;
  node->second_var = index_var;
  node->second_elem = index_element;
  node->stride = stride;
}

// The printed text of a tree (for failure messages).
inline std::string text_of(const Registry* reg, const Func* tree) {
  char* data = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&data, &size);
  func_print(reg, out, tree, 0, nullptr, 0);
  std::fclose(out);
  std::string text(data, size);
  std::free(data);
  return text;
}
