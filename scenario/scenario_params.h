// The parameter conventions of the command routines: a parameter evaluated as a string, as a
// number (errors reported, the loaded model's global variables readable) or as an integer
// (the number truncated toward zero, saturating at the ends of 32 bits). Each gives 1 with
// *out set, or 0 when the parameter is missing or does not evaluate (the evaluator reports
// where it reports).
#pragma once

#include <cstddef>
#include <string>

class CScenarioCommand;

int scenario_param_string(const CScenarioCommand& command, size_t index, std::string* out,
                          int number_first = 0);
int scenario_param_number(const CScenarioCommand& command, size_t index, double* out);
int scenario_param_int(const CScenarioCommand& command, size_t index, int* out);
