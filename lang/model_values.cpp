// Actions of the model-file grammar: the header, the settings, the statements every file
// shares and the value language (expressions, names, paths, queries, lists and tuples).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "lang/model_parse_state.h"
#include "raster/global_var.h"
#include "raster/raster_doc.h"
#include "runtime/cell_types.h"
#include "runtime/input_limits.h"

namespace {

// Indexed by the model type, so the order must follow the numbering of the MODEL_TYPE_ constants
// that header_admitted switches on. The record-file and time-unit actions reuse the simulation
// entry.
const char* const kHeaderMessages[] = {
    "",
    "Neutral Model keywords found in non-neutral model file",
    "Site Model keywords found in non-site model file",
    "Fractal Model keywords found in non-fractal model file",
    "Value Model keywords found in non-value model file",
    "Marbo Model keywords found in non-Marbo model file",
};

bool header_admitted(const ModelPermissions& a, int type) {
  switch (type) {
    case MODEL_TYPE_NEUTRAL: return a.neutral;
    case MODEL_TYPE_SITE: return a.site;
    case MODEL_TYPE_FRACTAL: return a.fractal;
    case MODEL_TYPE_VALUE: return a.value;
    case MODEL_TYPE_SIMULATION: return a.simulation;
    default: return false;
  }
}

// Returns a pointer into the map's own string, or null when the map or the name is absent. The
// pointer holds only while that map entry is left unchanged.
const char* lookup_view(const ViewMap* map, const std::string& name) {
  if (!map) return nullptr;
  auto it = map->find(name);
  return it == map->end() ? nullptr : it->second.c_str();
}

// The document mapped to a variable: by the input view map, then the output view map.
CRasterDoc* mapped_document(const ModelParser* mp, const std::string& name, bool* mapped) {
  const char* view =
      lookup_view(mp->facets.layer ? &mp->facets.layer->m_inputViewMap : nullptr, name);
  // An empty view name counts as no entry, so an input mapping without a view still falls through
  // to the output map.
  if (!view || !*view) view = lookup_view(mp->facets.output_views, name);
  if (!view || !*view) return nullptr;
  // Set once a view name is found, even if no document has that name. It is not cleared here, so
  // the caller must start it at false.
  if (mapped) *mapped = true;
  return find_document_by_name(view);
}

// Cells of the layer, over the model's rows and columns, whose first value exceeds n. Cells
// outside the layer read as 0; they are counted, not visited.
double count_above(const ModelParser* mp, const CSRaster& layer, int n) {
  const int64_t rows = mp->model && mp->model->m_nRows > 0 ? mp->model->m_nRows : 0;
  const int64_t cols = mp->model && mp->model->m_nCols > 0 ? mp->model->m_nCols : 0;
  // The visit is limited to the overlap of model and layer, so GetCell is not asked for a cell
  // outside the layer.
  const int64_t in_rows = std::min<int64_t>(rows, layer.GetRows());
  const int64_t in_cols = std::min<int64_t>(cols, layer.GetCols());
  double count = 0;
  for (int64_t r = 0; r < in_rows; ++r)
    for (int64_t c = 0; c < in_cols; ++c)
      if (layer.GetCell(static_cast<int>(r), static_cast<int>(c), 0) > n) ++count;
  // A cell outside the layer reads as 0 and so exceeds n only when n is negative. For a 10 x 10
  // model over an 8 x 10 layer and n = -1, this adds 100 - 80 = 20.
  if (0 > n) count += static_cast<double>(rows * cols - in_rows * in_cols);
  return count;
}

// Rows and columns come from the model; the bounds, cell sizes and value limits come from the
// layer itself. The size is 1 because one layer is asked; model_query replaces it for a
// multi-layer variable.
double layer_query(const ModelParser* mp, int kind, int n, const CSRaster& layer) {
  switch (kind) {
    case MODEL_Q_ROWS: return model_numrows(mp);
    case MODEL_Q_COLS: return model_numcols(mp);
    case MODEL_Q_SIZE: return 1;
    case MODEL_Q_MIN: return layer.GetMin();
    case MODEL_Q_MAX: return layer.GetMax();
    case MODEL_Q_CELL_COLS: return layer.GetEWResolution();
    case MODEL_Q_CELL_ROWS: return layer.GetNSResolution();
    case MODEL_Q_TOP: return layer.GetNorth();
    case MODEL_Q_BOTTOM: return layer.GetSouth();
    case MODEL_Q_LEFT: return layer.GetWest();
    case MODEL_Q_RIGHT: return layer.GetEast();
    case MODEL_Q_NUM_ABOVE: return count_above(mp, layer, n);
    default: return 0;
  }
}

// Answers from the variable's flat array: a depth of 24 with a row length of 4 gives 6 rows, 4
// columns and size 24. Map bounds and cell sizes have no answer here, so those kinds are reported
// and give -1.
int global_query(ModelParser* mp, int kind, int n, const char* name, const CGlobalVar& g,
                 double* out) {
  if (g.GetKind() == GLOBAL_VAR_OUTPUT) {
    model_errorf(mp, "Cannot access global output variable as a constant: %s", name);
    return -1;
  }
  const int depth = g.GetDepth();
  const int row = g.GetRowLength() > 0 ? g.GetRowLength() : 1;
  const double* v = g.GetValueArray();
  switch (kind) {
    case MODEL_Q_ROWS: *out = depth / row; return 1;
    case MODEL_Q_COLS: *out = row; return 1;
    case MODEL_Q_SIZE: *out = depth; return 1;
    case MODEL_Q_MIN:
    case MODEL_Q_MAX: {
      // An empty or missing array gives 0 as both minimum and maximum. Otherwise the scan starts
      // from the first element, and fmin and fmax pass over NaN elements.
      double m = depth > 0 && v ? v[0] : 0.0;
      for (int i = 1; v && i < depth; ++i)
        m = kind == MODEL_Q_MIN ? std::fmin(m, v[i]) : std::fmax(m, v[i]);
      *out = m;
      return 1;
    }
    case MODEL_Q_NUM_ABOVE: {
      int count = 0;
      for (int i = 0; v && i < depth; ++i)
        if (v[i] > n) ++count;
      *out = count;
      return 1;
    }
    default:
      model_errorf(mp, "Invalid dimensions or bounds for global variable/constant: %s", name);
      return -1;
  }
}

}  // namespace

