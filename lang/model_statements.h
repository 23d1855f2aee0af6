// Actions of the simulation-model statements of the model-file grammar: event files, view
// maps, spatial constants and variables with their bounds, periodic raster output, external
// string variables, macros, global variables and constants, output variables, legends and
// table files.
//
// Each routine returns 1, or -1 when the parse must stop (after reporting); errors that let the
// parse go on are reported through model_yyerror and answered with 1.
#pragma once

#include <cstdint>
#include <string>

class CGlobalVar;

struct ModelParser;
class CMarboModel;

// State of one parse kept by these statements; it lives in the ModelParser, so it starts
// afresh with every parse.
struct ModelSimState {
  bool view_output = false;  // view-map entries act on the output map
  bool view_counted = false;
  int view_declared = 0;
  bool bounds_counted = false;
  int bounds_declared = 0;
  bool constants_mode = false;
  // A legend being read: its element count, the index of the entry being read and its label.
  int legend_count = 0;
  int legend_index = -1;
  int legend_slots = 0;  // label slots that may hold a label
  std::string label;
  bool label_open = false;
  // A table or legend file read through the grammar: its pass (0 none; 1 columns, 2 rows,
  // 3 data), what the passes found and the variable made (owned until it is entered).
  int table_pass = 0;
  bool table_legend = false;
  bool table_reload = false;
  bool table_sequenced = false;
  int table_column = -1;
  int table_cols = 0;
  int64_t table_rows = 0;
  int line = 0;             // lines read in this pass
  int line_items = 0;       // items of the current line
  bool line_named = false;  // a name was read in the current line
  bool line_first_named = false;
  bool after_char = false;  // the last token was punctuation after a name
  bool header = false;      // the first line of the file is a header
  int first_counts[2] = {0, 0};
  int64_t file_bytes = 0;
  std::string last_name;  // the last name read in the table, for messages
  CGlobalVar* table_var = nullptr;

  ModelSimState() = default;
  ModelSimState(const ModelSimState&) = delete;
  ModelSimState& operator=(const ModelSimState&) = delete;
  ~ModelSimState();
};

CMarboModel* model_marbo(ModelParser* mp);
// Reports "Marbo Model elements found in non-Marbo model file" and answers false without the
// simulation permission.
bool model_sim_allowed(ModelParser* mp);

// Settings.
void model_sim_record_file(ModelParser* mp, const char* name);
void model_sim_time_units(ModelParser* mp, const char* minor, const char* major, double ratio,
                          const double* length);
void model_output_frequency(ModelParser* mp, double frequency);

// Landscape events: state 0 off, 1 on, 2 debug.
void model_events_header(ModelParser* mp);
void model_event_entry(ModelParser* mp, const char* path, int state);

// View maps (both modes) and spatial constants and variables.
void model_view_header(ModelParser* mp, bool output, bool counted, double declared);
void model_view_end(ModelParser* mp);
int model_view_entry(ModelParser* mp, const char* variable, const char* view, bool accumulate);
int model_view_tuple(ModelParser* mp, const char* variable, bool accumulate);
void model_spatial_header(ModelParser* mp, bool variables);
int model_spatial_constant(ModelParser* mp, const char* variable, const char* view, int form);
int model_spatial_constant_tuple(ModelParser* mp, const char* variable);
// form 1: name = view, 3: view of its own name. Bounds lo..hi; init may be null.
int model_spatial_variable(ModelParser* mp, const char* variable, const char* view, int lo, int hi,
                           const double* init, const char* input_view, bool accumulate, int form);
int model_spatial_variable_tuples(ModelParser* mp, const char* variable, bool two_tuples,
                                  bool accumulate);

// Output bounds and periodic output.
void model_bounds_header(ModelParser* mp, bool counted, double declared);
void model_bounds_end(ModelParser* mp);
int model_bounds_entry(ModelParser* mp, const char* view, int lo, int hi);
void model_freq_header(ModelParser* mp);
// global: the name of the frequency's global variable, or null for the value.
int model_freq_entry(ModelParser* mp, const char* view, double frequency, const char* global,
                     bool file_given, const char* path, int format, int compressed, bool relative);

