// Tables and legend files read through the model-file grammar, in three passes over the file
// (columns from the first two lines, rows from the whole file, then the data), and the reload
// of an existing global variable from such a table.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "engine/marbo_model.h"
#include "lang/model_parse_state.h"
#include "lang/model_statements.h"
#include "raster/global_var.h"
#include "runtime/cell_types.h"

namespace {

// A table may claim more elements than its file could hold values, up to this many.
constexpr int64_t kSparseElements = int64_t{1} << 20;

// Each pass reads the same file from its start: the first settles table_cols, the second
// table_rows, so that the variable can be allocated at its full size before the third fills it. A
// legend file goes from the column pass straight to the data pass. The token handlers below look
// at the pass to tell whether a token is only counted or also stored.
enum TablePass { PASS_NONE = 0, PASS_COLUMNS = 1, PASS_ROWS = 2, PASS_DATA = 3 };

// Leaves last_name alone, so an error on a later line can still name the last word read. The label
// goes, which is why a row has to be stored before this runs.
void new_line(ModelSimState& t) {
  t.line_items = 0;
  t.line_named = false;
  t.line_first_named = false;
  t.after_char = false;
  t.label.clear();
}

// The line number returns to 0 so that header_line finds the heading again in the new pass;
// t.header itself must survive, as only the column pass works it out.
void begin_pass(ModelParser* mp, int pass) {
  ModelSimState& t = mp->sim;
  t.table_pass = pass;
  t.line = 0;
  new_line(t);
  model_list_clear(mp);
  mp->row_counter = 0;
}

bool header_line(const ModelSimState& t) { return t.line == 0 && t.header; }

// Stores the collected row of the data pass.
int store_row(ModelParser* mp) {
  ModelSimState& t = mp->sim;
  const int k = mp->value_count;
  // An unsequenced row carries its index in values[0], so its cells start at 1 and a table of 3
  // columns needs 4 values on the line.
  const int s = t.table_sequenced ? 0 : 1;
  const int cols = t.table_cols;
  const bool named = !t.last_name.empty();
  const char* last = t.last_name.c_str();
  // Without a single number there is no index, and values[0] must not be read.
  if (!t.table_sequenced && k < 1) {
    return named ? model_errorf(mp,
                                "Table row: %d (sequenced) has invalid row index (likely due to "
                                "an undefined constant; %s)",
                                mp->row_counter, last)
                 : model_errorf(mp,
                                "Table row: %d (sequenced) has invalid row index (likely due to "
                                "an undefined constant)",
                                mp->row_counter);
  }
  // Only a shortage is refused; values beyond the table's columns are ignored.
  if (k - s < cols) {
    if (!t.table_sequenced) {
      const int index = saturate_to_int32(mp->values[0]);
      return named ? model_errorf(mp,
                                  "Table row: %d has too few columns: %d but the table has %d "
                                  "columns (likely due to an undefined constant; %s)",
                                  index, k - 1, cols, last)
                   : model_errorf(mp,
                                  "Table row: %d has too few columns: %d but the table has %d "
                                  "columns (likely due to an undefined constant)",
                                  index, k - 1, cols);
    }
    return named ? model_errorf(mp,
                                "Table row: %d (sequenced) has too few columns: %d but the table "
                                "has %d columns (likely due to an undefined constant; %s) ",
                                mp->row_counter, k, cols, last)
                 : model_errorf(mp,
                                "Table row: %d (sequenced) has too few columns: %d but the table "
                                "has %d columns (likely due to an undefined constant) ",
                                mp->row_counter, k, cols);
  }
  const int64_t rows = t.table_rows;
  const double first = mp->values[0];
  // The index is clamped before the cast because converting NaN or a huge double to an integer is
  // undefined. NaN becomes -1 and is refused below; 2.9 gives row 2, and -0.5 truncates to row 0,
  // just as the row pass counted it.
  const int64_t row = t.table_sequenced ? mp->row_counter
                      : std::isnan(first)
                          ? -1
                          : static_cast<int64_t>(std::trunc(std::clamp(first, -1.0, 4e9)));
  ++mp->row_counter;
  if (row < 0 || row >= rows)
    return model_errorf(mp, "Invalid Class in input file row: %d with num rows: %d",
                        static_cast<int>(std::clamp<int64_t>(row, INT32_MIN, INT32_MAX)),
                        static_cast<int>(rows));
  CGlobalVar* g = t.table_var;
  // Fits an int because model_table_rows_done limited rows times columns to INT32_MAX. Row 2 of a
  // 3-column table fills elements 6 to 8.
  const int at = static_cast<int>(row) * cols;
  // With one chosen column the table has a single column, so at equals the row. Column 2 of an
  // unsequenced file is values[3]; a line that ends before it stores 0 instead of failing.
  if (t.table_column >= 0) {
    const double v = t.table_column + s < k ? mp->values[t.table_column + s] : 0.0;
    g->SetValue(at, v);
    g->SetInitialValue(at, v);
  } else {
    for (int c = 0; c < cols; ++c) {
      g->SetValue(at + c, mp->values[c + s]);
      g->SetInitialValue(at + c, mp->values[c + s]);
    }
  }
  // The variable's legend has one entry per row.
  if (!t.label.empty()) g->SetLegendEntry(static_cast<int>(row), t.label.c_str());
  return 1;
}

// A legend file's line: index and label.
int store_legend_line(ModelParser* mp) {
  ModelSimState& t = mp->sim;
  if (mp->value_count < 1 || t.label.empty()) return model_errorf(mp, "parse error");
  // A copy, so that the text handed on does not depend on what model_legend_index leaves in
  // t.label.
  const std::string label = t.label;
  if (model_legend_index(mp, mp->values[0]) < 0) return -1;
  // Counts the accepted entries; model_legend_file_done refuses a file that ends with none.
  ++t.table_rows;
  return model_legend_label(mp, label.c_str(), true);
}

}  // namespace

