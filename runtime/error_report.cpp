#include "runtime/error_report.h"

#include "runtime/runtime_state.h"
#include "runtime/scheduler.h"
#include "runtime/state_change.h"

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

std::atomic<int32_t> g_interactive{1};

namespace {

// This file's group of the runtime record.
constexpr RuntimeState::Errors& errs = runtime_state.errors;

// Built at start-up (not constant), so kept beside its code rather than in the record.
MessageBoxSink g_sink;

bool boxes_shown() {
  if (g_interactive == 0) return false;
  std::lock_guard<std::mutex> lock(errs.sink_mutex);
  return static_cast<bool>(g_sink);
}

// Starts the text on a line of its own and notes whether it ends its line. Holds the write
// mutex.
void begin_message(FILE* file, const char* text) {
  if (errs.open_line == file && text[0] != '\n') std::fputc('\n', file);
  errs.open_line = nullptr;
}
void end_message(FILE* file, const char* text) {
  const size_t n = std::strlen(text);
  if (n > 0) errs.open_line = text[n - 1] == '\n' ? nullptr : file;
}

void echo_line(const char* text) {
  if (!errs.echo) return;
  std::string line = "marbo: ";
  const size_t start = line.size();
  for (const char* p = text; *p; ++p) {
    const bool blank = *p == '\n' || *p == '\r' || *p == '\t' || *p == ' ';
    if (!blank) line += *p;
    else if (line.size() > start && line.back() != ' ') line += ' ';
  }
  while (line.size() > start && line.back() == ' ') line.pop_back();
  line += '\n';
  std::lock_guard<std::mutex> lock(errs.write_mutex);
  if (FILE* echo = errs.echo) {
    std::fputs(line.c_str(), echo);
    std::fflush(echo);
  }
}

int show_box(const char* text, int ok_cancel) {
  MessageBoxSink sink;
  {
    std::lock_guard<std::mutex> lock(errs.sink_mutex);
    sink = g_sink;
  }
  if (!sink) return 1;   // no user interface: as in batch mode
  sim_release_queues();  // the box may wait on the thread that schedules
  return sink(text ? text : "", ok_cancel) ? 1 : 0;
}

}  // namespace

int log_init(const char* program_name, FILE* log_file, FILE* error_file) {
  std::lock_guard<std::mutex> lock(errs.write_mutex);
  if (errs.open_line && errs.open_line != log_file && errs.open_line != error_file) {
    std::fputc('\n', errs.open_line);
    std::fflush(errs.open_line);
  }
  errs.open_line = nullptr;
  std::memset(errs.program_name, 0, sizeof errs.program_name);
  if (program_name) std::strncpy(errs.program_name, program_name, sizeof errs.program_name - 1);
  errs.log_file = log_file;
  errs.error_file = error_file;
  errs.error_flag = 0;
  return 1;
}

int log_text(const char* text) {
  std::lock_guard<std::mutex> lock(errs.write_mutex);
  if (errs.log_file && text && *text) {
    begin_message(errs.log_file, text);
    std::fputs(text, errs.log_file);
    std::fflush(errs.log_file);
    end_message(errs.log_file, text);
  }
  return 1;
}

int log_line(const char* text) {
  std::lock_guard<std::mutex> lock(errs.write_mutex);
  if (errs.log_file) {
    begin_message(errs.log_file, "");
    std::fprintf(errs.log_file, "%s %s\n", errs.program_name, text ? text : "");
    std::fflush(errs.log_file);
  }
  return 1;
}

int report_error(const char* text, const char* module) {
  if (!text) text = "";
  errs.error_flag = 1;
  // Wakes a script that waits for its simulation, once the message is written.
  struct Notify {
    ~Notify() { state_change_notify(); }
  } notify;
  ++errs.error_count;
  if (boxes_shown()) show_box(text, 0);
  else echo_line(text);
  std::lock_guard<std::mutex> lock(errs.write_mutex);
  if (!errs.error_file) return 1;
  begin_message(errs.error_file, "");
  if (module && *module)
    std::fprintf(errs.error_file, "%s Error : %s (in module %s)\n", errs.program_name, text, module);
  else std::fprintf(errs.error_file, "%s Error : %s\n", errs.program_name, text);
  std::fflush(errs.error_file);
  return 1;
}

int show_message(const char* text) { return message_box(text, 0, 0); }

void set_error_flag(int value) {
  errs.error_flag = value;
  if (value != 0) state_change_notify();
}

int get_error_flag() { return errs.error_flag; }

int message_box(const char* text, int ok_cancel, int set_error) {
  if (g_interactive == 0 || !boxes_shown()) echo_line(text ? text : "");
  if (g_interactive == 0) return 1;
  if (set_error) set_error_flag(1);
  if (ok_cancel) return show_box(text, 1);
  show_box(text, 0);
  return 1;
}

int confirm_message(const char* text) {
  if (g_interactive == 0 || !boxes_shown()) echo_line(text ? text : "");
  if (g_interactive == 0) return 1;
  return show_box(text, 1);
}

void log_set_echo_stream(FILE* stream) {
  std::lock_guard<std::mutex> lock(errs.write_mutex);
  errs.echo = stream;
}

void echo_message(const char* text) {
  if (!boxes_shown()) echo_line(text ? text : "");
}

long report_error_count() { return errs.error_count; }

void set_message_box_sink(MessageBoxSink sink) {
  std::lock_guard<std::mutex> lock(errs.sink_mutex);
  g_sink = std::move(sink);
}

int report_errorf(const char* module, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return report_error(text, module);
}
