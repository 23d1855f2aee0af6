// A small landscape and node builders for tests of single function kinds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "eval/evaluator.h"
#include "expr/func.h"
#include "runtime/cell_types.h"
#include "runtime/error_report.h"
#include "runtime/frame.h"
#include "runtime/random.h"
#include "runtime/registry.h"

// Owns one expression tree for the length of a test.
struct Tree {
  Func f;
  Tree() { func_init(&f); }
  ~Tree() { func_free(&f); }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  Func* operator->() { return &f; }
  Func* get() { return &f; }
};

// (Re)builds n as a node of the kind with these coefficients (as far as the kind's count rule
// gives room) and subs initialised sub-expressions. n must own nothing.
inline Func* build(Func* n, FuncKind kind, std::initializer_list<double> coefs = {}, int subs = 0) {
  EXPECT_EQ(func_create(n, kind, static_cast<int>(coefs.size()), subs), 1);
  int32_t i = 0;
  for (double c : coefs)
    if (i < n->coef_count) n->coefs[i++] = c;
  return n;
}
inline Func* constant(Func* n, double value) { return build(n, FUNC_CONSTANT, {value}); }
// n as a node of the kind whose sub-expressions are constants of these values.
inline Func* with_constants(Func* n, FuncKind kind, std::initializer_list<double> values) {
  build(n, kind, {}, static_cast<int>(values.size()));
  int32_t i = 0;
  for (double x : values) constant(&n->subs[i++], x);
  return n;
}
// A sub-expression that draws: low + (high - low) * u.
inline Func* uniform(Func* n, double low, double high) {
  return build(n, FUNC_UNIFORM, {low, high});
}
inline Func* variable(Func* n, int32_t code, int32_t element = 0) {
  build(n, FUNC_VARIABLE);
  n->first_var = code;
  n->first_elem = element;
  return n;
}
// The node's first (and second) variable reference.
inline void refer(Func* n, int32_t code, int32_t element = 0) {
  n->first_var = code;
  n->first_elem = element;
}
inline void refer_second(Func* n, int32_t code, int32_t element = 0) {
  n->second_var = code;
  n->second_elem = element;
}

// Leaves the generator's cached normal deviate used up, so that two sequences started from
// the same seed draw the same normal deviates.
inline void drain_gaussian_cache() {
  random_set_seed(1);
  const double first = random_uniform();
  random_set_seed(1);
  random_gaussian();
  if (random_uniform() != first) random_gaussian();  // that call drew a pair and kept one
}
inline void reseed(int32_t seed) {
  drain_gaussian_cache();
  random_set_seed(seed);
}

// 4 x 3 cells. Globals "G" (code 15, one value) and "V" (code 16, eight values); layers "I"
// (int16) and "F" (float32). The current location is 5, the SOURCE location 2. The log and
// the error file are captured.
class KindTest : public ::testing::Test {
 protected:
  static constexpr int kCols = 4;
  static constexpr int kRows = 3;
  static constexpr int32_t kG = 15;
  static constexpr int32_t kV = 16;

  Registry* reg = nullptr;
  VariableFrame* frame = nullptr;
  int32_t location = 5;
  int32_t source = 2;
  double g[1] = {0.0};
  double v[8] = {0.0};
  int16_t cells_i[kCols * kRows] = {};
  float cells_f[kCols * kRows] = {};
  FILE* log_file = nullptr;
  FILE* error_file = nullptr;

  int32_t code_i() const { return reg->firstLayerCode; }
  int32_t code_f() const { return reg->firstLayerCode + 1; }

  void SetUp() override {
    log_file = std::tmpfile();
    error_file = std::tmpfile();
    log_init("test", log_file, error_file);
    reg = registry_create(kCols, kRows, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(registry_register_variable(&reg, "G", REG_VAR_ASPATIAL, 0, 1, 0, 0, 0), 1);
    ASSERT_EQ(registry_register_variable(&reg, "V", REG_VAR_ASPATIAL, 0, 8, 0, 0, 0), 1);
    ASSERT_EQ(registry_register_variable(&reg, "I", REG_VAR_LAYER, 0, 1, 0, 0, 0), 1);
    ASSERT_EQ(registry_register_variable(&reg, "F", REG_VAR_LAYER, 0, 1, 0, 0, 0), 1);
    reg->rows = kRows;
    reg->cols = kCols;
    reg->cells = kRows * kCols;
    ASSERT_EQ(registry_register_data(reg, g, "G", 1, 0, 0, nullptr), 1);
    ASSERT_EQ(registry_register_data(reg, v, "V", 8, 0, 0, nullptr), 1);
    ASSERT_EQ(registry_register_data(reg, cells_i, "I", kRows, kCols, RASTER_INT16, nullptr), 1);
    ASSERT_EQ(registry_register_data(reg, cells_f, "F", kRows, kCols, RASTER_FLOAT32, nullptr), 1);
    frame = registry_make_frame(reg);
    ASSERT_NE(frame, nullptr);
    frame->slots[VAR_CODE_LOCATION] = &location;
    frame->slots[VAR_CODE_SOURCE_LOCATION] = &source;
  }

  void TearDown() override {
    registry_free_frame(reg, frame);
    registry_free(reg);
    log_init("test", nullptr, nullptr);
    if (log_file) std::fclose(log_file);
    if (error_file) std::fclose(error_file);
  }

  double eval(Func* node) { return fn_evaluate(reg, node, frame); }

  static std::string contents(FILE* f) {
    std::string text;
    std::fflush(f);
    std::rewind(f);
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    return text;
  }
  std::string log_text_written() { return contents(log_file); }
  std::string errors_written() { return contents(error_file); }
};

// Occurrences of needle in text.
inline int count_of(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}
