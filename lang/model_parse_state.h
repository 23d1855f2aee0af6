// The state of one model-file parse, and the routines the grammar actions call.
//
// One ModelParser lives for one parse (lang/model_driver.cpp creates it). Work buffers have
// fixed sizes; running out is reported by name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "lang/model_driver.h"
#include "lang/model_scanner.h"
#include "lang/model_statements.h"
#include "lang/parse_files.h"
#include "runtime/cell_types.h"

inline constexpr int MODEL_MAX_LIST = 100000;    // values of the value list
inline constexpr int MODEL_MAX_LABELS = 100000;  // slots of the label table
inline constexpr int MODEL_MAX_NAMES = 100000;   // names of the name list
inline constexpr int MODEL_NAME_SIZE = 81;       // a name-list entry, with its NUL
inline constexpr int MODEL_MESSAGE_SIZE = 920;
inline constexpr int MODEL_MAX_OPEN_FILES = PARSE_MAX_OPEN_FILES;
inline constexpr int MODEL_PATH_MAX = PARSE_PATH_MAX;  // characters of a file name

// What the model type admits.
struct ModelPermissions {
  bool neutral, site, fractal, value, simulation, reload, spatial, layer, cell_expression;
};

using ModelOpenFile = ParseOpenFile;

// Query kinds: ROWS(x), COLS(x) ...
enum ModelQuery : int {
  MODEL_Q_ROWS,
  MODEL_Q_COLS,
  MODEL_Q_SIZE,
  MODEL_Q_MIN,
  MODEL_Q_MAX,
  MODEL_Q_CELL_COLS,
  MODEL_Q_CELL_ROWS,  // also CELL HEIGHT and CELL SIZE
  MODEL_Q_TOP,
  MODEL_Q_BOTTOM,
  MODEL_Q_LEFT,
  MODEL_Q_RIGHT,
  MODEL_Q_NUM_ABOVE,
};

struct ModelParser {
  CLandscapeModel* model = nullptr;
  ModelFacets facets;
  CGlobalVar* reload_target = nullptr;
  ModelPermissions allow{};

  // Options of the call.
  bool report_errors = true;
  bool check_states = false;
  const StringVarMap* string_vars = nullptr;

  // Files: the base folder ends with a folder separator.
  char base_folder[MODEL_PATH_MAX + 1] = {};
  ModelOpenFile files[MODEL_MAX_OPEN_FILES] = {};
  int file_top = -1;  // index of the innermost open file, -1 when none

  bool error = false;  // set by every model_yyerror
  int stop_code = 1;   // what the parser returns when an action stops it (-1, or 0)
  bool stopped = false;
  char last_message[MODEL_MESSAGE_SIZE] = {};

  // Table settings and counters.
  bool sequenced = false;
  int column = -1;
  int binary = 0;
  int row_counter = 0;
  int bounds_counter = 0;

  // Work buffers (model_alloc_buffers / model_free_buffers).
  double* values = nullptr;
  int value_count = 0;
  char** labels = nullptr;  // MODEL_MAX_LABELS slots, null = empty
  char (*names)[MODEL_NAME_SIZE] = nullptr;
  int name_count = 0;
  char* message = nullptr;  // MODEL_MESSAGE_SIZE characters

  // The last constant or global name read, for messages.
  char last_global_name[MODEL_TOKEN_TEXT_MAX + 1] = {};
  // The last piece of the path being read was a name or a string.
  bool path_ends_in_word = false;

  ModelScanner scan;

  // State of the simulation-model statements.
  ModelSimState sim;

  // Pattern models: the count of the last contagion list, and the count a block of height
  // points declared (-1 for a block without one).
  int contagion_count = 0;
  int height_declared = -1;

  // The file has given the map's rows, its columns: their product is checked once both are
  // known (or at the end, against the side the file left as it was).
  bool rows_read = false;
  bool cols_read = false;
};

// Runs one parse over the open top file: clears the error flag, makes the buffers, resolves
// the facets and permissions of the type and runs the grammar. 1 or -1.
int parse_model_by_type(ModelParser* mp, int type, CLandscapeModel* model,
                        CGlobalVar* reload_target);

