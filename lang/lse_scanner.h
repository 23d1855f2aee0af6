// The landscape-event scanner: splits landscape event and cell-expression files into tokens.
//
// One LseScanner serves one parse: it owns the flex scanner with its stack of input buffers
// (one per open file, the current one on top), the comment state, the input history and the
// text of the current token. Token codes are those of the parser (lang/lse_parser.hpp).
// A read error or a failed buffer allocation ends the process with exit code 2 after writing
// the message to the standard error stream.
#pragma once

#include <cstdio>

#include "lang/token_value.h"

struct LseScanner {
  void* flex = nullptr;            // the flex scanner; null until lse_scanner_init
  LseTokenValue* value = nullptr;  // where lse_yylex writes the current token's value
  int line_end_pending = 0;        // a line end was swallowed by entering or chaining comments
  int depth = 0;                   // number of pushed input buffers

  // Input history, and the text before an error computed into the same area.
  char history[LSE_ERROR_TEXT_MAX + 1] = {};
  int history_last = -1;  // index of the last character, -1 when empty
  bool history_usable = false;

  char token[LSE_TOKEN_TEXT_MAX + 1] = {};  // text of the current token

  // Why the input ended early: the offset in its file of a NUL byte met (-1: none), or a stop
  // of the program asked for. Either way the scanner gives the end of input from then on.
  long long nul_offset = -1;
  bool stopped = false;

  // Set by the owner: alias lookup for names and the error routine for over-long tokens.
  void* owner = nullptr;
  bool (*is_alias)(void* owner, const char* name) = nullptr;
  void (*error)(void* owner, const char* message) = nullptr;
};

// Creates the flex scanner in its initial state with an empty history; no buffer yet.
int lse_scanner_init(LseScanner& scan);
// Frees the flex scanner and every buffer still pushed.
void lse_scanner_destroy(LseScanner& scan);

// Pushes a buffer for a newly opened file (it becomes current), or with a null file pops the
// current buffer, so that scanning resumes in the file below exactly where it stopped. Either
// way scanning goes on in the normal state (no comment open, no line end pending).
int lse_switch_file(LseScanner& scan, FILE* file);

// The next token code; sets *scan.value for integer, real, sign, name, alias-name, string and
// other-character tokens.
int lse_yylex(LseTokenValue* value, LseScanner* scan);

// Appends a block just read to the input history.
void lse_record_input(LseScanner& scan, int count, const char* chars);
// Computes the text before the current token into the history area.
void lse_error_context(LseScanner& scan);
const char* lse_error_context_text(const LseScanner& scan);
// Whether the input ended at a NUL byte or at a stop request.
inline bool lse_scan_ended(const LseScanner& scan) { return scan.nul_offset >= 0 || scan.stopped; }
// The text of the current token ("" before the first one).
inline const char* lse_token_text(const LseScanner& scan) { return scan.token; }
