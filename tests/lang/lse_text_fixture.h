// Parses landscape event and cell-expression texts written to files, with an optional map of
// model globals, and reads back the first message a failed parse reported.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "lang/lse_driver.h"
#include "raster/global_var.h"
#include "runtime/registry.h"
#include "tests/runtime/log_capture.h"

class LseTextTest : public LogCaptureTest {
 protected:
  void TearDown() override {
    lse_free_event(&event);
    ce_free(&ce);
    LogCaptureTest::TearDown();
  }
  static void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // Parses text as an event file; the record replaces the previous one.
  int parse(const std::string& text, int debug = 0) {
    lse_free_event(&event);
    const std::string path = unique("event.lse");
    write_file(path, text);
    return parse_lse_event_file(path.c_str(), &event, 10, 20, 1, debug, map());
  }
  int parse_ce(const std::string& text) {
    ce_free(&ce);
    const std::string path = unique("expr.ce");
    write_file(path, text);
    return parse_cell_expression_file(path.c_str(), &ce, 10, 20, 1, map(), 0);
  }
  // A file name of this test's own (tests may run side by side in one folder).
  static std::string unique(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "_" + info->name() + "_" + name;
  }
  // The message of the first error reported, without the parser's position text.
  std::string first_error() {
    const std::string log = take_log();
    const std::string lead = "Marbo Error : ";
    const size_t at = log.find(lead);
    if (at == std::string::npos) return "";
    const size_t from = at + lead.size();
    size_t end = log.find(" in landscape event (", from);
    const size_t eol = log.find('\n', from);
    if (end == std::string::npos || end > eol) end = log.find(" (in module", from);
    return log.substr(from, end - from);
  }
  // A model global of the given depth and row length whose element 0 starts at value.
  void add_global(const std::string& name, int depth, int row_length, double value,
                  bool constant = false) {
    auto g = std::make_unique<CGlobalVar>(depth, constant ? GLOBAL_VAR_CONSTANT : GLOBAL_VAR_GLOBAL,
                                          0, row_length, 0);
    g->SetInitialValue(0, value);
    globals_[name] = g.get();
    owned_.push_back(std::move(g));
    use_map = true;
  }
  const LseGlobalMap* map() const { return use_map ? &globals_ : nullptr; }
  const RegistryEntry* entry(const char* name) const {
    const int i = registry_find(event.registry, name);
    return i >= 0 && i < event.registry->numDefinedVars ? &event.registry->entries[i] : nullptr;
  }

  LandscapeEvent event{};
  CellExpression ce{};
  bool use_map = false;

 private:
  LseGlobalMap globals_;
  std::vector<std::unique_ptr<CGlobalVar>> owned_;
};