// Frees a table that was allocated but never taken over by model_table_finish or
// model_reload_finish, for example after a parse error in the data pass.
ModelSimState::~ModelSimState() { delete table_var; }

// Opens the sub-file and resets what an earlier table left behind, then starts the column pass.
// Returns -1 if the name cannot be resolved; the scanner's keywords stay off until
// model_table_data_done.
int model_table_open(ModelParser* mp, const char* path, int column, bool sequenced, bool legend) {
  ModelSimState& t = mp->sim;
  char resolved[MODEL_PATH_MAX + 1];
  if (model_resolve_file_name(mp, path, resolved, sizeof resolved) < 0) return -1;
  if (model_open_file(mp, resolved) < 0)
    return model_errorf(mp, "Could not open sub-file: %s", resolved);
  struct stat st;
  // A size of 0 after a failed fstat leaves kSparseElements as the only allowance in
  // model_table_rows_done.
  t.file_bytes = fstat(fileno(mp->files[mp->file_top].file), &st) == 0 ? st.st_size : 0;
  mp->scan.keywords = false;
  // -1 stands for the whole table. Anything lower is reported and then read as -1, so parsing goes
  // on.
  if (column < -1) {
    model_yyerror(mp, &mp->scan, "Columns must be indexed starting at 0");
    column = -1;
  }
  t.table_column = column;
  t.table_sequenced = sequenced;
  t.table_legend = legend;
  t.table_reload = false;
  t.header = false;
  t.table_cols = 0;
  t.table_rows = 0;
  t.first_counts[0] = t.first_counts[1] = 0;
  t.last_name.clear();
  delete t.table_var;
  t.table_var = nullptr;
  if (legend) model_legend_begin(mp);
  begin_pass(mp, PASS_COLUMNS);
  return 1;
}

void model_table_value(ModelParser* mp, double value) {
  ModelSimState& t = mp->sim;
  t.after_char = false;
  ++t.line_items;
  // Only the first item of a line can be a row index. Index 7 raises the count to at least 8 rows,
  // whatever the order of the lines.
  if (t.table_pass == PASS_ROWS && t.line_items == 1 && !header_line(t) && !t.table_sequenced) {
    // A negative index (-inf too) leaves the rows as they are: the data pass refuses its row.
    const double index = std::trunc(value);
    // Written as a negation so that NaN lands here along with the huge values.
    if (!(index < 4e9)) t.table_rows = INT64_MAX / 2;  // refused once the pass ends
    else if (index >= 0)
      t.table_rows = std::max<int64_t>(t.table_rows, static_cast<int64_t>(index) + 1);
  }
  // Numbers behind a name on the same line are not stored, though they still count as items.
  if (t.table_pass == PASS_DATA && !header_line(t) && !t.line_named) model_list_add(mp, value);
}

