// The parameters of a scenario command read as its routines read them: as a string, a number
// or an integer, in the context of the current command list. Each gives 1 with *out set, or 0
// when the evaluation failed (the evaluator has reported where it reports).
#pragma once

#include <cstdint>
#include <string>

#include "runtime/cell_types.h"
#include "scenario/scenario_command_list.h"
#include "scenario/scenario_expr.h"

inline int scenario_param_string(const CScenarioCommand& c, size_t i, std::string* out) {
  out->clear();
  return i < c.m_params.size() && c.m_params[i] != nullptr
             ? c.m_params[i]->EvalString(g_pCurrentScenario, out, 0)
             : 0;
}

inline int scenario_param_number(const CScenarioCommand& c, size_t i, double* out) {
  *out = 0.0;
  return i < c.m_params.size() && c.m_params[i] != nullptr
             ? c.m_params[i]->EvalNumber(g_pCurrentScenario, out, 1, 1)
             : 0;
}

// A number truncated toward zero (saturating at the 32-bit bounds).
inline int scenario_param_integer(const CScenarioCommand& c, size_t i, int32_t* out) {
  double v;
  *out = 0;
  if (!scenario_param_number(c, i, &v)) return 0;
  *out = saturate_to_int32(v);
  return 1;
}