// Errors: reports in the parser's format and sets the error flag; model_errorf returns -1.
void model_yyerror(ModelParser* mp, ModelScanner* scan, const char* message);
__attribute__((format(printf, 2, 3))) int model_errorf(ModelParser* mp, const char* format, ...);
// Marks the parse as stopped by an action (the parser then returns the stop code).
void model_stop(ModelParser* mp);

// Work buffers: the message buffer is made with the parse; the value list, the label table
// and the name list on first use (null after reporting when out of memory), so that a parse
// that needs none of them costs no megabytes.
int model_alloc_buffers(ModelParser* mp);
void model_free_buffers(ModelParser* mp);
double* model_values(ModelParser* mp);
char** model_labels(ModelParser* mp);
char (*model_names(ModelParser* mp))[MODEL_NAME_SIZE];

// Files. model_open_file: 1, or -1 after reporting (a fourth file, or one that cannot be
// read). model_close_file closes the innermost file and resumes scanning in the one below.
int model_open_file(ModelParser* mp, const char* path);
int model_close_file(ModelParser* mp);
int model_rewind_file(ModelParser* mp, int skip_first_line);
// The file-name rule: absolute names (a leading slash or backslash, or a colon after the
// first character) as written, others after the base folder. 1, or -1 when too long.
int model_resolve_file_name(ModelParser* mp, const char* name, char* out, size_t size);

// 0 plain, 1 global constant, 2 other global variable (only while a simulation model is read).
int model_classify_identifier(ModelParser* mp, const char* name);

// Header and settings.
void model_header(ModelParser* mp, int type);
void model_set_name(ModelParser* mp, const char* name);
void model_set_rows(ModelParser* mp, double rows);
void model_set_cols(ModelParser* mp, double cols);
void model_set_size(ModelParser* mp, int rows, int cols);
// The map's rows x columns against the cells of one layer: "Map too large: ..." naming both
// (the sides become 0). Run once the file has given both sides, and after a parse that gave one.
void model_check_cells(ModelParser* mp);
// TYPE/NUMTYPES (0), MIN (1) and MAX (2) of a spatial model.
void model_set_type_range(ModelParser* mp, int which, double value);
void model_set_record_file(ModelParser* mp, const char* name);
void model_set_time_units(ModelParser* mp, const char* minor, const char* major, double ratio,
                          const double* length);

// Statements of every file.
int model_submodel(ModelParser* mp, const char* path);
// The end marker: closes the current file (1), or ends the parse when it was the top one (0).
int model_end_file(ModelParser* mp);
int model_invalid_token(ModelParser* mp, const char* text);
// The statement list ended: -1 (after the message) when a file is still open.
int model_end_of_statements(ModelParser* mp);
void model_reload_begin(ModelParser* mp);

// Values.
double model_arith(int op, double a, double b);  // '^', '*', '/', '%'
double model_numrows(const ModelParser* mp);
double model_numcols(const ModelParser* mp);
int model_global_term(ModelParser* mp, const char* name, double* out);
void model_string_variable(ModelParser* mp, const char* name, char* out);
void model_remember_global(ModelParser* mp, const char* name);
int model_query(ModelParser* mp, int kind, int threshold, const char* name, double* out);
// Paths: each piece records whether it is a word (a name or a string); a string has its
// $name$ variables expanded into out (stops the parse when it cannot be resolved).
void model_path_mark(ModelParser* mp, bool word);
void model_path_char(ModelParser* mp, char* out, char c);
int model_path_string(ModelParser* mp, const char* text, char* out);
int model_path_append(ModelParser* mp, char* path, const char* piece);
// The whole path has been read: -1 after "parse error" when it does not end in a word.
int model_path_done(ModelParser* mp);
// The value list and the name list of tuples: 1, or -1 after the overflow message.
int model_list_add(ModelParser* mp, double v);
void model_list_clear(ModelParser* mp);
int model_tuple_add(ModelParser* mp, const char* element);
void model_tuple_clear(ModelParser* mp);
// The derived name of element i of a variable's tuple: "$name$i".
std::string model_derived_name(const std::string& name, int i);