void model_header(ModelParser* mp, int type) {
  if (!header_admitted(mp->allow, type)) {
    model_yyerror(mp, &mp->scan, kHeaderMessages[type]);
    return;
  }
  if (mp->model) mp->model->m_nModelType = type;
}

void model_set_name(ModelParser* mp, const char* name) {
  if (mp->model) mp->model->m_strName = name;
}

namespace {

// A map side read from the file: 1 .. kMaxLayerCells, else reported (the side stays unset).
bool side_within(ModelParser* mp, const char* what, double v) {
  // Written as a test for the valid range, so a NaN fails the comparison and is reported rather
  // than accepted.
  if (v >= 1 && v <= static_cast<double>(kMaxLayerCells)) return true;
  model_errorf(mp, "Invalid number of %s: %.15g (must be 1 to %lld)", what, v,
               static_cast<long long>(kMaxLayerCells));
  return false;
}

}  // namespace

void model_check_cells(ModelParser* mp) {
  if (!mp->model) return;
  const int64_t rows = mp->model->m_nRows, cols = mp->model->m_nCols;
  // A side at 0 or below leaves nothing to judge yet. The product is taken in 64 bits: 100000 x
  // 100000 is 10^10, which would not fit in 32.
  if (rows <= 0 || cols <= 0 || rows * cols <= kMaxLayerCells) return;
  model_errorf(mp, "Map too large: %lld rows x %lld columns is %lld cells (at most %lld)",
               static_cast<long long>(rows), static_cast<long long>(cols),
               static_cast<long long>(rows * cols), static_cast<long long>(kMaxLayerCells));
  // Both sides are dropped together, so an oversized map does not leave one usable side behind.
  mp->model->m_nRows = 0;
  mp->model->m_nCols = 0;
}

