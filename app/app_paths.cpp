/*
 * Works out folders as strings that end in '/', so that a file name can be appended directly. The
 * executable's folder is derived from text alone, without touching the disk; the work folder is
 * chosen by putting candidates to the writable callback in order of preference.
 */
#include "app/app_paths.h"

#include <unistd.h>

std::string app_with_slash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

bool app_folder_writable(const std::string& folder) {
  // Creating a file in a folder needs search permission as well as write permission, hence both
  // flags.
  return !folder.empty() && access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string app_exe_folder(const std::string& exe_link, const std::string& argv0,
                           const std::string& cwd) {
  std::string path = exe_link;
  if (path.empty() || path.front() != '/') {
    path = argv0;
    // With argv0 "bin/marbo" and cwd "/w" the path becomes "/w/bin/marbo", which is cut after its
    // last '/' to "/w/bin/".
    if (path.empty() || path.front() != '/') path = app_with_slash(cwd) + path;
  }
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? app_with_slash(cwd) : path.substr(0, slash + 1);
}

std::string app_work_folder(const std::string& exe_folder, const char* override_dir,
                            const std::string& cwd, const char* xdg_state_home,
                            bool (*writable)(const std::string& folder), std::string& warning) {
  warning.clear();
  const std::string first =
      app_with_slash(override_dir && *override_dir ? std::string(override_dir) : exe_folder);
  if (writable(first)) return first;
  std::string chosen = app_with_slash(cwd);
  // The last candidate is taken without asking writable, so a returned folder is not proof that
  // writing will succeed.
  if (!writable(chosen))
    chosen = app_with_slash(xdg_state_home && *xdg_state_home ? std::string(xdg_state_home)
                                                              : std::string("/tmp"));
  warning = "marbo: cannot write in " + first + "; marbo.log and _marboTmp.ce go to " + chosen;
  return chosen;
}
