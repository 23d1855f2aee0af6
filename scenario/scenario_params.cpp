/*
 * Reads one parameter of a command by evaluating its expression against the current command list;
 * integers take the same path through the number reader. The output is reset first, so a missing
 * or null parameter gives 0 with an empty or zero value.
 */
#include "scenario/scenario_params.h"

#include <cmath>
#include <cstdint>

#include "scenario/scenario_command_list.h"
#include "scenario/scenario_expr.h"

namespace {

const CScenarioExpr* param(const CScenarioCommand& command, size_t index) {
  return index < command.m_params.size() ? command.m_params[index] : nullptr;
}

}  // namespace

int scenario_param_string(const CScenarioCommand& command, size_t index, std::string* out,
                          int number_first) {
  out->clear();
  const CScenarioExpr* e = param(command, index);
  return e ? e->EvalString(g_pCurrentScenario, out, number_first) : 0;
}

int scenario_param_number(const CScenarioCommand& command, size_t index, double* out) {
  *out = 0.0;
  const CScenarioExpr* e = param(command, index);
  return e ? e->EvalNumber(g_pCurrentScenario, out, 1, 1) : 0;
}

int scenario_param_int(const CScenarioCommand& command, size_t index, int* out) {
  double v = 0.0;
  *out = 0;
  if (!scenario_param_number(command, index, &v)) return 0;
  // NaN fails both range tests below and would reach the cast, which is undefined for it.
  if (std::isnan(v)) v = 0.0;
  // 2.9 gives 2 and -2.9 gives -2; 3e9 gives INT32_MAX.
  v = std::trunc(v);
  *out = v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : static_cast<int>(v);
  return 1;
}
