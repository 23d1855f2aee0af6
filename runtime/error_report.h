// The one error reporter of the program, the log, and message boxes.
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

// Shows a modal box with the text; returns 1 for OK, 0 for Cancel. ok_cancel selects the
// buttons. Called from either thread; the sink must marshal to its own thread as needed.
using MessageBoxSink = std::function<int(const char* text, int ok_cancel)>;
void set_message_box_sink(MessageBoxSink sink);
