/*
 * Turns a script path into a run: the path is resolved and its folder entered, the text is parsed
 * into a fresh command list, and the list is validated and run after the script files are closed.
 * Open files form a stack in the shared scenario state, where runner.depth indexes the file being
 * read and is -1 when none is open. Opening and closing also switch the scanner's buffer, so the
 * two must stay in step.
 */
#include "scenario/scenario_runner.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "runtime/error_report.h"
#include "scenario/scenario_command_list.h"
#include "scenario/scenario_grammar.h"
#include "scenario/scenario_scanner.h"
#include "scenario/scenario_state.h"
#include "runtime/safe_file.h"

namespace {

// This file's group of the scenario record.
constexpr ScenarioState::Runner& runner = scenario_state.runner;

// A path of a script as the file system takes it: a backslash separates folders.
std::string native_path(const std::string& path) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

// The first %s takes a and later ones take b; other characters, a lone percent sign included, are
// copied. Inserted text is not scanned again, so a path containing %s stays intact.
std::string formatted(const char* format, const std::string& a,
                      const std::string& b = std::string()) {
  std::string text;
  int arg = 0;
  for (const char* f = format; *f; ++f) {
    if (f[0] == '%' && f[1] == 's') {
      text += arg++ == 0 ? a : b;
      ++f;
    } else {
      text += *f;
    }
  }
  return text;
}

// Restores the working folder when a run ends.
class WorkingFolder {
 public:
  // If the folder cannot be read, saved_ stays empty and the destructor leaves the working folder
  // alone.
  WorkingFolder() {
    std::error_code ec;
    saved_ = std::filesystem::current_path(ec);
  }
  ~WorkingFolder() {
    std::error_code ec;
    if (!saved_.empty()) std::filesystem::current_path(saved_, ec);
  }

 private:
  std::filesystem::path saved_;
};

}  // namespace

int scenario_include_depth() { return runner.depth; }

const char* scenario_current_file() {
  return runner.depth >= 0 ? runner.files[runner.depth].path.c_str() : "";
}

bool scenario_current_file_quotable() {
  return runner.depth <= 0 || runner.files[runner.depth].headed;
}

int scenario_open_file(const char* path) {
  const int level = runner.depth + 1;
  // With a limit of 3 the levels are 0 to 2, so an open at depth 2 is refused.
  if (level >= SCENARIO_MAX_OPEN_FILES) {
    report_error(formatted("Maximum embedded files exceeded while opening file: %s", path).c_str(),
                 "ParseModel");
    return -1;
  }
  std::FILE* f = open_regular_file(native_path(path));
  if (f == nullptr) {
    report_error(formatted("Cannot open definition file: %s", path).c_str(), "ParseModel");
    log_text(formatted("Check that file: %s exists, and has read access.\n", path).c_str());
    log_text("Embedded files MUST have absolute path names, or reside in working directory!\n");
    return -1;
  }
  void* buffer = scenario_buffer_create(f);
  if (buffer == nullptr) {
    std::fclose(f);
    report_error("Memory allocation error", nullptr);
    return -1;
  }
  // The stack changes only here, after the steps that can fail, so a failed open leaves the
  // including file current. The path is kept as the script wrote it, for messages.
  runner.files[level] = ScenarioOpenFile{
      f, path, buffer, file_begins_with_word(native_path(path), {"MARBO", "SCENARIO"})};
  runner.depth = level;
  scenario_buffer_switch(buffer);
  return 1;
}

int scenario_close_file() {
  if (runner.depth < 0) return 1;
  ScenarioOpenFile& top = runner.files[runner.depth];
  --runner.depth;
  // Reading moves back to the including file before the finished buffer is deleted, and the buffer
  // goes before the file it reads from.
  if (runner.depth >= 0) scenario_buffer_switch(runner.files[runner.depth].buffer);
  scenario_buffer_delete(top.buffer);
  std::fclose(top.file);
  top = ScenarioOpenFile{};
  return 1;
}

int parse_scenario(const std::string& path, ScenarioHost& host, int interactive) {
  // A script opened while another is parsed or running (a MODEL FILE naming a script) must
  // not replace the list in use.
  if (runner.depth != -1 || runner.running) {
    report_error(formatted("File %s contains an invalid sub-scenario: %s. Use SCENARIO command\n",
                           runner.depth >= 0 ? scenario_current_file() : "", path)
                     .c_str(),
                 nullptr);
    return -1;
  }
  CScenarioCommandList* list = host.ReplaceCurrentList();
  if (list == nullptr) {
    report_error("Error setting up scenario object", nullptr);
    return -1;
  }
  const int32_t rows = host.RowsOverride();
  const int32_t cols = host.ColsOverride();
  if (scenario_open_file(path.c_str()) != 1) return -1;

  list->RemoveAll();
  scenario_parse_begin(list);
  int result = scenario_parse_tokens();
  if (scenario_parse_state.error_flag || result != 1) {
    // Taken while the files are still open; the depth may already be -1 if the error came after
    // the top script was closed.
    const std::string context = scenario_error_context();
    if (!scenario_current_file_quotable())
      log_text(formatted("File %s contains an invalid command; it has no Marbo Scenario header, "
                         "so its text is not quoted\n",
                         scenario_current_file())
                   .c_str());
    else if (runner.depth >= 0)
      log_text(formatted("File %s contains an invalid command near text: %s\n",
                         scenario_current_file(), context)
                   .c_str());
    else
      log_text(
          formatted("Topmost file contains an invalid command near text: %s\n", context).c_str());
    result = -1;
  } else if (!scenario_parse_state.block_stack.empty() ||
             !scenario_parse_state.list_stack.empty()) {
    report_error("At least one incomplete loop/while/if statement in scenario", nullptr);
    result = -1;
  }
  while (runner.depth >= 0) scenario_close_file();
  scenario_parse_free_work();
  if (result == 1) {
    if (interactive == 0) {
      // Added before validation, so both are checked and run like the script's own commands.
      list->m_commands.push_back(std::make_unique<CScenarioCommand>(SC_CMD_CLOSE_ALL));
      list->m_commands.push_back(std::make_unique<CScenarioCommand>(SC_CMD_CLOSE));
    }
    if (list->Validate()) {
      // The include stack is empty by now, so this flag alone makes the guard at the top refuse a
      // script opened by a running command.
      runner.running = true;
      result = list->Run();
      runner.running = false;
    }
  }
  host.RowsOverride() = rows;
  host.ColsOverride() = cols;
  return result;
}

int run_scenario_file(const std::string& path, ScenarioHost& host, int, int interactive) {
  const std::string native = native_path(path);
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(native, ec)) {
    report_error("Error: cannot find scenario file", nullptr);
    return 0;
  }
  // Made absolute before the folder changes: "runs/a.txt" would otherwise be looked up inside
  // "runs" once that is the working folder.
  std::filesystem::path found = std::filesystem::absolute(native, ec);
  if (ec) found = native;
  WorkingFolder restore;
  const size_t cut = native.find_last_of('/');
  if (cut != std::string::npos) {
    // For "/a.txt" the cut is 0 and the substring would be empty, so the root is named outright.
    const std::string folder = cut == 0 ? std::string("/") : native.substr(0, cut);
    std::filesystem::current_path(folder, ec);
  }
  return parse_scenario(found.string(), host, interactive);
}
