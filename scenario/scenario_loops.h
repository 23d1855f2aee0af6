// The commands of scenario scripts that have a body: WILDCARD LOOP (once per file matching a
// pattern), SEQUENCED LOOP (once per value of a numeric sequence), WHILE LOOP and IF. Loop
// variables are string variables of the current command list; each pass stores the current
// value as text under the variable's name.
#pragma once

#include <string>
#include <vector>

#include "scenario/scenario_command_list.h"

// The family routine of the LOOPS commands (install it as ScenarioCommandRoutines::loops).
int scenario_loop_command(CScenarioCommand& command, int in_schedule);

// The entries of the folder of pattern whose names match its last component ('*' any run of
// characters, '?' one character; no other special characters), sorted by name, without "."
// and "..". The folder part may be separated by '/' or '\'; it holds no wildcards. No shell.
std::vector<std::string> scenario_match_files(const std::string& pattern);
