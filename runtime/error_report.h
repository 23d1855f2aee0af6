// The one error reporter of the program, the log, and message boxes.
//
// Every message written to the log starts on a line of its own: a message that did not end
// its line is ended by the next one (or when the log is handed over).
//
// Message boxes go through a sink that the application installs; without one (tests, batch
// runs, the toolkit not started) a box behaves as in batch mode: nothing is shown and the
// answer is OK. The sink decides how a box reaches the user-interface thread, so the
// simulation thread never touches widgets itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "runtime/non_copyable.h"

// 1 until start-up copies the application's interactive flag into it; 0 in batch mode.
extern std::atomic<int32_t> g_interactive;

int log_init(const char* program_name, FILE* log_file, FILE* error_file);
int log_text(const char* text);
int log_line(const char* text);
int report_error(const char* text, const char* module);
// report_error of a printf-style text (cut at 1,023 characters).
__attribute__((format(printf, 2, 3))) int report_errorf(const char* module, const char* format,
                                                         ...);
int show_message(const char* text);
void set_error_flag(int value);
int get_error_flag();
int message_box(const char* text, int ok_cancel, int set_error);
int confirm_message(const char* text);

// Batch echo: with a stream set, every reported error and every box that is not shown (batch
// mode, or no box sink installed) is also written to it as one line "marbo: TEXT", line ends
// inside the text turned into blanks. Null (the default) turns it off.
void log_set_echo_stream(FILE* stream);
// Writes one "marbo: TEXT" line to the echo stream when boxes are not shown; nothing else.
void echo_message(const char* text);
// The number of errors reported since the program started; unlike error_flag it is never
// cleared. A batch run that reported any exits with a failure status.
long report_error_count();

// Shows a modal box with the text; returns 1 for OK, 0 for Cancel. ok_cancel selects the
// buttons. Called from either thread; the sink must marshal to its own thread as needed.
using MessageBoxSink = std::function<int(const char* text, int ok_cancel)>;
void set_message_box_sink(MessageBoxSink sink);

// Reports raised inside event callbacks (socket handlers, timers, deferred work) are queued:
// while a ReportQueueScope lives on the calling thread, a box is not shown but queued (an
// OK-and-Cancel box answers OK, as in batch mode), and the error line is written at once. A
// text already waiting or on screen is not queued again, and at most kReportQueueLimit wait.
// When the outermost scope ends with boxes waiting, the installed poster is called (the
// desktop's reactor posts show_queued_reports to its event loop); without one they are shown
// there and then. show_queued_reports shows them one at a time, never while a scope lives on
// its thread (it asks the poster again) and never inside the box it has open.
inline constexpr size_t kReportQueueLimit = 64;
class ReportQueueScope : NonCopyable {
 public:
  ReportQueueScope();
  ~ReportQueueScope();
};
bool report_queue_active();
void set_queued_report_poster(std::function<void()> poster);
void show_queued_reports();
// Boxes waiting in the queue (the one on screen not counted).
size_t queued_report_count();

// While one lives, the errors reported on its thread are logged and counted as usual, but
// their boxes (or batch echo lines) wait in it: show() gives each the box it would have had,
// take() hands their texts over and shows none. The destructor shows what is still held.
// Holders on one thread nest; each holds what is reported while it is the innermost.
class HeldErrorReports : NonCopyable {
 public:
  HeldErrorReports();
  ~HeldErrorReports();
  void show();
  std::vector<std::string> take();

 private:
  HeldErrorReports* outer_;
  std::vector<std::string> texts_;
  friend int report_error(const char* text, const char* module);
};
