// The region summary and the value model.

#include "models/value_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/marbo_model.h"
#include "eval/block_eval.h"
#include "eval/evaluator.h"
#include "models/location_slots.h"
#include "models/model_text.h"
#include "models/site_model.h"
#include "raster/raster.h"
#include "raster/raster_doc.h"
#include "runtime/error_report.h"

namespace {

bool open_document(const std::string& name) { return find_document_index(name) >= 0; }

// Frees what main holds before creating the new function in its place; the assignments and the
// region of the expression stay as they are.
void bare_one(CellExpression* ce) {
  func_free(&ce->main);
  func_create(&ce->main, FUNC_ONE, 0, 0);
}

// A pass over the cells of a cell expression: its registry and frame, the frame's location
// slots pointed at `location`, and the region test (null: every cell counts).
struct CellPass {
  CellExpression* ce;
  Registry* reg;
  VariableFrame* frame;
  int columns, rows;
  // Moving to another cell means writing this member, which must be done before counts() or
  // value_here() is called. The slots were given its address, so it has to stay where it is while
  // the pass lasts.
  int32_t location = 0;
  LocationSlots slots;
  Func* test;

  // Without a registry the grid has 0 columns and 0 rows, so the cell loops of the callers do
  // nothing. Only the first function of the region is used as the test.
  explicit CellPass(CellExpression* e)
      : ce(e),
        reg(e->registry),
        frame(e->frame),
        columns(reg ? reg->cols : 0),
        rows(reg ? reg->rows : 0),
        slots(frame, &location),
        test(e->region && e->region->sub_count > 0 ? &e->region->subs[0] : nullptr) {
    // A bare ONE passes at every cell, so it is dropped and counts() saves an evaluation per cell.
    if (test && test->kind == FUNC_ONE) test = nullptr;
  }

  // Truncation decides: 0.7 and -0.7 fail, 1.0 and -1.5 pass, and a NaN passes because it compares
  // unequal to 0.
  bool counts() const { return !test || std::trunc(fn_evaluate(reg, test, frame)) != 0.0; }

  // The expression at the current location, with its assignments before and after.
  double value_here() {
    // The order matters: main must see what the preliminary assignments stored, and its value is
    // taken before the consequent ones run, so they cannot change it for this cell.
    if (ce->preliminary.count > 0) fn_assign_at(&ce->preliminary, location, reg, frame);
    const double v = fn_evaluate(reg, &ce->main, frame);
    if (ce->consequent.count > 0) fn_assign_at(&ce->consequent, location, reg, frame);
    return v;
  }
};

}  // namespace

int summarize_region(int left, int bottom, int right, int top, int operation, CellExpression* ce,
                     double* result) {
  CellPass pass(ce);
  Registry* reg = pass.reg;
  VariableFrame* frame = pass.frame;
  const int columns = pass.columns;
  const int rows = pass.rows;
  int32_t& location = pass.location;
  // The rectangle is kept inside the grid.
  left = std::max(left, 0);
  bottom = std::max(bottom, 0);
  // A rectangle wholly outside ends up with its limits crossed and covers no cell: with 10
  // columns, left 12 and right 20 become 12 and 9.
  right = std::min(right, columns - 1);
  top = std::min(top, rows - 1);

  if (operation == kValueAtCell) {
    // Left and bottom were only raised to 0 above, so their upper limits are tested here. This
    // also catches an empty grid.
    if (left >= columns || bottom >= rows) return 0;
    location = left + bottom * columns;
    if (!pass.counts()) return 0;
    if (ce->preliminary.count > 0) fn_assign_all(&ce->preliminary, reg, frame, 1);
    // The assignments share the location slots, so the cell is set again to make sure main is
    // evaluated at (left, bottom).
    location = left + bottom * columns;
    const double v = fn_evaluate(reg, &ce->main, frame);
    if (ce->consequent.count > 0) fn_assign_all(&ce->consequent, reg, frame, 1);
    *result = v;
    return 1;
  }
  double sum = 0.0, product = 1.0, lo = 0.0, hi = 0.0;
  int64_t n = 0;
  for (int row = bottom; row <= top; ++row) {
    for (int col = left; col <= right; ++col) {
      location = col + row * columns;
      if (!pass.counts()) continue;
      const double v = pass.value_here();
      // The first counted cell seeds both extremes. For the values -5 and -2 the maximum is then
      // -2, where a start from 0 would give 0.
      if (n == 0) lo = hi = v;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      sum += v;
      product *= v;
      ++n;
    }
  }
  // For the values 2 and 8 the sum is 10, the product 16, the geometric mean 16^(1/2) = 4 and the
  // mean 5. When no cell counted, each operation gives 0, the product too although it starts from
  // 1, and the return is still 1.
  double value;
  switch (operation) {
    case kValueSum: value = sum; break;
    case kValueProduct: value = n ? product : 0.0; break;
    case kValueGeometricMean:
      value = n ? std::pow(product, 1.0 / static_cast<double>(n)) : 0.0;
      break;
    case kValueMin: value = lo; break;
    case kValueMax: value = hi; break;
    default: value = n ? sum / static_cast<double>(n) : 0.0; break;
  }
  *result = value;
  return 1;
}