void model_table_name(ModelParser* mp, const char* text) {
  ModelSimState& t = mp->sim;
  // A name right after the punctuation of a name continues it (Old/Growth).
  const bool continued = t.after_char;
  // Cleared by each name or number, so only punctuation directly before a name joins the two.
  t.after_char = false;
  // A continued name adds no item, which keeps Old/Growth from counting as two columns. A name as
  // the first item of a line is what marks a heading.
  if (!continued && ++t.line_items == 1) t.line_first_named = true;
  if (t.table_pass == PASS_DATA && !header_line(t)) {
    if (t.table_legend) {
      t.label += text;  // a legend label joins its pieces
    } else if (!t.line_named) {
      // Outside legend files the first name on the line is the row's label and later ones do not
      // replace it.
      t.label = text;
    }
    t.last_name = text;
  }
  t.line_named = true;
}

void model_table_char(ModelParser* mp, int c) {
  ModelSimState& t = mp->sim;
  t.after_char = true;
  // Punctuation ahead of the first name is left out of a legend label; within it the character is
  // kept, so Old/Growth arrives whole.
  if (t.table_pass == PASS_DATA && t.table_legend && t.line_named) t.label += static_cast<char>(c);
}

int model_table_line_end(ModelParser* mp) {
  ModelSimState& t = mp->sim;
  int result = 1;
  switch (t.table_pass) {
    case PASS_COLUMNS:
      if (t.line == 0) t.header = t.line_first_named;
      // A name on the second line is taken as the row's label and not counted: "0 5 7 Forest" has
      // 4 items and counts 3. The first line keeps its full count, as its names may be headings.
      if (t.line < 2) t.first_counts[t.line] = t.line_items - (t.line == 1 && t.line_named ? 1 : 0);
      break;
    case PASS_ROWS:
      // Sequenced rows have no index, so each line with an item counts as one row.
      if (t.table_sequenced && !header_line(t) && t.line_items > 0) ++t.table_rows;
      break;
    case PASS_DATA:
      if (!header_line(t)) result = t.table_legend ? store_legend_line(mp) : store_row(mp);
      // The list has to be emptied after every line, or the next row would start with this one's
      // values.
      model_list_clear(mp);
      break;
    default: break;
  }
  ++t.line;
  new_line(t);
  return result;
}

int model_table_columns_done(ModelParser* mp) {
  ModelSimState& t = mp->sim;
  // The smaller count drops a label on the first line: 4 items there against 3 on the second give
  // 3. Fewer than two lines give 0.
  const int counts = t.line >= 2 ? std::min(t.first_counts[0], t.first_counts[1]) : 0;
  if (t.table_legend) {
    // The one number is the index: "1 Forest" on both lines counts 2 and 1, so the minimum is 1.
    if (counts != 1) return model_errorf(mp, "Legend table must have one column of numbers");
    t.table_rows = 0;
    model_rewind_file(mp, 0);
    begin_pass(mp, PASS_DATA);
    return 1;
  }
  // The index column is not a data column: a count of 3 leaves 2 columns, or 3 when sequenced.
  t.table_cols = t.table_column >= 0 ? 1 : counts - (t.table_sequenced ? 0 : 1);
  model_rewind_file(mp, 0);
  begin_pass(mp, PASS_ROWS);
  return 1;
}

int model_table_rows_done(ModelParser* mp) {
  ModelSimState& t = mp->sim;
  if (t.table_cols < 1 || t.table_rows < 1)
    return model_errorf(mp, "Problem: could not parse input file.");
  // Both counts below 2^31 before they are multiplied.
  const int64_t elements = t.table_rows > INT32_MAX ? INT64_MAX : t.table_rows * t.table_cols;
  // A value takes at least a digit and a separator, hence half the file size. A short file whose
  // highest index is 2000000 claims 2000001 rows, above the 1048576 allowed, and is refused before
  // anything is allocated.
  if (elements > INT32_MAX || elements > std::max(t.file_bytes / 2, kSparseElements))
    return model_errorf(mp, "Table file claims more values than it holds: %s (%lld, %d)",
                        mp->files[mp->file_top].name, static_cast<long long>(t.table_rows),
                        t.table_cols);
  const GlobalVarKind kind = mp->sim.constants_mode ? GLOBAL_VAR_CONSTANT : GLOBAL_VAR_GLOBAL;
  t.table_var = new (std::nothrow) CGlobalVar(static_cast<int>(elements), kind, 0, t.table_cols, 0);
  // The object may exist without its array, so both are checked.
  if (!t.table_var || !t.table_var->GetValueArray()) {
    delete t.table_var;
    t.table_var = nullptr;
    return model_errorf(mp, "Memory allocation failed for Global Variable. You need more memory.");
  }
  model_rewind_file(mp, 0);
  begin_pass(mp, PASS_DATA);
  return 1;
}