namespace {

// Rows x columns once the file has given both.
void check_cells(ModelParser* mp) {
  if (mp->rows_read && mp->cols_read) model_check_cells(mp);
}

}  // namespace

// The side is checked alone first and the product once both have been read, so rows and columns
// may come in either order. A refused value changes neither the model nor rows_read.
void model_set_rows(ModelParser* mp, double rows) {
  if (!mp->model || !side_within(mp, "rows", rows)) return;
  mp->model->m_nRows = saturate_to_int32(rows);
  mp->rows_read = true;
  check_cells(mp);
}

void model_set_cols(ModelParser* mp, double cols) {
  if (!mp->model || !side_within(mp, "columns", cols)) return;
  mp->model->m_nCols = saturate_to_int32(cols);
  mp->cols_read = true;
  check_cells(mp);
}

// Both sides are tested before either is stored, so a bad pair leaves the model's sides unchanged.
// Because of the short circuit, a bad row count is reported without looking at the columns.
void model_set_size(ModelParser* mp, int rows, int cols) {
  if (!mp->model || !side_within(mp, "rows", rows) || !side_within(mp, "columns", cols)) return;
  mp->model->m_nRows = rows;
  mp->model->m_nCols = cols;
  mp->rows_read = mp->cols_read = true;
  check_cells(mp);
}

void model_set_record_file(ModelParser* mp, const char* name) {
  if (!mp->allow.simulation) model_yyerror(mp, &mp->scan, kHeaderMessages[MODEL_TYPE_SIMULATION]);
  else model_sim_record_file(mp, name);
}

void model_set_time_units(ModelParser* mp, const char* minor, const char* major, double ratio,
                          const double* length) {
  if (!mp->allow.simulation) model_yyerror(mp, &mp->scan, kHeaderMessages[MODEL_TYPE_SIMULATION]);
  else model_sim_time_units(mp, minor, major, ratio, length);
}

int model_submodel(ModelParser* mp, const char* path) {
  char resolved[MODEL_PATH_MAX + 1];
  if (model_resolve_file_name(mp, path, resolved, sizeof resolved) < 0) return -1;
  if (model_open_file(mp, resolved) < 0)
    return model_errorf(mp, "Could not open model sub-file: %s", resolved);
  return 1;
}

// Closes the file that has ended and tells the caller whether input remains: 1 while an enclosing
// file is still open, 0 once the outermost is closed. file_top is an index, so it falls below 0
// when the stack is empty.
int model_end_file(ModelParser* mp) {
  model_close_file(mp);
  return mp->file_top >= 0 ? 1 : 0;
}

int model_invalid_token(ModelParser* mp, const char* text) {
  model_errorf(mp, "Invalid token '%s' found", text);
  model_close_file(mp);
  return -1;
}

// The statements may end only after the file stack has emptied. A file still open here means that
// parsing stopped before the input did, hence the error.
int model_end_of_statements(ModelParser* mp) {
  if (mp->file_top < 0) return 1;
  model_yyerror(mp, &mp->scan, "parse error (early end of file or invalid label)");
  return -1;
}

void model_reload_begin(ModelParser* mp) {
  if (!mp->allow.reload)
    model_yyerror(mp, &mp->scan,
                  "Marbo Model file reload elements found in non-Marbo model file reload");
}

// Division follows floating-point rules, so a divisor of 0 gives an infinity or NaN and no
// message. An operator without a case gives 0.
double model_arith(int op, double a, double b) {
  switch (op) {
    case '^': return std::pow(a, b);
    case '*': return a * b;
    case '/': return a / b;
    case '%': {
      // Integer remainder; a divisor of 0 (or -1) gives 0.
      const int ia = saturate_to_int32(a);
      const int ib = saturate_to_int32(b);
      // The test for -1 is needed because INT32_MIN % -1 overflows; a remainder by -1 is 0 anyway.
      // The sign follows the dividend: -7 % 3 gives -1.
      return ib == 0 || ib == -1 ? 0.0 : ia % ib;
    }
    default: return 0.0;
  }
}

double model_numrows(const ModelParser* mp) { return mp->model ? mp->model->m_nRows : 0; }
double model_numcols(const ModelParser* mp) { return mp->model ? mp->model->m_nCols : 0; }