namespace {

// evaluate_each_cell by blocks of cells: the test at every cell, the expression where the
// test passes (its value truncated is not 0, as cell by cell).
int64_t evaluate_by_blocks(EvalContext& cx, Func* test, Func* main, int64_t cells,
                           void (*visit)(void* data, const double* values, int n), void* data) {
  double values[FN_BLOCK_LANES];
  double passed[FN_BLOCK_LANES];
  uint8_t pass[FN_BLOCK_LANES];
  int64_t visited = 0;
  for (int64_t first = 0; first < cells; first += FN_BLOCK_LANES) {
    // The last block holds the cells left over: were a block 8 lanes, 20 cells would go as 8, 8
    // and 4.
    const int n = cells - first < FN_BLOCK_LANES ? static_cast<int>(cells - first) : FN_BLOCK_LANES;
    if (!test) {
      fn_block_values(cx, main, first, n, nullptr, values);
      visit(data, values, n);
      visited += n;
      continue;
    }
    // The buffer serves twice: it takes the test's results first, which are reduced to pass, and
    // is then overwritten with the values of main.
    fn_block_values(cx, test, first, n, nullptr, values);
    int m = 0;
    for (int k = 0; k < n; ++k) {
      // trunc(v) == 0 exactly where -1 < v < 1 (a NaN passes).
      pass[k] = static_cast<uint8_t>(!((values[k] > -1.0) & (values[k] < 1.0)));
      m += pass[k];
    }
    // No cell of the block passes, so main is not evaluated and visit is not called with an empty
    // run.
    if (m == 0) continue;
    fn_block_values(cx, main, first, n, m == n ? nullptr : pass, values);
    if (m == n) {
      visit(data, values, n);
    } else {
      int j = 0;
      for (int k = 0; k < n; ++k) {
        // Packs the passing values without a branch: each value is written at j, but j moves on
        // only after a pass, so a failed one is overwritten or left beyond m. Values 5, 6, 7 with
        // passes 1, 0, 1 give 5, 7.
        passed[j] = values[k];
        j += pass[k];
      }
      visit(data, passed, m);
    }
    visited += m;
  }
  return visited;
}

}  // namespace

// On both paths visit receives a pointer to a local buffer, so it must copy what it wants to keep
// after it returns.
int64_t evaluate_each_cell(CellExpression* ce,
                           void (*visit)(void* data, const double* values, int n), void* data) {
  CellPass pass(ce);
  Registry* reg = pass.reg;
  VariableFrame* frame = pass.frame;
  Func* test = pass.test;
  // Assignments run around each single cell and may affect the cells after it, which a block
  // evaluated at once would not reproduce. Blocks are therefore used only without them, and only
  // if fn_block_values_apply accepts both the test and main.
  if (reg && frame && ce->preliminary.count == 0 && ce->consequent.count == 0) {
    EvalContext cx{reg, frame, 0, nullptr};
    Func* const exprs[2] = {test, &ce->main};
    if (fn_block_values_apply(cx, exprs, 2))
      return evaluate_by_blocks(cx, test, &ce->main, int64_t{pass.rows} * pass.columns, visit,
                                data);
  }
  int64_t visited = 0;
  for (int row = 0; row < pass.rows; ++row) {
    for (int col = 0; col < pass.columns; ++col) {
      pass.location = col + row * pass.columns;
      if (!pass.counts()) continue;
      const double v = pass.value_here();
      visit(data, &v, 1);
      ++visited;
    }
  }
  return visited;
}

CValueModel::CValueModel() {
  m_nModelType = MODEL_TYPE_VALUE;
  // Must come before Reset, which frees the expression and so needs it initialised.
  ce_init(&m_cellExpr, nullptr);
  CValueModel::Reset();
}

