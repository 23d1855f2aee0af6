#include "runtime/error_report.h"

#include "runtime/runtime_state.h"
#include "runtime/scheduler.h"
#include "runtime/state_change.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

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

// Queued boxes: the waiting texts, the one on screen, and who posts the showing.
thread_local int t_queue_depth = 0;
std::mutex g_queue_mutex;
std::deque<std::string> g_queued;
std::string g_queue_showing;
bool g_queue_open = false;
std::function<void()> g_queue_poster;

// Queues the text when a scope lives on this thread; false when the box is to be shown now.
bool queue_box(const char* text) {
  if (t_queue_depth == 0) return false;
  std::lock_guard<std::mutex> lock(g_queue_mutex);
  const std::string t = text ? text : "";
  if (g_queued.size() >= kReportQueueLimit) return true;  // in the log all the same
  if ((g_queue_open && g_queue_showing == t) ||
      std::find(g_queued.begin(), g_queued.end(), t) != g_queued.end())
    return true;
  g_queued.push_back(t);
  return true;
}

void post_queued() {
  std::function<void()> poster;
  {
    std::lock_guard<std::mutex> lock(g_queue_mutex);
    if (g_queued.empty()) return;
    poster = g_queue_poster;
  }
  if (poster) poster();
  else show_queued_reports();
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

// The innermost holder of this thread's reports, or null.
thread_local HeldErrorReports* t_held = nullptr;

// An error's box, queued while a handler runs, or its line where no boxes are shown.
void present_report(const char* text) {
  if (!boxes_shown()) echo_line(text);
  else if (!queue_box(text)) show_box(text, 0);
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
  if (t_held) t_held->texts_.emplace_back(text);
  else present_report(text);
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
  if (boxes_shown() && queue_box(text)) return 1;
  if (ok_cancel) return show_box(text, 1);
  show_box(text, 0);
  return 1;
}

int confirm_message(const char* text) {
  if (g_interactive == 0 || !boxes_shown()) echo_line(text ? text : "");
  if (g_interactive == 0) return 1;
  if (boxes_shown() && queue_box(text)) return 1;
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

ReportQueueScope::ReportQueueScope() { ++t_queue_depth; }

ReportQueueScope::~ReportQueueScope() {
  if (--t_queue_depth == 0) post_queued();
}

bool report_queue_active() { return t_queue_depth > 0; }

void set_queued_report_poster(std::function<void()> poster) {
  std::lock_guard<std::mutex> lock(g_queue_mutex);
  g_queue_poster = std::move(poster);
}

void show_queued_reports() {
  if (t_queue_depth > 0) {  // a handler is still running: after it
    std::function<void()> poster;
    {
      std::lock_guard<std::mutex> lock(g_queue_mutex);
      poster = g_queue_poster;
    }
    if (poster) poster();
    return;
  }
  for (;;) {
    std::string text;
    {
      std::lock_guard<std::mutex> lock(g_queue_mutex);
      if (g_queue_open || g_queued.empty()) return;  // the open box's loop goes on after it
      text = std::move(g_queued.front());
      g_queued.pop_front();
      g_queue_showing = text;
      g_queue_open = true;
    }
    show_box(text.c_str(), 0);
    std::lock_guard<std::mutex> lock(g_queue_mutex);
    g_queue_open = false;
    g_queue_showing.clear();
  }
}

size_t queued_report_count() {
  std::lock_guard<std::mutex> lock(g_queue_mutex);
  return g_queued.size();
}

HeldErrorReports::HeldErrorReports() : outer_(t_held) { t_held = this; }

HeldErrorReports::~HeldErrorReports() {
  show();
  t_held = outer_;
}

void HeldErrorReports::show() {
  std::vector<std::string> texts = take();
  // Shown as report_error would have shown them, outside this holder.
  HeldErrorReports* self = t_held;
  t_held = outer_;
  for (const std::string& text : texts) {
    if (t_held) t_held->texts_.push_back(text);
    else present_report(text.c_str());
  }
  t_held = self;
}

std::vector<std::string> HeldErrorReports::take() { return std::exchange(texts_, {}); }
