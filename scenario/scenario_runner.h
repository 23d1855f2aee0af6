// Running a scenario script from its path: the include stack of open script files through
// which the grammar reads sub-scenarios, parsing into the host's current command list,
// validation and the run.
//
// One parse at a time, on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>

class CScenarioCommandList;

// At most this many script files are open at once, the top script included.
inline constexpr int SCENARIO_MAX_OPEN_FILES = 3;

// What a script needs of the program that runs it.
class ScenarioHost {
 public:
  virtual ~ScenarioHost() = default;
  // Deletes the current command list and makes a new one bound to the program's string
  // variables; it becomes the current list. Null when it cannot be created.
  virtual CScenarioCommandList* ReplaceCurrentList() = 0;
  // The rows and columns overrides that a script may set; restored after its run.
  virtual int32_t& RowsOverride() = 0;
  virtual int32_t& ColsOverride() = 0;
};

// Finds the script, makes its folder the working folder for the parse and the run (the
// previous one is restored after), and runs it: 0 when the file is not found, otherwise the
// result of parse_scenario. dry_run changes nothing.
int run_scenario_file(const std::string& path, ScenarioHost& host, int dry_run, int interactive);
// Parses, validates and runs the script: -1 when it fails before its commands run, 1 when
// validation failed (nothing ran) or every command went on, 0 when a command failed, -2 when
// a CLOSE ended the program's work. With interactive 0, CLOSE ALL and CLOSE are appended.
int parse_scenario(const std::string& path, ScenarioHost& host, int interactive);

// The include stack. Opening gives 1, or -1 (reported) when the stack is full or the file
// does not open; the new file is read from its start. Closing gives 1 and resumes reading
// the including file.
int scenario_open_file(const char* path);
int scenario_close_file();
// The file being read, or "" when none is open.
const char* scenario_current_file();
// Whether an error message may quote the text of the file being read: the top script, or a
// sub-scenario that begins with a scenario header ("Marbo" or "Scenario"). Another file (a
// system file named by SCENARIO :) is named, never quoted.
bool scenario_current_file_quotable();
// -1 when no file is open, 0 while only the top script is.
int scenario_include_depth();
