#include "runtime/error_report.h"

#include "runtime/scheduler.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

std::atomic<int32_t> g_interactive{1};

namespace {

char g_program_name[40] = "";
FILE* g_log_file = nullptr;
FILE* g_error_file = nullptr;
std::atomic<int> g_error_flag{0};

std::mutex g_sink_mutex;
MessageBoxSink g_sink;

int show_box(const char* text, int ok_cancel) {
  MessageBoxSink sink;
  {
    std::lock_guard<std::mutex> lock(g_sink_mutex);
    sink = g_sink;
  }
  if (!sink) return 1;   // no user interface: as in batch mode
  sim_release_queues();  // the box may wait on the thread that schedules
  return sink(text ? text : "", ok_cancel) ? 1 : 0;
}

}  // namespace

int log_init(const char* program_name, FILE* log_file, FILE* error_file) {
  std::memset(g_program_name, 0, sizeof g_program_name);
  if (program_name) std::strncpy(g_program_name, program_name, sizeof g_program_name - 1);
  g_log_file = log_file;
  g_error_file = error_file;
  g_error_flag = 0;
  return 1;
}

int log_text(const char* text) {
  if (g_log_file && text) {
    std::fputs(text, g_log_file);
    std::fflush(g_log_file);
  }
  return 1;
}

int log_line(const char* text) {
  if (g_log_file) {
    std::fprintf(g_log_file, "%s %s\n", g_program_name, text ? text : "");
    std::fflush(g_log_file);
  }
  return 1;
}

int report_error(const char* text, const char* module) {
  if (!text) text = "";
  g_error_flag = 1;
  message_box(text, 0, 0);
  if (!g_error_file) return 1;
  if (module && *module)
    std::fprintf(g_error_file, "%s Error : %s (in module %s)\n", g_program_name, text, module);
  else std::fprintf(g_error_file, "%s Error : %s\n", g_program_name, text);
  std::fflush(g_error_file);
  return 1;
}

int show_message(const char* text) { return message_box(text, 0, 0); }

void set_error_flag(int value) { g_error_flag = value; }

int get_error_flag() { return g_error_flag; }

int message_box(const char* text, int ok_cancel, int set_error) {
  if (g_interactive == 0) return 1;
  if (set_error) g_error_flag = 1;
  if (ok_cancel) return show_box(text, 1);
  show_box(text, 0);
  return 1;
}

int confirm_message(const char* text) {
  if (g_interactive == 0) return 1;
  return show_box(text, 1);
}

void set_message_box_sink(MessageBoxSink sink) {
  std::lock_guard<std::mutex> lock(g_sink_mutex);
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
