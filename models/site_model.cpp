// The site-specific model: preparation of its cell expression, generation and its model file.

#include "models/site_model.h"

#include <cstdio>
#include <memory>

#include "engine/marbo_model.h"
#include "expr/validate.h"
#include "models/model_text.h"
#include "models/site_generator.h"
#include "raster/current_raster.h"
#include "raster/global_var.h"
#include "raster/raster.h"
#include "raster/raster_doc.h"
#include "runtime/error_report.h"
#include "runtime/frame.h"

namespace {

// Binds a cell expression to layers and global variables, draws a type for each cell from it, and
// writes the model's parameters as text. Generate sets the order: Prepare sizes the layer, loads
// the expression, lends it the model's proportions as weights and registers its data;
// GenerateCells then runs the spread or the scan. While the weights are lent, the expression
// points into m_relativeProb, so ReturnWeights has to come before ce_free.
bool assigned(const std::string& view) { return !view.empty() && view != kUnassignedView; }

}  // namespace

// Binds the value arrays of the globals to registry entries of the same name; names the registry
// does not know are passed over. It stops at the first failure, and globals bound before that stay
// bound.
int model_attach_globals(Registry* registry, const GlobalVarMap& globals,
                         bool (*skip)(const std::string& name), CLegend* fallbackLabels) {
  for (const auto& [name, global] : globals) {
    if (!global || registry_find(registry, name.c_str()) < 0) continue;
    if (skip && skip(name)) continue;
    int r = registry_register_data(registry, global->GetValueArray(), name.c_str(),
                                   global->GetDepth(), 1, 0, global->GetLegend());
    // A second attempt with the caller's labels, made only when the global's own legend was
    // refused.
    if (r < 0 && fallbackLabels)
      r = registry_register_data(registry, global->GetValueArray(), name.c_str(),
                                 global->GetDepth(), 1, 0, fallbackLabels);
    if (r < 0) {
      report_errorf(nullptr, "Registering global variable %s.", name.c_str());
      return 0;
    }
    // Only this direction is refused: a constant global may still serve an entry that is not
    // constant.
    if (!global->IsConstant() && registry_is_constant(registry, name.c_str()) == 1) {
      report_errorf(nullptr, "Cannot convert a global constant (%s) to a global variable.",
                    name.c_str());
      return 0;
    }
  }
  return 1;
}

// Makes the shared map cover the registry's global variables. An existing global needs at least
// the entry's channels: for 3 channels, depth 3 or 5 passes and depth 2 fails. A missing one is
// created and handed to the map as a raw pointer, so the map's owner must delete it.
int model_check_globals(const Registry* registry, GlobalVarMap* globals) {
  if (!globals) return 1;
  for (int i = 0; i < registry->numAspatials; ++i) {
    const RegistryEntry& e = registry->entries[registry->aspatialStart + i];
    if (e.varType != REG_VAR_ASPATIAL || e.name[0] == '\0') continue;
    auto it = globals->find(e.name);
    if (it != globals->end()) {
      if (it->second && it->second->GetDepth() < e.numChannels) {
        report_error(
            "Two model files cannot have different dimensions for the same global variable",
            "MarboGlobalVars");
        return 0;
      }
      continue;
    }
    // For these entries lowerBound carries the row length: 4.0 gives 4, and anything below 1 gives
    // 1.
    const int rowLength = e.lowerBound >= 1.0 ? static_cast<int>(e.lowerBound) : 1;
    std::unique_ptr<CGlobalVar> g;
    try {
      g = std::make_unique<CGlobalVar>(e.numChannels, GLOBAL_VAR_GLOBAL, 0, rowLength, 0);
    } catch (...) {}
    // An exception above leaves g null, so this one test covers both a failed object and a failed
    // value array.
    if (!g || (e.numChannels > 0 && !g->GetValueArray())) {
      report_error("Memory allocation failed for Global Variable. You need more memory",
                   "MarboGlobalVars");
      return 0;
    }
    (*globals)[e.name] = g.release();
  }
  return 1;
}

int model_empty_expression(CellExpression* ce) {
  ce->registry = registry_create(0, 0, 0, 0, 0, 0, 0, 0, 0);
  ce->frame = ce->registry ? registry_make_frame(ce->registry) : nullptr;
  if (!ce->registry || !ce->frame) {
    report_error("Creating cell expression; memory problem", nullptr);
    return 0;
  }
  return 1;
}

