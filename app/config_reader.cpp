// Reading the configuration file: the reader's messages and its input record.
#include "app/config_reader.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "app/config_parser.hpp"
#include "app/config_scanner.h"
#include "runtime/error_report.h"
#include "runtime/safe_file.h"

namespace {

void log_format(const char* format, const std::string& a, const std::string& b = {}) {
  // The first call only measures. Its result leaves out the terminating NUL, so the buffer gets
  // one character more, which the later resize drops again. A format with a single %s simply
  // ignores b.
  const int n = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str());
  if (n < 0) return;
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, a.c_str(), b.c_str());
  text.resize(static_cast<size_t>(n));
  log_text(text.c_str());
}

}  // namespace

void config_record_input(ConfigScanner& scan, const char* chars, int count) {
  if (count <= 0 || !scan.record_usable) return;
  // One piece of 100 characters or more switches the record off for the rest of the reading; the
  // test above then turns away every later piece.
  if (count >= CONFIG_RECORD_MAX) {
    scan.record_usable = false;
    scan.record.clear();
    return;
  }
  scan.record.append(chars, static_cast<size_t>(count));
  // Keep at most 100 characters, dropping whole lines from the front while that helps.
  while (scan.record.size() > static_cast<size_t>(CONFIG_RECORD_MAX)) {
    // A 90-character record whose first line takes 30 with its line end grows to 110 with a piece
    // of 20; dropping that line leaves 80. When there is no line end, or it is the last character,
    // dropping a line would not help or would empty the record, so the front is cut to leave
    // exactly 100.
    const size_t lf = scan.record.find('\n');
    if (lf == std::string::npos || lf + 1 >= scan.record.size()) {
      scan.record.erase(0, scan.record.size() - CONFIG_RECORD_MAX);
      break;
    }
    scan.record.erase(0, lf + 1);
  }
}

void config_yyerror(ConfigReader* reader, const char* message) {
  const std::string context = config_error_context(reader->scan);
  const std::string text = std::string(message ? message : "") + " in file: " + reader->file_name +
                           " at or near [" + context + "][" + reader->scan.token + "]";
  report_error(text.c_str(), nullptr);
  // The flag makes read_config_file fail even if the parser goes on and returns 0.
  reader->error = 1;
}

int read_config_file(const char* path, CMarboApp& app) {
  const std::string name = path ? path : "";
  std::FILE* file = open_regular_file(name);
  if (!file) {
    const std::string text = "Cannot open model definition file: " + name;
    report_error(text.c_str(), "ParseModel");
    log_format("Check that file: %s exists, and has read access.\n", name);
    return -1;
  }
  ConfigReader reader;
  reader.file_name = name;
  reader.error = 0;
  reader.app = &app;
  int result = -1;
  if (config_scanner_open(reader.scan, file) > 0) {
    const int parsed = config_yyparse(&reader);
    if (reader.error || parsed != 0) {
      // The token and the text before it come from the scanner state, so they are logged before
      // the scanner is closed.
      log_format("File %s contains an error at: [%s]\n", reader.file_name, reader.scan.token);
      log_format("Text before error was :\n[%s]\n", config_error_context(reader.scan));
    } else {
      result = 1;
    }
  } else {
    report_error("Cannot create the configuration-file scanner", nullptr);
  }
  // This also runs after a failed open, so closing must cope with a scanner that was not created.
  // The scanner goes before the file it reads from.
  config_scanner_close(reader.scan);
  std::fclose(file);
  return result;
}