int model_table_data_done(ModelParser* mp) {
  ModelSimState& t = mp->sim;
  t.table_pass = PASS_NONE;
  t.label.clear();
  mp->row_counter = 0;
  mp->scan.keywords = true;
  model_close_file(mp);
  return 1;
}

// Takes the table out of the parser state; from here it ends up either in the globals map or
// deleted. Returns 1 without doing anything when no table was read.
int model_table_finish(ModelParser* mp, const char* name, bool accumulate, int external) {
  ModelSimState& t = mp->sim;
  CGlobalVar* g = t.table_var;
  t.table_var = nullptr;
  if (!g) return 1;
  if (t.constants_mode) {
    // The constant is still stored; only the accumulator request is dropped.
    if (accumulate)
      model_yyerror(mp, &mp->scan, "Can only specify accumulators for global variables");
  } else {
    g->SetKind(accumulate ? GLOBAL_VAR_ACCUMULATOR : GLOBAL_VAR_GLOBAL);
    g->SetExternal(static_cast<int16_t>(external));
  }
  GlobalVarMap* map = mp->facets.globals;
  // A second definition of a name is thrown away and the first stays in the map.
  if (!*name || !map || !mp->allow.simulation || map->count(name)) {
    delete g;
    if (!*name)
      return model_errorf(mp, "Invalid specification for global variable/constant: %s", name);
    if (map && map->count(name))
      return model_errorf(mp, "Multiple specifications for global variable/constant: %s", name);
    model_sim_allowed(mp);
    return 1;
  }
  (*map)[name] = g;
  return 1;
}

int model_legend_file_done(ModelParser* mp, const char* name) {
  if (mp->sim.table_rows < 1)
    return model_errorf(mp, "Problem: could not parse legend file: Less than one row.");
  return model_legend_end(mp, name);
}

// Starts the same passes on the file already at the top of the stack, with all columns read and
// the row order taken from mp->sequenced.
void model_reload_start(ModelParser* mp) {
  ModelSimState& t = mp->sim;
  mp->scan.keywords = false;
  t.table_column = -1;
  t.table_sequenced = mp->sequenced;
  t.table_legend = false;
  t.table_reload = true;
  t.header = false;
  struct stat st;
  t.file_bytes =
      mp->file_top >= 0 && fstat(fileno(mp->files[mp->file_top].file), &st) == 0 ? st.st_size : 0;
  begin_pass(mp, PASS_COLUMNS);
}

int model_reload_finish(ModelParser* mp) {
  ModelSimState& t = mp->sim;
  // Owns the table from here, so every return below frees it.
  std::unique_ptr<CGlobalVar> table(t.table_var);
  t.table_var = nullptr;
  CGlobalVar* target = mp->reload_target;
  if (!table || !target) return 1;
  const int cols = table->GetRowLength();
  // cols is at least 1, as model_table_rows_done refuses a table without columns.
  const int rows = table->GetDepth() / cols;
  const int target_cols = target->GetRowLength() > 0 ? target->GetRowLength() : 1;
  const int target_rows = target->GetDepth() / target_cols;
  // A smaller table is accepted; target cells outside it keep their values.
  if (cols > target_cols)
    return model_errorf(mp,
                        "Cannot increase number of columns when reloading a global "
                        "variable/constant: %d > %d",
                        cols, target_cols);
  if (rows > target_rows)
    return model_errorf(mp,
                        "Cannot increase number of rows when reloading a global "
                        "variable/constant: %d > %d",
                        rows, target_rows);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      // The two variables have different row lengths, so each index uses its own: row 1, column 1
      // of a 2-column table is element 3, and lands in element 5 of a 4-column target.
      const double v = table->GetValue(r * cols + c);
      target->SetValue(r * target_cols + c, v);
      target->SetInitialValue(r * target_cols + c, v);
    }
  }
  return 1;
}