// External string variables (value null: no default) and macros.
void model_external_header(ModelParser* mp);
int model_external_entry(ModelParser* mp, const char* name, const char* value);
void model_macros_header(ModelParser* mp);
int model_macro_entry(ModelParser* mp, const char* name, const char* path);

// Globals: 0 variables, 1 constants, 2 output variables, 3 legends.
void model_globals_header(ModelParser* mp, int mode);
void model_globals_end(ModelParser* mp);
// First form, values from the value list; declared is the name of an existing global (a
// constant or global name) or null.
int model_global_list(ModelParser* mp, const char* name, bool declared, bool accumulate,
                      int external);
int model_global_fill(ModelParser* mp, const char* name, int rows, int cols, bool matrix,
                      double value, bool accumulate, int external);
int model_global_output(ModelParser* mp, const char* name, const char* path);
// Legends.
void model_legend_begin(ModelParser* mp);
int model_legend_index(ModelParser* mp, double index);
int model_legend_label(ModelParser* mp, const char* piece, bool start);
int model_legend_constant_label(ModelParser* mp);
int model_legend_end(ModelParser* mp, const char* name);

// Tables read directly (binary 1: binary file), written, and read through the grammar.
int model_table_direct(ModelParser* mp, const char* name, const char* path, int column,
                       bool sequenced, bool binary, bool accumulate, int external);
int model_table_write(ModelParser* mp, const char* path, const char* name, bool sequenced,
                      bool binary);

// Tables and legend files read through the grammar, and the reload of a global variable.
int model_table_open(ModelParser* mp, const char* path, int column, bool sequenced, bool legend);
void model_table_value(ModelParser* mp, double value);
void model_table_name(ModelParser* mp, const char* text);
void model_table_char(ModelParser* mp, int c);
int model_table_line_end(ModelParser* mp);
int model_table_columns_done(ModelParser* mp);
int model_table_rows_done(ModelParser* mp);
int model_table_data_done(ModelParser* mp);
int model_table_finish(ModelParser* mp, const char* name, bool accumulate, int external);
int model_legend_file_done(ModelParser* mp, const char* name);
void model_reload_start(ModelParser* mp);
int model_reload_finish(ModelParser* mp);

// Statements of the pattern models (neutral, site-specific, fractal and value model files).
// A statement of the wrong model type reports its permission message and has no effect.
// Spatial models: START POINTS (0), OLD (1), COLOUR DISPLAY (2).
void model_spatial_setting(ModelParser* mp, int which, double value);
void model_use_contagion(ModelParser* mp, int flag);
// The value list into the contagion (or relative-probability) array, then emptied.
void model_contagion_list(ModelParser* mp);
void model_probability_list(ModelParser* mp);
// A single entry for type f.
void model_contagion_entry(ModelParser* mp, double f, double value);
void model_probability_entry(ModelParser* mp, double f, double value);
void model_exact_proportions(ModelParser* mp);
// Fractal models: DEGREE (0), RATIO (1), CONCAVITY THRESHOLD (2), CONCAVITY SLOPE (3),
// RANDOM TRIANGULATION (4).
void model_fractal_setting(ModelParser* mp, int which, double value);
// A block of height points; declared < 0 for a block without a count.
void model_height_points_begin(ModelParser* mp, double declared);
void model_height_point(ModelParser* mp, double row, double col, double height);
void model_height_points_end(ModelParser* mp);
// Value models: OPERATION (0), REGION LEFT (1), BOTTOM (2), RIGHT (3), TOP (4).
void model_value_setting(ModelParser* mp, int which, double value);
// CELL EXPRESSION FILE of site and value models. 1, or -1 when the name is too long.
int model_cell_expression_file(ModelParser* mp, const char* path);
