// Actions of the pattern-model statements: the spatial, neutral, fractal and value settings
// and the cell-expression file of site and value models.
#include <algorithm>
#include <cstdio>
#include <string>

#include "lang/model_parse_state.h"
#include "lang/model_statements.h"
#include "models/fractal_model.h"
#include "models/neutral_model.h"
#include "models/value_model.h"
#include "runtime/cell_types.h"
#include "runtime/error_report.h"

namespace {

// A refused permission is reported here, while a permitted model without a spatial part gives null
// silently. Callers just return on null, so the statement then has no effect.
CSpatialModel* spatial(ModelParser* mp) {
  if (mp->allow.spatial && mp->facets.spatial) return mp->facets.spatial;
  if (!mp->allow.spatial)
    model_yyerror(mp, &mp->scan, "Spatial Model elements found in non-Spatial model file");
  return nullptr;
}

// Makes room for n values in a per-type array (new entries 1.0); false when n is no size.
bool fit(std::vector<double>& v, int64_t n) {
  // The cap is the square of the type limit, so a full type-by-type table still fits. The product
  // is formed in 64 bits.
  if (n <= 0 || n > static_cast<int64_t>(kMaxContagionTableTypes) * kMaxContagionTableTypes)
    return false;
  // The array grows but does not shrink, and values already stored survive a resize.
  if (static_cast<int64_t>(v.size()) < n) v.resize(static_cast<size_t>(n), 1.0);
  return true;
}

// The index of type f, or -1 after the log line when it lies outside the type range.
int type_index(const CSpatialModel* m, double f) {
  const int t = saturate_to_int32(f);
  // The test uses f itself, not the converted t: with types 1 to 4, 3 gives index 2, while 4.5 is
  // refused for exceeding 4.
  if (f >= m->m_nMinType && f <= m->m_nMaxType) return t - m->m_nMinType;
  char line[64];
  std::snprintf(line, sizeof line, "Invalid feature '%d' found\n", t);
  log_text(line);
  return -1;
}

// Writing past the end grows the array just far enough: index 2 in an empty array makes three
// entries, the first two 1.0. A type outside the range leaves the array alone.
void entry(CSpatialModel* m, std::vector<double>& v, double f, double value) {
  const int i = type_index(m, f);
  if (i < 0 || !fit(v, static_cast<int64_t>(i) + 1)) return;
  v[static_cast<size_t>(i)] = value;
}

}  // namespace

// Keeps maximum = minimum + count - 1 by recomputing one of the other two. With minimum 1, a count
// of 4 gives maximum 4; a minimum of 3 then moves the maximum to 6, and a maximum of 8 then makes
// the count 6.
void model_set_type_range(ModelParser* mp, int which, double value) {
  CSpatialModel* m = spatial(mp);
  if (!m) return;
  const int v = saturate_to_int32(value);
  switch (which) {
    case 0:
      m->m_nNumTypes = v;
      m->m_nMaxType = v + m->m_nMinType - 1;
      break;
    case 1:
      m->m_nMinType = v;
      m->m_nMaxType = v + m->m_nNumTypes - 1;
      break;
    default:
      m->m_nMaxType = v;
      m->m_nNumTypes = v - m->m_nMinType + 1;
      break;
  }
  // Runs after each single setting, so a range given in several statements is applied step by
  // step.
  m->ApplyToRaster();
}

void model_spatial_setting(ModelParser* mp, int which, double value) {
  CSpatialModel* m = spatial(mp);
  if (!m) return;
  const int v = saturate_to_int32(value);
  if (which == 0) m->m_nStartPoints = v;
  else if (which == 1) m->m_bOldModel = v;
  else m->m_bColourDisplay = v;
}

// Mode 0 is off, 2 means the last list held a full n * n table, and 1 covers other lists or none
// yet. With three types, a list of 9 values gives mode 2 and a list of 3 gives mode 1.
void model_use_contagion(ModelParser* mp, int flag) {
  CSpatialModel* m = spatial(mp);
  if (!m) return;
  const int64_t n = m->m_nNumTypes;
  if (!flag) m->m_nContagionMode = 0;
  else if (n > 0 && mp->contagion_count == n * n) m->m_nContagionMode = 2;
  else m->m_nContagionMode = 1;
  // The list may have been read under a smaller type count and cut to fit it; the entries missing
  // from the table are then filled with 1.0.
  if (m->m_nContagionMode == 2) fit(m->m_contagion, n * n);
}

// Works in either order with model_use_contagion: a full table arriving later raises mode 1 to 2,
// but leaves mode 0 off.
void model_contagion_list(ModelParser* mp) {
  CSpatialModel* m = spatial(mp);
  if (m) {
    const int64_t n = m->m_nNumTypes;
    const int64_t count = std::min<int64_t>(mp->value_count, n * n);
    // At least one entry per type is made even for a shorter list; two values for three types
    // leave a newly made third entry at 1.0.
    if (fit(m->m_contagion, std::max<int64_t>(count, n))) {
      for (int64_t i = 0; i < count; ++i) m->m_contagion[i] = mp->values[i];
    }
    if (m->m_nContagionMode == 1 && mp->value_count == n * n) m->m_nContagionMode = 2;
    // Records the length as read, before the cut to n * n, because model_use_contagion compares it
    // with the type count valid at that time.
    mp->contagion_count = mp->value_count;
  }
  // Done even when the statement was refused, or its values would run into the next list.
  model_list_clear(mp);
}

