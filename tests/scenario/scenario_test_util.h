// Helpers for the scenario tests: a scratch folder per test, script files, and a text
// form of built command lists.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/app_ports.h"
#include "scenario/scenario_command_list.h"
#include "scenario/scenario_expr.h"
#include "scenario/scenario_runner.h"
#include "tests/runtime/log_capture.h"

// A fresh folder for each test (tests run in parallel processes).
inline std::filesystem::path scenario_scratch_folder() {
  char pattern[] = MARBO_SCRATCH_DIR "/marbo_scenario_XXXXXX";
  const char* made = mkdtemp(pattern);
  return made ? std::filesystem::path(made) : std::filesystem::temp_directory_path();
}

// The program's simulation model behind the model-file port.
struct ScenarioModelPort : ModelFilePort {
  CMarboModel* Model() override { return model; }
  CMarboModel* model = nullptr;
};

// The host of scripts run by the tests: a fresh command list on its variables per script.
struct ScenarioTestHost : ScenarioHost {
  CScenarioCommandList* ReplaceCurrentList() override {
    ++replaced;
    list = std::make_unique<CScenarioCommandList>(&variables);
    list->m_bDryRun = dry_run;
    return list.get();
  }
  int32_t& RowsOverride() override { return rows; }
  int32_t& ColsOverride() override { return cols; }
  StringVarMap variables;
  std::unique_ptr<CScenarioCommandList> list;
  int replaced = 0;
  int32_t rows = -1, cols = -1;
  int dry_run = 0;
};

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Expressions built by hand, as the grammar builds them.
namespace scenario_test {
inline CScenarioExpr* num(double v) {
  auto* e = new CScenarioExpr(CScenarioExpr::NUMBER);
  e->m_number = v;
  return e;
}
// A name; with an index, the name of an indexed assignment.
inline CScenarioExpr* name(const std::string& text, CScenarioExpr* index = nullptr) {
  auto* e = new CScenarioExpr(CScenarioExpr::NAME);
  e->m_text = text;
  e->m_pLeft = index;
  return e;
}
inline CScenarioExpr* op(int code, CScenarioExpr* a, CScenarioExpr* b) {
  auto* e = new CScenarioExpr(CScenarioExpr::OPERATOR);
  e->m_operator = code;
  e->m_pLeft = a;
  e->m_pRight = b;
  return e;
}
}  // namespace scenario_test

// "5", "x", "+(a,b)" (operator code), "#g(i)" for global variables.
inline std::string expr_text(const CScenarioExpr* e) {
  if (e == nullptr) return "null";
  char buf[64];
  switch (e->m_kind) {
    case CScenarioExpr::NUMBER: std::snprintf(buf, sizeof buf, "%g", e->m_number); return buf;
    case CScenarioExpr::NAME:
      return e->m_pLeft ? e->m_text + "[" + expr_text(e->m_pLeft) + "]" : e->m_text;
    default:
      if (e->m_operator == SC_OP_GLOBAL) return "#" + e->m_text + "(" + expr_text(e->m_pLeft) + ")";
      return "op" + std::to_string(e->m_operator) + "(" + expr_text(e->m_pLeft) + "," +
             expr_text(e->m_pRight) + ")";
  }
}

// "CODE[p1,p2]{body}{else}" for each command, separated by blanks.
inline std::string seq_text(const ScenarioCommandSeq& seq) {
  std::string out;
  for (const auto& c : seq) {
    if (!out.empty()) out += ' ';
    out += std::to_string(c->m_code) + "[";
    for (size_t i = 0; i < c->m_params.size(); ++i) {
      if (i) out += ',';
      out += expr_text(c->m_params[i]);
    }
    out += "]";
    if (c->m_pBody) out += "{" + seq_text(*c->m_pBody) + "}";
    if (c->m_pElse) out += "{" + seq_text(*c->m_pElse) + "}";
  }
  return out;
}
