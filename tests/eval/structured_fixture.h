// A registry with structured variables for the container tests: globals S (SET, width 2),
// L (LIST, width 1), G (GRAPH, width 1, edge width 2), T (TREE, width 1), V (three SETs of
// width 1), R (a record of two values), P (a plain value); layers Y (SET cells, int32) and
// F (SET cells, float32); event variables E0 (plain) and E1 (SET, width 1). Nodes of the
// structured kinds are built the way the parser builds them: the node's own variable fields
// and sub-expression 0 name the same variable.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eval/evaluator.h"
#include "eval/operands.h"
#include "eval/structured/link_store.h"
#include "eval/structured/struct_ref.h"
#include "expr/func.h"
#include "runtime/error_report.h"
#include "runtime/frame.h"
#include "runtime/registry.h"

class StructFixture {
 public:
  static constexpr int kRows = 2, kCols = 3;
  static constexpr int32_t S = 15, L = 16, G = 17, T = 18, V = 19, R = 20, P = 21, Y = 22, F = 23;

  StructFixture() {
    set_message_box_sink([this](const char* text, int) {
      reports.emplace_back(text);
      return 1;
    });
    registry = registry_create(kCols, kRows, 0, 0, 0, 0, 0, 0, 0);
    struct Decl {
      const char* name;
      int type, container, count, width, edge_width;
    } decls[] = {
        {"S", REG_VAR_ASPATIAL, REG_CONTAINER_SET, 1, 2, 0},
        {"L", REG_VAR_ASPATIAL, REG_CONTAINER_LIST, 1, 1, 0},
        {"G", REG_VAR_ASPATIAL, REG_CONTAINER_GRAPH, 1, 1, 2},
        {"T", REG_VAR_ASPATIAL, REG_CONTAINER_TREE, 1, 1, 0},
        {"V", REG_VAR_ASPATIAL, REG_CONTAINER_SET, 3, 1, 0},
        {"R", REG_VAR_ASPATIAL, 0, 2, 0, 0},
        {"P", REG_VAR_ASPATIAL, 0, 1, 0, 0},
        {"Y", REG_VAR_LAYER, REG_CONTAINER_SET, 1, 1, 0},
        {"F", REG_VAR_LAYER, REG_CONTAINER_SET, 1, 1, 0},
        {"E0", REG_VAR_EVENT, 0, 1, 0, 0},
        {"E1", REG_VAR_EVENT, REG_CONTAINER_SET, 1, 1, 0},
    };
    for (const Decl& d : decls) {
      EXPECT_EQ(registry_register_variable(&registry, d.name, d.type, d.container, d.count, 0,
                                           d.width, d.edge_width),
                1)
          << d.name;
    }
    const char* globals[] = {"S", "L", "G", "T", "V", "R", "P"};
    for (const char* g : globals) {
      const int i = registry_find(registry, g);
      global_data[g] = std::vector<double>(registry->entries[i].numChannels, 0.0);
      EXPECT_EQ(registry_register_data(registry, global_data[g].data(), g,
                                       static_cast<int>(global_data[g].size()), 0, 0, nullptr),
                1);
    }
    EXPECT_EQ(registry_register_data(registry, y_cells, "Y", kRows, kCols, 3, nullptr), 1);
    EXPECT_EQ(registry_register_data(registry, f_cells, "F", kRows, kCols, 4, nullptr), 1);
    frame = registry_make_frame(registry);
    frame->slots[VAR_CODE_LOCATION] = &location;
    frame->slots[VAR_CODE_SOURCE_LOCATION] = &source;
    frame->slots[VAR_CODE_INDEX] = &index;
    frame->slots[VAR_CODE_EVENT_VARS] = event_vars;
    cx.registry = registry;
    cx.frame = frame;
  }
  ~StructFixture() {
    link_free_all();
    set_message_box_sink(nullptr);
    registry_free_frame(registry, frame);
    registry_free(registry);
  }
  StructFixture(const StructFixture&) = delete;
  StructFixture& operator=(const StructFixture&) = delete;

  // The first value of global code (15 = S ...).
  double& global(int32_t code, int element = 0) {
    static const char* names[] = {"S", "L", "G", "T", "V", "R", "P"};
    return global_data[names[code - S]][element];
  }
  LinkContainer* container_of(int32_t code, int element = 0) {
    return link_container(global(code, element));
  }

  // A VARIABLE reference.
  static void make_ref(Func* ref, int32_t code, int32_t element = 0, int32_t index_var = 0,
                       int32_t index_element = 0, int32_t stride = 1) {
    func_init(ref);
    ASSERT_EQ(func_create(ref, FUNC_VARIABLE, 0, 0), 1);
    ref->first_var = code;
    ref->first_elem = element;
    ref->second_var = index_var;
    ref->second_elem = index_element;
    ref->stride = stride;
  }
  static void make_constant(Func* node, double value, double multiplier = 1.0) {
    func_init(node);
    ASSERT_EQ(func_create(node, FUNC_CONSTANT, 1, 0), 1);
    node->coefs[0] = value;
    node->multiplier = multiplier;
  }

  // A node of a structured kind on variable code with subs sub-expressions (sub-expression 0
  // the reference; the others constants 0 until set). The kinds without sub-expressions
  // (INITIALIZE) get none.
  static void make_struct(Func* node, FuncKind kind, int32_t code, int subs = 1,
                          int32_t element = 0, int32_t index_var = 0, int16_t form = 0) {
    func_init(node);
    ASSERT_EQ(func_create(node, kind, 0, subs), 1);
    node->form = form;
    node->first_var = code;
    node->first_elem = element;
    node->second_var = index_var;
    if (node->sub_count > 0) make_ref(&node->subs[0], code, element, index_var);
    for (int i = 1; i < node->sub_count; ++i) make_constant(&node->subs[i], 0.0);
  }

  double eval(Func* node) { return fn_evaluate(cx, node); }

  std::vector<std::string> take_reports() {
    std::vector<std::string> out;
    out.swap(reports);
    return out;
  }

  Registry* registry = nullptr;
  VariableFrame* frame = nullptr;
  EvalContext cx{nullptr, nullptr};
  int32_t location = 0;
  int32_t source = 0;
  int32_t index = 0;
  double event_vars[2] = {0.0, 0.0};
  int32_t y_cells[kRows * kCols] = {};
  float f_cells[kRows * kCols] = {};
  std::vector<std::string> reports;

 private:
  std::map<std::string, std::vector<double>> global_data;
};
