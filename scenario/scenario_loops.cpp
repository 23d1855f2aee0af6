/*
 * Runs the bodies of script commands, once, repeatedly or not at all, through scenario_run_body.
 * The two loops with a variable store its text in the current list's string variables before each
 * pass, so the body reads it from there; WHILE evaluates its condition again after each pass. A
 * body that gives anything but 1 ends its command with 0. The matching file names are collected
 * before the first pass, so files that a body makes or removes do not change the passes.
 */
#include "scenario/scenario_loops.h"

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "runtime/error_report.h"
#include "scenario/scenario_params.h"

namespace {

void store_variable(const std::string& name, const std::string& value) {
  CScenarioCommandList* list = g_pCurrentScenario;
  // Without a current list or its variable map the value is dropped silently. The lock covers the
  // write because the map is shared.
  if (list == nullptr || list->m_pStringVariables == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(scenario_variables_mutex());
  (*list->m_pStringVariables)[name] = value;
}

int run_part(const std::unique_ptr<ScenarioCommandSeq>& part, int in_schedule) {
  // A missing part counts as success, which is how an IF without ELSE passes when its condition is
  // false.
  return part ? scenario_run_body(*part, in_schedule) : 1;
}

// '*' matches any run of characters, '?' any one; everything else stands for itself.
bool wildcard_match(const char* pattern, const char* name) {
  // These remember the last '*' and where its run ends. For "a*b" and "acb", 'c' does not match
  // 'b', so the run grows by one character and matching resumes at the final 'b'. Going back to
  // the last '*' is enough; earlier ones need no retry.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || *pattern == *name) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // Stars left at the end match nothing, so the name matches only if the pattern is now used up.
  return *pattern == '\0';
}

int wildcard_loop(CScenarioCommand& c, int in_schedule) {
  std::string variable, pattern;
  if (!scenario_param_string(c, 0, &variable) || !scenario_param_string(c, 1, &pattern)) return 0;
  if (variable.empty() || pattern.empty())
    report_errorf(nullptr, "ERROR invalid specification for loop: %s = %s", variable.c_str(),
                  pattern.c_str());
  const size_t last = pattern.rfind('*');
  if (last == std::string::npos)
    report_errorf(nullptr, "Error: no wildcard character in loop expression: %s", pattern.c_str());
  const bool several = last != std::string::npos && pattern.find('*') != last;
  const size_t sep = pattern.find_last_of("/\\");
  const size_t name_start = sep == std::string::npos ? 0 : sep + 1;
  // The value is what the wildcard stood for: the name less the text before and after the last
  // '*' of the pattern. With several wildcards, or none, it is the whole name.
  const bool whole_name = several || last == std::string::npos || last < name_start;
  // For "in/dem_*.asc" the name starts at 3 and the '*' is at 7, so head is 4 and tail is 4;
  // "dem_07.asc" then yields "07". The length cannot go below zero, because a matching name holds
  // both fixed parts.
  const size_t head = whole_name ? 0 : last - name_start;
  const size_t tail = whole_name ? 0 : pattern.size() - last - 1;
  for (const std::string& name : scenario_match_files(pattern)) {
    store_variable(variable, whole_name ? name : name.substr(head, name.size() - head - tail));
    if (run_part(c.m_pBody, in_schedule) != 1) return 0;
  }
  return 1;
}

int sequenced_loop(CScenarioCommand& c, int in_schedule) {
  std::string variable;
  double start, end, step;
  if (!scenario_param_string(c, 0, &variable) || !scenario_param_number(c, 1, &start) ||
      !scenario_param_number(c, 2, &end) || !scenario_param_number(c, 3, &step))
    return 0;
  // The step must point from start to end, otherwise the body runs zero times and the command
  // succeeds; a step of 0 or a NaN ends here too. Both bounds are included: 1 to 2 by 0.5 gives 1,
  // 1.5 and 2.
  const bool up = start <= end && step > 0.0;
  const bool down = start >= end && step < 0.0;
  if (!up && !down) return 1;
  for (double value = start; up ? value <= end : value >= end;) {
    store_variable(variable, scenario_number_text(value));
    if (run_part(c.m_pBody, in_schedule) != 1) return 0;
    // The counter is kept here and not read back, so a body that changes the variable does not
    // alter the passes. At 1e16 a step of 1 yields 1e16 again, the case caught below.
    const double next = value + step;
    if (next == value) {
      // A step below the value's precision would repeat this pass for ever.
      report_errorf(nullptr, "Error: loop step %g is too small to change %s = %g", step,
                    variable.c_str(), value);
      return 0;
    }
    value = next;
  }
  return 1;
}

int condition(CScenarioCommand& c, int32_t* out) { return scenario_param_integer(c, 0, out); }

int while_loop(CScenarioCommand& c, int in_schedule) {
  int32_t holds;
  if (!condition(c, &holds)) return 0;
  while (holds != 0) {
    if (run_part(c.m_pBody, in_schedule) != 1) return 0;
    // A body that started a simulation tests the condition only after it has ended.
    if (in_schedule == 0 && CScenarioCommand::WaitForSimulation() == 0) return 0;
    if (!condition(c, &holds)) return 0;
  }
  return 1;
}

int if_command(CScenarioCommand& c, int in_schedule) {
  int32_t holds;
  if (!condition(c, &holds)) return 0;
  return run_part(holds != 0 ? c.m_pBody : c.m_pElse, in_schedule) == 1 ? 1 : 0;
}

}  // namespace

std::vector<std::string> scenario_match_files(const std::string& pattern) {
  std::vector<std::string> names;
  const size_t sep = pattern.find_last_of("/\\");
  // The folder keeps its final separator, so "/x*" opens "/" and not an empty path.
  std::string folder = sep == std::string::npos ? "." : pattern.substr(0, sep + 1);
  std::replace(folder.begin(), folder.end(), '\\', '/');
  const std::string component = sep == std::string::npos ? pattern : pattern.substr(sep + 1);
  if (component.empty()) return names;
  DIR* dir = opendir(folder.c_str());
  // A folder that cannot be opened gives an empty list without a report, so the loop makes no
  // pass.
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    // The name is copied because the next readdir may overwrite the entry. Subfolders are listed
    // as well, and '*' also matches names that begin with a dot.
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (wildcard_match(component.c_str(), name.c_str())) names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

int scenario_loop_command(CScenarioCommand& command, int in_schedule) {
  switch (command.m_code) {
    case SC_CMD_WILDCARD_LOOP: return wildcard_loop(command, in_schedule);
    case SC_CMD_SEQUENCED_LOOP: return sequenced_loop(command, in_schedule);
    case SC_CMD_WHILE_LOOP: return while_loop(command, in_schedule);
    case SC_CMD_IF: return if_command(command, in_schedule);
    default: return 1;
  }
}
