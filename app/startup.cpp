/*
 * Gathers what the process provides into a plain structure, then sets up the application from it
 * in a fixed order. The folders come first because the log's path is built from them, and the log
 * comes before the steps that report through it. The command line is applied after the
 * configuration file, so it has the last word on interactive mode. The batch run turns the result
 * of opening a file and the error count into an exit status.
 */
#include "app/startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/app_paths.h"
#include "app/config_reader.h"
#include "app/marbo_app.h"
#include "expr/func.h"
#include "runtime/error_report.h"

namespace {

std::string current_folder() {
  std::string buf(4096, '\0');
  if (!getcwd(buf.data(), buf.size())) return std::string(".");
  // Cuts the buffer at the terminator getcwd wrote; otherwise the unused zero bytes would stay
  // part of the string.
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

std::string exe_link_target() {
  std::string buf(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return std::string();
  // readlink writes no terminator, so its count sets the length.
  buf.resize(static_cast<size_t>(n));
  return buf;
}

// Opens path for writing without following a symbolic link or waiting on anything but a
// regular file, and takes its lock; emptied only once the lock is held. *busy tells that
// another process holds the lock.
std::FILE* open_locked_log(const std::string& path, bool* busy) {
  *busy = false;
  // Without O_NONBLOCK, opening a FIFO that has no reader would wait here. O_TRUNC is left out
  // because it would empty a log before its lock is tried.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return nullptr;
  struct stat st;
  // Tests the descriptor rather than the path, so the file checked is the one opened.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  // The lock lasts while this open file does, so closing the returned stream gives it up. errno is
  // read before close, which may change it.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *busy = errno == EWOULDBLOCK;
    close(fd);
    return nullptr;
  }
  std::FILE* file = nullptr;
  // Non-blocking mode served only the open and is cleared before the stream is used.
  if (ftruncate(fd, 0) == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
    file = fdopen(fd, "w");
  // Once fdopen succeeds the stream owns the descriptor, so it is closed here only on failure.
  if (!file) close(fd);
  return file;
}

}  // namespace

StartupInputs startup_inputs_from_process(int argc, char** argv) {
  StartupInputs in;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  in.command_line = parse_command_line(args);
  in.argv0 = argc > 0 && argv[0] ? argv[0] : "";
  in.exe_link = exe_link_target();
  in.cwd = current_folder();
  // These pointers refer to the environment itself and are null when the variable is unset.
  in.marbo_path = std::getenv("MARBOPath");
  in.log_dir = std::getenv("MARBO_LOG_DIR");
  in.xdg_state_home = std::getenv("XDG_STATE_HOME");
  return in;
}

int app_startup(CMarboApp& app, const StartupInputs& in) {
  // Writes to a socket whose peer has gone report an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  app.m_strExeFolder = app_exe_folder(in.exe_link, in.argv0, in.cwd);
  std::string warning;
  const std::string work = app_work_folder(app.m_strExeFolder, in.log_dir, in.cwd,
                                           in.xdg_state_home, app_folder_writable, warning);
  if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
  app.m_strTempCellExprFile = work + "_marboTmp.ce";

  std::string note;
  app.m_pLogFile = app_open_log(work, &app.m_strLogFile, &note);
  if (!note.empty()) std::fprintf(stderr, "%s\n", note.c_str());
  log_init("Marbo", app.m_pLogFile, app.m_pLogFile);
  log_set_echo_stream(stderr);

  const int32_t seed = func_seed_random();
  log_line(("Random seed: " + std::to_string(seed)).c_str());

  app.m_nColsOverride = -1;
  app.m_nRowsOverride = -1;
  app.m_fModelScale = 1.0f;

  app.m_pScenario = app_create_scenario_list(app.m_stringVariables);
  if (!app.m_pScenario) report_error("Error creating current scenario object", nullptr);

  app.m_bScenarioFilter = 1;
  app.m_strSearchPath.clear();
  app.m_bDryRun = 0;
  app.m_bInteractive = 1;
  if (in.marbo_path) app.m_strSearchPath = in.marbo_path;

  std::string config;
  // The search path must already hold MARBOPath here; the executable's folder is tried only when
  // the first search finds nothing.
  if (app.FindFileOnSearchPath("marbo.cfg", config) ||
      app.FindFileOnSearchPath(app.m_strExeFolder + "marbo.cfg", config)) {
    if (read_config_file(config.c_str(), app) == -1)
      report_error("Error reading config file", nullptr);
  }

  app.m_bExitRequested = 0;
  // No file: interactive whatever the configuration says; -p with a file: batch; a file
  // without -p keeps the configuration's setting.
  if (in.command_line.file.empty()) app.m_bInteractive = 1;
  else if (in.command_line.print) app.m_bInteractive = 0;
  // Copied after the last change to the flag, so that both agree.
  g_interactive = app.m_bInteractive;
  return 1;
}

std::FILE* app_open_log(const std::string& folder, std::string* path, std::string* note) {
  note->clear();
  *path = folder + "marbo.log";
  bool busy = false;
  if (std::FILE* file = open_locked_log(*path, &busy)) return file;
  // Only a lock held elsewhere leads to a second name; after other failures the run goes on
  // without a log.
  if (!busy) {
    *note = "Cannot open log file marbo.log!";
    path->clear();
    return nullptr;
  }
  // The process id keeps names apart among running instances: process 4321 gets marbo-4321.log.
  const std::string own = "marbo-" + std::to_string(getpid()) + ".log";
  const std::string held = *path;
  *path = folder + own;
  if (std::FILE* file = open_locked_log(*path, &busy)) {
    *note = "marbo: " + held + " is in use by another running instance; this run logs to " + *path;
    return file;
  }
  *note = "Cannot open log file " + own + "!";
  path->clear();
  return nullptr;
}

int app_run_batch(CMarboApp& app, const std::string& file) {
  const int opened = app.OpenDocumentFile(file);
  // Both conditions must hold for 0: a file that opened with one error reported gives 1.
  return opened && report_error_count() == 0 ? 0 : 1;
}
