// Start-up of the application object, up to the decision between batch and interactive mode,
// and the batch run. Nothing here creates a toolkit object: the mode is decided before the
// desktop interface would exist, and a batch run needs no display.
//
// Order: the executable's folder, the temporary cell-expression file, the log "marbo.log"
// (locked; handed to the error reporter under the program name "Marbo", with the standard
// error stream as its echo), the random generator seeded from the clock and the process id
// (the seed written to the log), the overrides, the current scenario command list, the flags and the
// search path from MARBOPath, the configuration file "marbo.cfg", the command line, and the
// copy of the interactive flag into g_interactive.
#pragma once

#include <cstdio>
#include <string>

#include "app/command_line.h"

class CMarboApp;

// What the process gives start-up; startup_inputs_from_process fills it from the real one.
struct StartupInputs {
  CommandLine command_line;
  std::string argv0;
  std::string exe_link;  // target of /proc/self/exe, empty when unreadable
  std::string cwd;
  const char* marbo_path = nullptr;      // MARBOPath
  const char* log_dir = nullptr;         // MARBO_LOG_DIR
  const char* xdg_state_home = nullptr;  // XDG_STATE_HOME
};

StartupInputs startup_inputs_from_process(int argc, char** argv);

// Runs the start-up steps. Returns 1 when start-up went on to the mode decision (the
// configuration file's faults are reported and do not stop it), -1 when it failed. On
// return app.m_bInteractive and g_interactive hold the mode.
int app_startup(CMarboApp& app, const StartupInputs& in);

// Opens the log "marbo.log" in folder (ending in '/') and locks it for the life of the
// process; an existing log is emptied only once this process holds it. While another running
// instance holds it, the log is "marbo-PID.log" beside it. *path is the log opened (empty
// for none); *note is the line to write on the standard error stream, or empty. Null when no
// log could be opened.
std::FILE* app_open_log(const std::string& folder, std::string* path, std::string* note);

// Opens the command-line file in batch mode; returns the exit status: 0 when it was opened
// (a script ran to its end, or ended the program) and no error was reported since start-up,
// 1 otherwise.
int app_run_batch(CMarboApp& app, const std::string& file);
