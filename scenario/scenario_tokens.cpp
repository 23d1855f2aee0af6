/*
 * Turns a parser token code into a printable name by indexing a table laid out in the order of the
 * codes.
 */
#include "scenario/scenario_scanner.h"

const char* scenario_token_name(int token) {
  static const char* const kNames[] = {
      "INTEGER", "REAL", "SIGN", "STRING", "STRING_VAR", "GLOBAL_VAR", "NAME", "STRAY", "EOL",
      "END_FILE", "<", "<=", ">", ">=", "<<", ">>", "MARBO", "SCENARIO", "INFORMATION", "MODEL",
      "ROWS", "COLS", "DIMENSIONS", "SHARE", "EXTERNAL", "SIMSTART", "SIMPRIORITY",
      "NORMAL PRIORITY", "HIGH PRIORITY", "LOW PRIORITY", "VLOW PRIORITY", "RESET OUTPUT",
      "MINIMIZE", "ALL", "INITIAL STATE", "STATIC", "TILE", "CLOSE", "SYSTEM", "MKDIR", "DRYRUN",
      "DEBUG", "SAVE", "GRASS", "COMPRESSED", "UNCOMPRESSED", "ASCII", "ARC", "GRID",
      "ERDSSSSSSSSS", "ERDASSSSSS", "JPEG", "DISPLAY RESOLUTION", "CWD", "FOR", "WHILE", "IF",
      "ELSE", "END", "SCHEDULE", "ALIGN", "RESIZE", "RESCALE", "RELINK", "LEGEND", "PAUSE",
      "SEQUENCED", "WAIT", "ROUND", "CEIL", "FLOOR", "UNIFORM", "AND", "OR", "NOT", "EQ", "NEQ"};
  // Compares counts only: two names in the wrong order still compile, so a new name must stand at
  // its code's place.
  static_assert(sizeof kNames / sizeof kNames[0] == SC_TOKEN_LIMIT - SC_INTEGER,
                "one name per token code");
  if (token == SC_END_OF_INPUT) return "end of input";
  // SC_INTEGER gives index 0, "INTEGER"; a code outside the range falls through to the generic
  // word.
  if (token >= SC_INTEGER && token < SC_TOKEN_LIMIT) return kNames[token - SC_INTEGER];
  return "character";
}