CValueModel::~CValueModel() { ce_free(&m_cellExpr); }

int CValueModel::Reset() {
  CLandscapeModel::Reset();
  ce_free(&m_cellExpr);
  ce_set_function(&m_cellExpr, FUNC_ONE, 0);
  // Only -1 is replaced, so a limit already set is kept: with 50 columns, -1 becomes 49.
  if (m_nRight == -1) m_nRight = m_nCols - 1;
  if (m_nTop == -1) m_nTop = m_nRows - 1;
  return 1;
}

int CValueModel::LoadCellExpression(int reportErrors) {
  CellExpression* ce = &m_cellExpr;
  ce_free(ce);
  if (!m_strCellExprFile.empty()) {
    const auto reader = marbo_readers().cell_expression_file;
    int read = 0;
    if (!reader) report_error("No reader of cell-expression files installed", nullptr);
    else
      read = reader(m_strCellExprFile.c_str(), ce, m_nRows, m_nCols, reportErrors, m_pGlobals, 0);
    // Without reportErrors a failed read is accepted as long as it left both a registry and a
    // frame, which the steps below need.
    if (read != 1 && (reportErrors || !ce->registry || !ce->frame)) {
      if (reportErrors) report_error("Reading cell expression file", nullptr);
      ce_free(ce);
      ce_set_function(ce, FUNC_ONE, 0);
      return 0;
    }
    if (ce->main.kind == FUNC_UNDEFINED) bare_one(ce);
  } else {
    if (!model_empty_expression(ce)) return 0;
    bare_one(ce);
  }
  if (!model_settle_expression(ce, m_nRows, m_nCols, *this)) return 0;
  Registry* reg = ce->registry;
  return model_check_globals(reg, m_pGlobals);
}

// The order is fixed: the size is taken first because loading the expression uses it, then layers
// and globals are attached to the loaded registry, and the frame is updated last, from the
// registry as those steps left it.
int CValueModel::Prepare() {
  CRasterDoc* doc = nullptr;
  std::string view;
  for (const auto& [variable, v] : m_inputViewMap) {
    view = v;
    if (view != kUnassignedView) break;
  }
  // The loop may have ended without finding an assigned view, so the last one is tested again.
  // With none assigned, the model keeps its present rows and columns.
  if (!view.empty() && view != kUnassignedView) {
    doc = find_document_by_name(view);
    if (!doc) {
      report_errorf(nullptr, "Cannot locate output viewname: %s", view.c_str());
      return 0;
    }
    m_nRows = static_cast<int>(doc->m_raster.GetRows());
    m_nCols = static_cast<int>(doc->m_raster.GetCols());
  }
  if (!LoadCellExpression(1)) return 0;
  Registry* reg = m_cellExpr.registry;
  if (!RegisterVariables(reg, 1)) return 0;
  if (m_pGlobals && !model_attach_globals(reg, *m_pGlobals, open_document,
                                          doc ? doc->m_raster.GetLegend() : nullptr))
    return 0;
  registry_update_frame(reg, m_cellExpr.frame);
  return 1;
}

int CValueModel::Evaluate() {
  if (!Prepare()) return 0;
  const int result =
      summarize_region(m_nLeft, m_nBottom, m_nRight, m_nTop, m_nOperation, &m_cellExpr, &m_dResult);
  // The expression lasts for one evaluation only; the next one loads it again through Prepare.
  ce_free(&m_cellExpr);
  return result;
}

int CValueModel::LoadFromFile(int reportErrors, int readerOption) {
  m_nModelType = MODEL_TYPE_VALUE;
  RemoveAll();
  return ReadModel(reportErrors, "", readerOption, nullptr);
}

int CValueModel::WriteInfo() {
  if (m_strModelFile.empty()) return 0;
  std::string text = "Value Model Information\n";
  // The operation is written as its number, so a maximum appears as 145.
  text += "Operation: " + std::to_string(m_nOperation) + "\n";
  text += "Cell Expression Filename: " + m_strCellExprFile + "\n";
  text += "Region Left: " + std::to_string(m_nLeft) + "\n";
  text += "Region Bottom: " + std::to_string(m_nBottom) + "\n";
  text += "Region Right: " + std::to_string(m_nRight) + "\n";
  text += "Region Top: " + std::to_string(m_nTop) + "\n";
  model_append_view_map(text, *this);
  return model_write_text(m_strModelFile, text);
}
