// The scanner of scenario scripts: token codes, the values it leaves for the grammar, the
// per-file input buffers and the text before an error.
//
// One scanner serves the whole program (scripts are read on the user-interface thread, one at
// a time). Its start state, the pending line end of the comment rules and the input record
// carry over from one file to the next and from one script to the next.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Token codes. Punctuation characters are returned as themselves (below 256); the grammar
// declares the codes below with the same numbers.
enum ScenarioToken : int {
  SC_END_OF_INPUT = 0,
  SC_INTEGER = 258,  // value: integer
  SC_REAL,           // value: real
  SC_SIGN,           // value: integer, +1 or -1
  SC_STRING,         // value: text, without the quotes
  SC_STRING_VAR,     // value: text between the dollar signs
  SC_GLOBAL_VAR,     // value: text between the hash signs
  SC_NAME,           // value: text
  SC_STRAY,          // value: text, the one character
  SC_EOL,
  SC_END_FILE,  // "@"
  // Operators.
  SC_LT,
  SC_LE,
  SC_GT,
  SC_GE,
  SC_SHL,
  SC_SHR,
  // Keywords; synonyms share a code.
  SC_MARBO,
  SC_SCENARIO,
  SC_INFORMATION,
  SC_MODEL,
  SC_ROWS,
  SC_COLS,
  SC_DIMENSIONS,
  SC_SHARE,
  SC_EXTERNAL,
  SC_SIMSTART,
  SC_SIMPRIORITY,
  SC_NORMAL_PRIORITY,
  SC_HIGH_PRIORITY,
  SC_LOW_PRIORITY,
  SC_VLOW_PRIORITY,
  SC_RESET_OUTPUT,
  SC_MINIMIZE,
  SC_ALL,
  SC_INITIAL_STATE,
  SC_STATIC,
  SC_TILE,
  SC_CLOSE,
  SC_SYSTEM,
  SC_MKDIR,
  SC_DRYRUN,
  SC_DEBUG,
  SC_SAVE,
  SC_GRASS,
  SC_COMPRESSED,
  SC_UNCOMPRESSED,
  SC_ASCII,
  SC_ARC,
  SC_GRID,
  SC_ERDAS8,
  SC_ERDAS16,
  SC_JPEG,
  SC_DISPLAY_RESOLUTION,
  SC_CWD,
  SC_FOR,
  SC_WHILE,
  SC_IF,
  SC_ELSE,
  SC_END,
  SC_SCHEDULE,
  SC_ALIGN,
  SC_RESIZE,
  SC_RESCALE,
  SC_RELINK,
  SC_LEGEND,
  SC_PAUSE,
  SC_SEQUENCED,
  SC_WAIT,
  SC_ROUND,
  SC_CEIL,
  SC_FLOOR,
  SC_UNIFORM,
  SC_AND,
  SC_OR,
  SC_NOT,
  SC_EQ,
  SC_NEQ,
  SC_TOKEN_LIMIT
};

// Longest token text kept: longer texts are kept whole (paths may be longer), this is only
// the bound of messages.
inline constexpr int SCENARIO_TEXT_MAX = 199;
// Size of the input record and of the error context.
inline constexpr int SCENARIO_RECORD_MAX = 100;
inline constexpr int SCENARIO_CONTEXT_MAX = 200;

// The value of the token last returned.
struct ScenarioTokenValue {
  int32_t integer = 0;
  double real = 0.0;
  std::string text;
};
extern ScenarioTokenValue scenario_token;

// The next token; its value is in scenario_token.
int scenario_yylex();

// An input buffer reading from file (which the caller keeps open and closes). Null when no
// memory could be had.
void* scenario_buffer_create(std::FILE* file);
// Makes buffer the one the scanner reads from.
void scenario_buffer_switch(void* buffer);
// Deletes a buffer (the current one too, after which a new one must be switched to).
void scenario_buffer_delete(void* buffer);

// Called by the reader with every piece of text it delivers; keeps the input record.
void scenario_record_input(int length, const char* text);
// The text near the token last returned, for syntax-error messages.
std::string scenario_error_context();

// Back to the state of a new program (for tests): normal text, no pending line end, the
// record empty and on.
void scenario_scanner_reset();

// The name of a token code, for tests and messages.
const char* scenario_token_name(int token);
