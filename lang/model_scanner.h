// The model-file scanner: splits model files, generator model files and their table files
// into tokens for the model-file grammar.
//
// One ModelScanner serves one parse: it owns the flex scanner with its stack of input buffers
// (one per open file, the current one on top), the comment state, the keyword flag, the input
// history and the text of the current token. Token codes are those of the parser
// (lang/model_parser.hpp). A read error or a failed buffer allocation ends the process with
// exit code 2 after writing the message to the standard error stream.
#pragma once

#include <cstdio>

#include "lang/token_value.h"

struct ModelScanner {
  void* flex = nullptr;              // the flex scanner; null until model_scanner_init
  ModelTokenValue* value = nullptr;  // where model_yylex writes the current token's value
  int comment_count = 0;             // line ends swallowed in front of the current comment
  int depth = 0;                     // number of pushed input buffers
  // Keyword flag: while it is false every keyword spelling reads as a plain name.
  bool keywords = true;
  // Set by the parser after a folder separator of a file name: the next token, when it is a
  // word, is a plain name even where it spells a keyword or a number. Every token clears it.
  bool path_word = false;

  // Input history: the last short reads; off after a read of 100 characters or more.
  char history[MODEL_HISTORY_MAX + 1] = {};
  int history_length = 0;
  bool history_on = false;

  char token[MODEL_TOKEN_TEXT_MAX + 1] = {};  // text of the current token

  // Set by the owner: the class of a name (0 plain, 1 global constant, 2 other global
  // variable; null: every name is plain) and the routine for over-long tokens.
  void* owner = nullptr;
  int (*classify)(void* owner, const char* name) = nullptr;
  void (*error)(void* owner, const char* message) = nullptr;
};

// Creates the flex scanner in its initial state; no buffer yet. 1, or -1 out of memory.
int model_scanner_init(ModelScanner& scan);
// Frees the flex scanner and every buffer still pushed.
void model_scanner_destroy(ModelScanner& scan);

// Pushes a buffer for a newly opened file (it becomes current), or with a null file pops the
// current one, so that scanning resumes in the file below exactly where it stopped. Either
// way scanning goes on in the normal state: a comment never runs across a file boundary.
int model_switch_file(ModelScanner& scan, FILE* file);
// Replaces the current buffer by a fresh one over the same (rewound) file.
int model_restart_file(ModelScanner& scan, FILE* file);

// The next token code (0 at the end of input); sets *value for integer, real, sign, name,
// string and other-character tokens.
int model_yylex(ModelTokenValue* value, ModelScanner* scan);

// Appends a block just read to the input history (or switches the history off).
void model_record_input(ModelScanner& scan, int count, const char* chars);
// The text before the current token, at most MODEL_ERROR_TEXT_MAX characters: the history
// while it is on; otherwise, in the top file, the current token's text from its first blank
// or line feed, in an included file the current buffer up to the token. The first line is
// dropped when at least two characters remain after it.
void model_error_context(const ModelScanner& scan, bool included, char* out, int size);
// The text of the current token ("" before the first one).
inline const char* model_token_text(const ModelScanner& scan) { return scan.token; }