int model_global_term(ModelParser* mp, const char* name, double* out) {
  // Remembered before the lookup, so last_global_name is set even when the term is unknown or
  // refused.
  model_remember_global(mp, name);
  *out = 0.0;
  if (!mp->facets.globals) return 1;
  auto it = mp->facets.globals->find(name);
  // An unknown global is not an error: the term counts as 0 and the call succeeds.
  if (it == mp->facets.globals->end() || !it->second) return 1;
  if (it->second->GetKind() == GLOBAL_VAR_OUTPUT)
    return model_errorf(mp, "Cannot access global output variable as a constant: %s", name);
  *out = it->second->GetInitialValue(0);
  return 1;
}

// The parse's own variables win over the model's, and a name found in neither stands for itself.
// The pointer is null only for a missing name, so a variable set to an empty text yields that
// text. An overlong value is reported and cut to 199 characters; out needs room for 200.
void model_string_variable(ModelParser* mp, const char* name, char* out) {
  const std::string* value = nullptr;
  if (mp->string_vars) {
    auto it = mp->string_vars->find(name);
    if (it != mp->string_vars->end()) value = &it->second;
  }
  if (!value && mp->model) {
    auto it = mp->model->m_stringVarMap.find(name);
    if (it != mp->model->m_stringVarMap.end()) value = &it->second;
  }
  if (value && value->size() > static_cast<size_t>(MODEL_TOKEN_TEXT_MAX))
    model_errorf(mp, "Value of string variable %s longer than %d characters", name,
                 MODEL_TOKEN_TEXT_MAX);
  std::snprintf(out, MODEL_TOKEN_TEXT_MAX + 1, "%s", value ? value->c_str() : name);
}

void model_remember_global(ModelParser* mp, const char* name) {
  std::snprintf(mp->last_global_name, sizeof mp->last_global_name, "%s", name);
}

// Tries the name as a global variable first, then as a document, then through the view maps. A
// missing permission or an empty name is reported yet returns 1 with the answer 0, so the return
// value alone does not show that a message was given.
int model_query(ModelParser* mp, int kind, int n, const char* name, double* out) {
  *out = 0.0;
  if (!mp->allow.simulation && !mp->allow.reload) {
    model_yyerror(mp, &mp->scan, "Marbo Model elements found in non-Marbo model file");
    return 1;
  }
  if (!*name) {
    model_errorf(mp, "Invalid specification for state variable: %s", name);
    return 1;
  }
  if (mp->facets.globals) {
    auto it = mp->facets.globals->find(name);
    if (it != mp->facets.globals->end() && it->second)
      return global_query(mp, kind, n, name, *it->second, out);
  }
  // Turns true only through a view map; a document found directly under the name is answered as a
  // single layer.
  bool multi = false;
  CRasterDoc* doc = find_document_by_name(name);
  if (!doc) doc = mapped_document(mp, name, &multi);
  if (!doc) {
    // With check_states off, a missing state is no error and gets the fixed answer 100, whatever
    // the kind.
    if (mp->check_states) return model_errorf(mp, "State does not exist: %s", name);
    *out = 100;
    return 1;
  }
  *out = layer_query(mp, kind, n, doc->m_raster);
  if (!multi) return 1;
  // The further layers of a multi-layer variable, under its derived names.
  int layers = 1;
  // Walks $name$1, $name$2 and so on up to the first index without a document, so the numbering
  // must have no gaps. Layer minima of 3, 1 and 2 give 1; counts are summed. Kinds not folded in
  // here keep the first layer's answer, except the size, which is set after the loop.
  for (int i = 1;; ++i) {
    CRasterDoc* next = mapped_document(mp, model_derived_name(name, i), nullptr);
    if (!next) break;
    ++layers;
    const CSRaster& layer = next->m_raster;
    if (kind == MODEL_Q_MIN) *out = std::fmin(*out, layer.GetMin());
    if (kind == MODEL_Q_MAX) *out = std::fmax(*out, layer.GetMax());
    if (kind == MODEL_Q_NUM_ABOVE) *out += count_above(mp, layer, n);
  }
  if (kind == MODEL_Q_SIZE) *out = layers;
  return 1;
}