// Takes at most one value per type and ignores the rest. A shorter list leaves the later entries
// as they were.
void model_probability_list(ModelParser* mp) {
  CSpatialModel* m = spatial(mp);
  if (m) {
    const int64_t count = std::min<int64_t>(mp->value_count, m->m_nNumTypes);
    if (count > 0 && fit(m->m_relativeProb, count))
      for (int64_t i = 0; i < count; ++i) m->m_relativeProb[i] = mp->values[i];
  }
  model_list_clear(mp);
}

void model_contagion_entry(ModelParser* mp, double f, double value) {
  if (CSpatialModel* m = spatial(mp)) entry(m, m->m_contagion, f, value);
}

void model_probability_entry(ModelParser* mp, double f, double value) {
  if (CSpatialModel* m = spatial(mp)) entry(m, m->m_relativeProb, f, value);
}

void model_exact_proportions(ModelParser* mp) {
  if (!mp->allow.neutral) {
    model_yyerror(mp, &mp->scan, "Neutral Model elements found in non-Neutral model file");
    return;
  }
  if (mp->facets.neutral) mp->facets.neutral->m_bExactProportions = 1;
}

static CFractalModel* fractal(ModelParser* mp) {
  if (!mp->allow.fractal) {
    model_yyerror(mp, &mp->scan, "Fractal Model elements found in non-fractal model file");
    return nullptr;
  }
  return mp->facets.fractal;
}

void model_fractal_setting(ModelParser* mp, int which, double value) {
  CFractalModel* m = fractal(mp);
  if (!m) return;
  switch (which) {
    case 0: m->m_dDegree = value; break;
    case 1: m->m_dRatio = value; break;
    case 2: m->m_dConcavityThreshold = value; break;
    case 3: m->m_dConcavitySlope = value; break;
    default: m->m_bRandomTriangulation = saturate_to_int32(value); break;
  }
}

void model_height_points_begin(ModelParser* mp, double declared) {
  if (!fractal(mp)) return;
  // Zero is a real count that gets checked; -1 turns the check in model_height_points_end off.
  mp->height_declared = declared < 0 ? -1 : saturate_to_int32(declared);
}

// Tests the permission without a message, since model_height_points_begin has already reported it
// once for the block.
void model_height_point(ModelParser* mp, double row, double col, double height) {
  if (!mp->allow.fractal || !mp->facets.fractal) return;
  CFractalModel* m = mp->facets.fractal;
  fractal_add_control_point(saturate_to_int32(row), saturate_to_int32(col), saturate_to_int32(height),
                            &m->m_nControlPoints, &m->m_pControlPoints);
}

// Compares the declared count with the total the model holds. A mismatch is only logged, and the
// points stay.
void model_height_points_end(ModelParser* mp) {
  if (!mp->allow.fractal || !mp->facets.fractal || mp->height_declared < 0) return;
  const int held = mp->facets.fractal->m_nControlPoints;
  if (held != mp->height_declared) {
    char line[96];
    std::snprintf(line, sizeof line, "Found %d height points, not %d\n", held, mp->height_declared);
    log_text(line);
  }
  mp->height_declared = -1;
}

void model_value_setting(ModelParser* mp, int which, double value) {
  if (!mp->allow.value) {
    model_yyerror(mp, &mp->scan, "Value Model elements found in non-value model file");
    return;
  }
  CValueModel* m = mp->facets.value;
  if (!m) return;
  const int v = saturate_to_int32(value);
  // The position in this table is the statement code, so its order must match the codes used by
  // the grammar, and which must lie in 0 to 4.
  int* fields[5] = {&m->m_nOperation, &m->m_nLeft, &m->m_nBottom, &m->m_nRight, &m->m_nTop};
  *fields[which] = v;
}

// A refused permission still answers 1, so parsing goes on; only a name that cannot be resolved
// gives -1.
int model_cell_expression_file(ModelParser* mp, const char* path) {
  if (!mp->allow.cell_expression) {
    model_yyerror(mp, &mp->scan,
                  "Cell Expression file defined in model file that doesn't use cell expressions");
    return 1;
  }
  // "null" is what the site model writes for a model without a file.
  if (std::string(path) == "null") {
    // Clearing also discards a file name set by an earlier statement.
    if (mp->facets.cell_expression_file) mp->facets.cell_expression_file->clear();
    return 1;
  }
  char resolved[MODEL_PATH_MAX + 1];
  if (model_resolve_file_name(mp, path, resolved, sizeof resolved) < 0) return -1;
  if (mp->facets.cell_expression_file) *mp->facets.cell_expression_file = resolved;
  return 1;
}
