// The pattern models on the simulation clock.

#include "models/dynamic_pattern.h"

#include <string>

#include "models/fractal_model.h"
#include "models/model_hooks.h"
#include "models/model_text.h"
#include "models/neutral_model.h"
#include "raster/current_raster.h"
#include "raster/raster.h"
#include "raster/raster_doc.h"
#include "runtime/error_report.h"
#include "runtime/scheduler.h"

namespace {

double period_delay(double period) { return period > 0.0 ? period : SIM_DELAY_TRIGGER; }

// The next regeneration of a pattern model after its output frequency. 1.
int schedule_regeneration(CSpatialModel* m, SimEventHandler self) {
  sim_schedule_event(period_delay(m->m_dOutputFrequency), self, m, 1);
  return 1;
}

// One scheduled regeneration of the model behind data (nothing at the end of a run, flag -1,
// or of the simulation, flag 3) into its layer, made current for the call and restored after.
// generate returns 1 on success; then the layer is marked modified, the document redrawn and
// the next regeneration scheduled; otherwise failure is reported and the model stays idle for
// the rest of the run.
template <typename Model, typename Generate>
int32_t regenerate(void* data, int32_t flag, SimEventHandler self, const char* failure,
                   Generate generate) {
  if (flag == -1 || flag == 3) return 1;
  auto* m = static_cast<Model*>(static_cast<CSpatialModel*>(data));
  CSRaster* layer = m->m_pLayer;
  int ok = 0;
  if (layer && layer->GetData() && static_cast<int>(layer->GetRows()) == m->m_nRows &&
      static_cast<int>(layer->GetCols()) == m->m_nCols) {
    const CurrentRaster saved = current_raster;
    store_current_raster(layer->GetData(), layer->GetCellType(),
                         static_cast<int>(layer->GetCols()));
    ok = generate(*m) == 1;
    current_raster = saved;
  }
  if (!ok) {
    report_error(failure, nullptr);
    return 1;
  }
  layer->SetModified(1);
  if (m->m_pDoc) m->m_pDoc->RedrawView(1);
  return schedule_regeneration(m, self);
}

}  // namespace

int32_t dynamic_neutral_callback(void* data, int32_t flag) {
  return regenerate<CNeutralModel>(data, flag, dynamic_neutral_callback,
                                   "Generating dynamic neutral model. Stopping model.",
                                   [](CNeutralModel& m) { return m.GenerateCells(); });
}

int32_t dynamic_fractal_callback(void* data, int32_t flag) {
  return regenerate<CFractalModel>(data, flag, dynamic_fractal_callback,
                                   "Generating dynamic fractal model. Stopping model.",
                                   [](CFractalModel& m) { return m.GenerateCells(); });
}

int32_t dynamic_site_callback(void* data, int32_t flag) {
  return regenerate<CDynamicSiteModel>(data, flag, dynamic_site_callback,
                                       "Dynamic generating site model. Stopping model.",
                                       [](CDynamicSiteModel& m) {
                                         const CellExpression& ce = m.m_cellExpr;
                                         if (!m.m_bSimulating || !ce.registry || !ce.frame)
                                           return 0;
                                         return m.GenerateCells();
                                       });
}

int CNeutralModel::BeginRun(int) { return schedule_regeneration(this, dynamic_neutral_callback); }

int CFractalModel::BeginRun(int) { return schedule_regeneration(this, dynamic_fractal_callback); }

int CDynamicSiteModel::BeginSimulation(int runs, double length) {
  m_bSimulating = 0;
  if (Prepare() != 1 || CDynamicModel::BeginSimulation(runs, length) != 1 ||
      LockInitialState(runs, length) != 1)
    return 0;
  m_bSimulating = 1;
  return 1;
}

int CDynamicSiteModel::BeginRun(int) { return schedule_regeneration(this, dynamic_site_callback); }

int CDynamicSiteModel::EndRun(int run) {
  // The lent weights stay for the later runs of the simulation and go back at its end.
  if (run == -1) {
    ReturnWeights();
    ce_free(&m_cellExpr);
    m_bSimulating = 0;
  }
  const int ended = CDynamicModel::EndRun(run);
  const int unlocked = UnlockInitialState(run);
  return ended == 1 && unlocked == 1 ? 1 : 0;
}

void CDynamicSiteModel::Update() {
  const int generated = Generate();
  // Generate frees the cell expression; the scheduled regenerations of a running simulation
  // still need it prepared.
  if (m_bSimulating && Prepare() != 1) m_bSimulating = 0;
  if (generated != 0 && m_pDoc) m_pDoc->RedrawView(1);
}

int32_t dynamic_value_callback(void* data, int32_t flag) {
  auto* m = static_cast<CDynamicValueModel*>(static_cast<CValueModel*>(data));
  if (flag == -1 || flag == 3 || m->m_nEvaluating != 0) return 1;
  ++m->m_nEvaluating;
  const int ok = m->Evaluate();
  --m->m_nEvaluating;
  if (!ok) {
    report_error("Dynamic generating value model. Stopping model.", nullptr);
    return 1;
  }
  if (m->m_bOutput && m->m_pOutputFile) {
    std::string text = "\t";
    model_append_fixed(text, m->m_dResult);
    std::fputs(text.c_str(), m->m_pOutputFile);
  }
  model_value_evaluated(m);  // a dialog graphing the model takes the result
  if (m->m_bReschedule && m->m_dOutputFrequency > 0.0)
    sim_schedule_event(m->m_dOutputFrequency, dynamic_value_callback, static_cast<CValueModel*>(m),
                       1);
  return 1;
}

CDynamicValueModel::CDynamicValueModel() { m_dOutputFrequency = 1.0; }

CDynamicValueModel::~CDynamicValueModel() {
  sim_cancel_event(dynamic_value_callback, static_cast<CValueModel*>(this), 1);
  if (m_pOutputFile) std::fclose(m_pOutputFile);
}

void CDynamicValueModel::Stop() {
  sim_cancel_event(dynamic_value_callback, static_cast<CValueModel*>(this), 1);
  Unregister();
}

int CDynamicValueModel::BeginSimulation(int runs, double length) {
  if (Prepare() != 1 || CDynamicModel::BeginSimulation(runs, length) != 1 ||
      LockInitialState(runs, length) != 1)
    return 0;
  return 1;
}

int CDynamicValueModel::BeginRun(int run) {
  sim_schedule_event(period_delay(m_dOutputFrequency), dynamic_value_callback,
                     static_cast<CValueModel*>(this), 1);
  if (!m_bOutput) return 1;
  if (!m_pOutputFile) {
    m_pOutputFile = std::fopen(m_strOutputFile.c_str(), "w");
    if (!m_pOutputFile) {
      report_error("Opening output file", nullptr);
      return 0;
    }
  }
  std::fprintf(m_pOutputFile, "\nRun %d", run);
  return 1;
}

int CDynamicValueModel::EndRun(int run) {
  if (m_bOutput && m_pOutputFile && run == -1) {
    std::fclose(m_pOutputFile);
    m_pOutputFile = nullptr;
    ce_free(&m_cellExpr);
  }
  const int ended = CDynamicModel::EndRun(run);
  const int unlocked = UnlockInitialState(run);
  return ended == 1 && unlocked == 1 ? 1 : 0;
}