// Validates the expression, then stamps the grid size on its registry and lists its layers in the
// view map.
int model_settle_expression(CellExpression* ce, int rows, int cols, CLayerModel& views) {
  if (ce_validate(ce, 126, 126, 0) != 1) {
    report_error("Invalid cell expression", nullptr);
    return 0;
  }
  Registry* reg = ce->registry;
  reg->rows = rows;
  reg->cols = cols;
  reg->cells = rows * cols;
  for (int i = 0; i < reg->numLayers; ++i) {
    const RegistryEntry& e = reg->entries[reg->layerStart + i];
    // A view already chosen for this name is kept; only new names start as unassigned.
    if (e.name[0] && !views.m_inputViewMap.count(e.name))
      views.m_inputViewMap[e.name] = kUnassignedView;
  }
  return 1;
}

CSiteModel::CSiteModel() {
  m_nModelType = MODEL_TYPE_SITE;
  m_nContagionMode = 0;
  // Reset frees the expression, so it must be initialised before that call.
  ce_init(&m_cellExpr, nullptr);
  CSiteModel::Reset();
}

CSiteModel::~CSiteModel() {
  ReturnWeights();
  ce_free(&m_cellExpr);
}

int CSiteModel::Reset() {
  CSpatialModel::Reset();
  ReturnWeights();
  ce_free(&m_cellExpr);
  ce_set_function(&m_cellExpr, FUNC_ONE, 0);
  return 1;
}

// Detaches the lent weights, so that the expression is not freed while it points at memory the
// vector owns. Coefficients that came with the expression are left alone.
void CSiteModel::ReturnWeights() {
  if (!m_bWeightsBorrowed) return;
  m_cellExpr.main.coef_count = 0;
  m_cellExpr.main.coefs = nullptr;
  m_bWeightsBorrowed = 0;
}

int CSiteModel::LoadCellExpression() {
  ReturnWeights();
  ce_free(&m_cellExpr);
  CellExpression* ce = &m_cellExpr;
  if (!m_strCellExprFile.empty()) {
    const auto reader = marbo_readers().cell_expression_file;
    if (!reader) {
      report_error("No reader of cell-expression files installed", nullptr);
      return 0;
    }
    if (reader(m_strCellExprFile.c_str(), ce, m_nRows, m_nCols, 1, m_pGlobals, 0) != 1) {
      report_error("Reading cell expression file", nullptr);
      ce_free(ce);
      return 0;
    }
  } else {
    if (!model_empty_expression(ce)) return 0;
  }
  if (!model_settle_expression(ce, m_nRows, m_nCols, *this)) return 0;
  Registry* reg = ce->registry;
  if (ce->main.kind == FUNC_CLASSIFIED_DIST || ce->main.kind == FUNC_CLASSIFIED_DIST_SIMPLE) {
    // The frame is made from the registry, so it is dropped before a local is added and rebuilt
    // afterwards. Registration takes the address of the registry pointer, which is why reg is read
    // again.
    registry_free_frame(reg, ce->frame);
    ce->frame = nullptr;
    if (registry_register_variable(&ce->registry, "scratchVar", REG_VAR_LOCAL, 0, 1, 1, 1, 0) < 0) {
      report_error("Could not add local scratch variable to registry", nullptr);
      return 0;
    }
    reg = ce->registry;
    ce->frame = registry_make_frame(reg);
    if (!ce->frame) {
      report_error("Could not re-create cell state for registry", nullptr);
      return 0;
    }
    // The type variable becomes the last local, the one just added: with numLocals 3 it is element
    // 2. The generators overwrite it with each candidate type value, so the expression's own
    // locals keep theirs.
    ce->main.first_var = VAR_CODE_LOCALS;
    ce->main.first_elem = reg->numLocals - 1;
  }
  return model_check_globals(reg, m_pGlobals);
}

// Walks the assigned input views in map order and copies the georeferencing of the first one that
// has any, unless the layer has its own. Views after that one are not looked up; if nothing is
// copied, every assigned view other than the model itself must be an open document.
int CSiteModel::TransferGeoreferencing() {
  for (const auto& [variable, view] : m_inputViewMap) {
    if (!assigned(view) || view == m_strName) continue;
    CRasterDoc* doc = find_document_by_name(view);
    if (!doc) {
      report_errorf(nullptr,
                    "Transferring georeferencing for variable %s: Cannot locate input viewname: %s",
                    variable.c_str(), view.c_str());
      return 0;
    }
    const bool own = m_pLayer && m_pLayer->IsSet();
    if (!own && doc->m_raster.IsSet()) {
      m_georef = doc->m_raster;
      // The cast limits the assignment to the georeferencing base, so the layer's cells stay as
      // they are.
      if (m_pLayer) static_cast<CGeoreference&>(*m_pLayer) = doc->m_raster;
      break;
    }
  }
  return 1;
}

