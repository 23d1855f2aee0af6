// Scanner state of the configuration-file reader, shared by the flex scanner, the bison
// grammar and the reader. Token codes are those of the parser (app/config_parser.hpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class CMarboApp;

// Size of the input record and of the text before an error (without the NUL).
inline constexpr int CONFIG_RECORD_MAX = 100;
inline constexpr int CONFIG_CONTEXT_MAX = 200;
// Longest token text kept for messages (without the NUL).
inline constexpr int CONFIG_TOKEN_MAX = 200;

struct ConfigScanner {
  void* flex = nullptr;      // the flex scanner
  int line_end_pending = 0;  // a line end was swallowed by entering or chaining comments
  int64_t integer = 0;       // value of the last integer or sign token

  // The last at most 100 characters read, usable while every piece read was shorter.
  std::string record;
  bool record_usable = true;

  std::string token;  // text of the current token
};

// Everything one reading needs: the scanner, the file name for messages, the error flag and
// the application object that the statements set.
struct ConfigReader {
  ConfigScanner scan;
  std::string file_name;
  int error = 0;
  CMarboApp* app = nullptr;
};

// Creates the flex scanner reading from file, in its initial state. Returns 1, or -1 when
// the scanner cannot be created.
int config_scanner_open(ConfigScanner& scan, std::FILE* file);
// Frees the flex scanner and its buffer.
void config_scanner_close(ConfigScanner& scan);

// The next token code of the parser.
int config_yylex(ConfigScanner* scan);
// Reports a syntax error: "%s in file: %s at or near [%s][%s]"; sets the error flag.
void config_yyerror(ConfigReader* reader, const char* message);
// The text before the current token, for messages.
std::string config_error_context(const ConfigScanner& scan);
// Appends a piece of input just read to the input record.
void config_record_input(ConfigScanner& scan, const char* chars, int count);
