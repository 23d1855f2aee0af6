// Where the program finds itself and where it writes its log and temporary file.
#pragma once

#include <string>

// The folder of the executable, ending in '/': the folder of exe_link (the target of
// /proc/self/exe) when that is an absolute path, else of argv0 made absolute against cwd
// ("marbo" started in /w gives /w/). Blanks in the path are kept.
std::string app_exe_folder(const std::string& exe_link, const std::string& argv0,
                           const std::string& cwd);

// The folder that receives "marbo.log" and "_marboTmp.ce", ending in '/': override_dir when
// it is set (the environment variable MARBO_LOG_DIR), else exe_folder; when that folder is
// not writable, the working folder, then xdg_state_home (or /tmp when it is unset). On a
// fallback, warning is a one-line text for the standard error stream, otherwise empty.
std::string app_work_folder(const std::string& exe_folder, const char* override_dir,
                            const std::string& cwd, const char* xdg_state_home,
                            bool (*writable)(const std::string& folder), std::string& warning);

// A folder ending in '/'; the empty text stays empty.
std::string app_with_slash(std::string folder);
// Whether the process may create files in the folder.
bool app_folder_writable(const std::string& folder);