// Records whether the path read so far ends in a word; model_path_done refuses one that does not.
void model_path_mark(ModelParser* mp, bool word) { mp->path_ends_in_word = word; }

void model_path_char(ModelParser* mp, char* out, char c) {
  out[0] = c;
  out[1] = '\0';
  mp->path_ends_in_word = false;
  // What follows a folder separator is a folder or file name, never a keyword or a number.
  mp->scan.path_word = c == '/' || c == '\\';
}

int model_path_string(ModelParser* mp, const char* text, char* out) {
  std::string result;
  // The parse's variables are tried first, then the model's. Without a model an empty set is used,
  // so the text still goes through the expansion.
  bool ok =
      mp->string_vars && expand_string_variables(text, result, *mp->string_vars, nullptr, 1) == 1;
  if (!ok && mp->model)
    ok = expand_string_variables(text, result, mp->model->m_stringVarMap, nullptr, 2) == 1;
  if (!ok && !mp->model) {
    const StringVarMap none;
    ok = expand_string_variables(text, result, none, nullptr, 2) == 1;
  }
  if (!ok) return model_errorf(mp, "Cannot resolve string: %s", text);
  if (result.size() > static_cast<size_t>(MODEL_PATH_MAX))
    return model_errorf(mp, "File name too long (at most %d characters): %.80s", MODEL_PATH_MAX,
                        result.c_str());
  // The extra byte is the terminating NUL, so out must hold MODEL_PATH_MAX + 1 bytes.
  std::memcpy(out, result.c_str(), result.size() + 1);
  mp->path_ends_in_word = true;
  return 1;
}

// Both lengths are measured before anything is copied, so a refused piece leaves the path as it
// was. The buffer must hold MODEL_PATH_MAX + 1 bytes.
int model_path_append(ModelParser* mp, char* path, const char* piece) {
  const size_t have = std::strlen(path);
  const size_t add = std::strlen(piece);
  if (have + add > static_cast<size_t>(MODEL_PATH_MAX))
    return model_errorf(mp, "File name too long (at most %d characters): %.80s", MODEL_PATH_MAX,
                        path);
  std::memcpy(path + have, piece, add + 1);
  return 1;
}

int model_path_done(ModelParser* mp) {
  if (mp->path_ends_in_word) return 1;
  model_yyerror(mp, &mp->scan, "parse error");
  return -1;
}

// value_count is both the length and the next free index. Items gather across calls until
// model_list_clear resets the count, which leaves the old values in place to be overwritten.
int model_list_add(ModelParser* mp, double v) {
  if (!model_values(mp)) return -1;
  if (mp->value_count >= MODEL_MAX_LIST)
    return model_errorf(mp, "Too many items '%d' in list", mp->value_count + 1);
  mp->values[mp->value_count++] = v;
  return 1;
}

void model_list_clear(ModelParser* mp) { mp->value_count = 0; }

int model_tuple_add(ModelParser* mp, const char* element) {
  if (!model_names(mp)) return -1;
  if (mp->name_count >= MODEL_MAX_NAMES)
    return model_errorf(mp, "Too many items '%d' in var name list", mp->name_count + 1);
  // MODEL_NAME_SIZE includes the NUL, so a name of exactly that length is refused too. Cutting it
  // instead could make two long names equal.
  if (std::strlen(element) >= static_cast<size_t>(MODEL_NAME_SIZE))
    return model_errorf(mp, "Name longer than %d characters in list: %.40s...", MODEL_NAME_SIZE - 1,
                        element);
  std::snprintf(mp->names[mp->name_count++], MODEL_NAME_SIZE, "%s", element);
  return 1;
}

void model_tuple_clear(ModelParser* mp) { mp->name_count = 0; }

std::string model_derived_name(const std::string& name, int i) {
  // A name of 199 characters, two dollar signs, at most 11 characters of number and the NUL take
  // 213 of these 231 bytes.
  char text[MODEL_TOKEN_TEXT_MAX + 32];
  std::snprintf(text, sizeof text, "$%s$%d", name.c_str(), i);
  return text;
}
