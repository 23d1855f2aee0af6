// Parses model-file texts written to files into a test model, with optional globals and an
// output view map, and reads back the first message a failed parse reported.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lang/model_driver.h"
#include "raster/global_var.h"
#include "tests/runtime/log_capture.h"

// A model with all three bases, as the simulation model has them.
// The message of the first error in a log, without the parser's position text.
inline std::string first_model_error(const std::string& log) {
  const std::string lead = "Marbo Error : ";
  const size_t at = log.find(lead);
  if (at == std::string::npos) return "";
  const size_t from = at + lead.size();
  const size_t eol = log.find('\n', from);
  size_t end = log.find(" in model file at or near [", from);
  if (end == std::string::npos || end > eol) end = log.find(" (in module", from);
  if (end == std::string::npos || end > eol) end = eol;
  return log.substr(from, end - from);
}

class TestModel : public CLandscapeModel, public CLayerModel, public CDynamicModel {};

class ModelFileTest : public LogCaptureTest {
 protected:
  void SetUp() override {
    LogCaptureTest::SetUp();
    active_ = this;
    old_resolver_ = set_model_facet_resolver(resolve);
  }
  void TearDown() override {
    set_model_facet_resolver(old_resolver_);
    active_ = nullptr;
    LogCaptureTest::TearDown();
  }
  static void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // A file name of this test's own (tests may run side by side in one folder).
  static std::string unique(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "_" + info->name() + "_" + name;
  }
  // Parses text as a model file of the given type.
  int parse(const std::string& text, int type = MODEL_TYPE_SIMULATION, int check_states = 0,
            int report = 1) {
    const std::string path = unique("model.mrb");
    write_file(path, text);
    return ParseModel(path.c_str(), nullptr, type, &model, report, check_states,
                      vars.empty() ? nullptr : &vars, 1, nullptr, 0);
  }
  // The columns that "Model Width: <expr>" sets in a file of the type's own header, or
  // -12345 when the parse fails.
  int width_of(const std::string& expr, int type = MODEL_TYPE_SIMULATION, int check = 0) {
    static const char* const headers[] = {"", "Neutral", "Site", "Fractal", "Value", "Marbo"};
    const std::string header = type >= 1 && type <= 5 ? headers[type] : "Marbo";
    if (parse(header + " Model\nModel Width: " + expr + "\n", type, check) != 1) return -12345;
    return model.m_nCols;
  }
  // The message of the first error reported, without the parser's position text.
  std::string first_error() { return first_model_error(take_log()); }
  CGlobalVar* add_global(const std::string& name, int depth, int row_length,
                         GlobalVarKind kind = GLOBAL_VAR_GLOBAL) {
    owned_.push_back(std::make_unique<CGlobalVar>(depth, kind, 0, row_length, 0));
    globals[name] = owned_.back().get();
    return owned_.back().get();
  }

  TestModel model;
  StringVarMap vars;
  GlobalVarMap globals;
  ViewMap output_views;

 private:
  static void resolve(int type, CLandscapeModel* m, ModelFacets* facets) {
    model_default_facets(type, m, facets);
    if (type == MODEL_TYPE_SIMULATION && active_) {
      facets->globals = &active_->globals;
      facets->output_views = &active_->output_views;
    }
  }
  static inline ModelFileTest* active_ = nullptr;
  ModelFacetResolver old_resolver_ = nullptr;
  std::vector<std::unique_ptr<CGlobalVar>> owned_;
};
