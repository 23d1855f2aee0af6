// Builders of small expression trees and registries for the printer and writer tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "expr/assign_list.h"
#include "expr/func.h"
#include "expr/printer.h"
#include "runtime/registry.h"

namespace printer_test {

// Fields of a node besides its kind and operands.
struct Op {
  int form = 0;
  int v1 = 0, e1 = 0;  // first variable and element
  int v2 = 0, e2 = 0;  // second variable and element
  double mult = 1.0;
};

// A node of the kind with exactly these coefficients and sub-expressions (moved in).
inline Func K(int kind, std::initializer_list<double> coefs = {},
              std::initializer_list<Func> subs = {}, Op op = {}) {
  Func f;
  func_init(&f);
  f.kind = static_cast<FuncKind>(kind);
  if (coefs.size() > 0) {
    f.coefs = static_cast<double*>(std::malloc(sizeof(double) * coefs.size()));
    std::copy(coefs.begin(), coefs.end(), f.coefs);
    f.coef_count = static_cast<int32_t>(coefs.size());
  }
  if (subs.size() > 0) {
    f.subs = static_cast<Func*>(std::malloc(sizeof(Func) * subs.size()));
    std::copy(subs.begin(), subs.end(), f.subs);
    f.sub_count = static_cast<int32_t>(subs.size());
  }
  f.form = static_cast<int16_t>(op.form);
  f.first_var = op.v1;
  f.first_elem = op.e1;
  f.second_var = op.v2;
  f.second_elem = op.e2;
  f.multiplier = op.mult;
  return f;
}

inline Func C(double v, double mult = 1.0) { return K(FUNC_CONSTANT, {v}, {}, {.mult = mult}); }

// An assignment list of (target, element, index variable, expression) entries.
struct Assign {
  int target;
  int element;
  int index_var;
  Func expression;
};
inline AssignmentList* make_list(std::initializer_list<Assign> entries) {
  AssignmentList* list = assign_list_new();
  assign_list_alloc(list, static_cast<int>(entries.size()));
  int i = 0;
  for (const Assign& a : entries) {
    list->target_vars[i] = a.target;
    list->target_elems[i] = a.element;
    list->index_vars[i] = a.index_var;
    list->expressions[i] = a.expression;
    ++i;
  }
  return list;
}

// Owns a tree for the length of a test.
struct Tree {
  Func f;
  explicit Tree(Func node) : f(node) {}
  ~Tree() { func_free(&f); }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
};

// Captures what a writer puts on a stream.
template <typename Fn>
std::string capture(Fn write) {
  char* data = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&data, &size);
  write(out);
  std::fclose(out);
  std::string text(data, size);
  std::free(data);
  return text;
}

// A registry with variables of every type; codes are looked up by name.
//   globals: _gTMP, T (6 values), a, b, x, y, i, s (SET {2}), q (12 values, rows of 4)
//   layers:  L (3 values per cell), M (three single-value entries), F
//   event ev, cluster cl, cell ag, output out (texts "run.txt", "area", "count")
class RegistryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    reg = registry_create(0, 0, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(reg, nullptr);
    add("_gTMP", REG_VAR_ASPATIAL);
    add("T", REG_VAR_ASPATIAL, 0, 6);
    for (const char* n : {"a", "b", "x", "y", "i"}) add(n, REG_VAR_ASPATIAL);
    add("s", REG_VAR_ASPATIAL, REG_CONTAINER_SET, 1, 1, 2);
    add("q", REG_VAR_ASPATIAL, 0, 12, 4);
    add("L", REG_VAR_LAYER, 0, 3);
    add("M", REG_VAR_LAYER, 0, -3);
    add("F", REG_VAR_LAYER);
    add("ev", REG_VAR_EVENT);
    add("cl", REG_VAR_CLUSTER);
    add("ag", REG_VAR_CELL);
    add("out", REG_VAR_OUTPUT);
    RegistryEntry& o = reg->entries[registry_find(reg, "out")];
    auto* texts = static_cast<char(*)[FUNC_NAME_SIZE]>(std::calloc(3, FUNC_NAME_SIZE));
    std::strcpy(texts[0], "run.txt");
    std::strcpy(texts[1], "area");
    std::strcpy(texts[2], "count");
    o.data = texts;
    o.ownsData = 3;
    std::strcpy(locals[0], "n");
    std::strcpy(locals[1], "_xTMP");
  }
  void TearDown() override { registry_free(reg); }

  void add(const char* name, int type, int container = 0, int channels = 1, int row_length = 1,
           int element_width = 1) {
    ASSERT_EQ(registry_register_variable(&reg, name, type, container, channels, row_length,
                                         element_width, 1),
              1)
        << name;
  }
  int code(const char* name) const { return reg->entries[registry_find(reg, name)].varCode; }
  Func var(const char* name, int element = 0) const {
    return K(FUNC_VARIABLE, {}, {}, {.v1 = code(name), .e1 = element});
  }
  Op op(const char* first, const char* second = nullptr, int form = 0) const {
    return {.form = form, .v1 = code(first), .v2 = second ? code(second) : 0};
  }

  std::string print(const Func& f, int indent = 0) const {
    return capture([&](FILE* out) { func_print(reg, out, &f, indent, locals, 2); });
  }

  Registry* reg = nullptr;
  char locals[2][FUNC_NAME_SIZE] = {};
};

}  // namespace printer_test