int CSiteModel::Prepare() {
  if (!m_pLayer) {
    report_error("The site model has no layer to generate into", nullptr);
    return 0;
  }
  ApplyToRaster();
  if (!m_pLayer->Allocate() || !LayerFitsModel()) return 0;
  if (CheckTypeRange() != 1) return -1;
  if (!LoadCellExpression()) return 0;
  // The result is not used: a view that cannot be found is reported, but preparation goes on to
  // the next step.
  TransferGeoreferencing();
  CellExpression* ce = &m_cellExpr;
  // Weights are lent only when the expression brings none. The count is stored negative and the
  // generator takes its absolute value, so 5 types give -5 and 5 weights. m_relativeProb must not
  // be resized until ReturnWeights has run.
  if (ce->main.kind == FUNC_CLASSIFIED_DIST && ce->main.coef_count == 0) {
    ce->main.coef_count = -m_nNumTypes;
    ce->main.coefs = m_relativeProb.data();
    m_bWeightsBorrowed = 1;
  } else {
    m_bWeightsBorrowed = 0;
  }
  if (!RegisterVariables(ce->registry, 1)) return 0;
  if (m_pGlobals && !model_attach_globals(ce->registry, *m_pGlobals, nullptr, nullptr)) return 0;
  // The frame was made before the layers and globals were registered, so its update comes last.
  registry_update_frame(ce->registry, ce->frame);
  return 1;
}

int CSiteModel::Generate() {
  const int prepared = Prepare();
  // The expression is kept on this path; the next load, Reset or the destructor frees it.
  if (prepared != 1) {
    ReturnWeights();
    return prepared;
  }
  // Preparing may have allocated other layers since; the generators write through the
  // current raster, which must be this model's layer.
  store_current_raster(m_pLayer->GetData(), m_pLayer->GetCellType(),
                       static_cast<int>(m_pLayer->GetCols()));
  // The generators read the weights and the expression for every cell, so both are released only
  // after the run.
  const int result = MarkGenerated(GenerateCells());
  ReturnWeights();
  ce_free(&m_cellExpr);
  return result;
}

int CSiteModel::GenerateCells() {
  // Without contagion the two differ in offset: with minimum type 1 and at least 3 types, an
  // expression value of 2 is written as 3 by the spread and as 2 by the scan.
  if (m_bOldModel)
    return fm_generate_scan(m_nCols, m_nRows, m_nNumTypes, m_nMinType, &m_cellExpr,
                            m_nContagionMode, m_contagion.data(), get_current_cell,
                            set_current_cell);
  return fm_generate_spread(m_nCols, m_nRows, m_nNumTypes, m_nMinType, m_nStartPoints, &m_cellExpr,
                            m_nContagionMode, m_contagion.data(), get_current_cell,
                            set_current_cell);
}

int CSiteModel::LoadFromFile(int transferGeoreferencing, int reportErrors, int readerOption) {
  m_nModelType = MODEL_TYPE_SITE;
  RemoveAll();
  const int read = CSpatialModel::LoadFromFile(reportErrors, readerOption);
  // The transfer uses the view map, so it follows the read. It runs even after a failed read, and
  // its own failure replaces the read's result with 0.
  if (transferGeoreferencing && !TransferGeoreferencing()) return 0;
  return read;
}

int CSiteModel::WriteModel() {
  if (m_strModelFile.empty()) return 0;
  std::string text = "Site Model Information\n";
  text += "Model Name: " + m_strName + "\n";
  model_append_spatial_lines(text, *this, "Num Start Points");
  text += "Cell Expression Filename: " +
          (m_strCellExprFile.empty() ? std::string("null") : m_strCellExprFile) + "\n";
  // Every type's value is written, so that no probability is lost on reading the file back.
  model_append_list(text, "Relative Probability\t: ", m_relativeProb, m_nNumTypes);
  model_append_list(text, "Contagion\t: ", m_contagion, m_nNumTypes);
  model_append_view_map(text, *this);
  return model_write_text(m_strModelFile, text);
}
