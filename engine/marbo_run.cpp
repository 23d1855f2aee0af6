// The simulation model in a simulation: begin-simulation, begin-run, end-run and the display
// refresh of its output documents. Simulation thread only.
#include <cstdint>
#include <string>

#include "engine/life_cycle.h"
#include "engine/marbo_model.h"
#include "engine/marbo_util.h"
#include "engine/record_files.h"
#include "eval/structured/link_store.h"
#include "raster/global_var.h"
#include "raster/raster_doc.h"
#include "runtime/cell_types.h"
#include "runtime/error_report.h"
#include "runtime/frame.h"
#include "runtime/safe_file.h"
#include "runtime/scheduler.h"

int layer_refresh_callback(CRasterDoc* doc, int flag) {
  if (flag == 3 || flag == -1 || !doc) return 1;
  if (doc->m_bPainted) {
    doc->m_bPainted = 0;
    doc->RedrawView(1);
  } else if (doc->m_dRefreshInterval > 0.0) {
    doc->m_dRefreshInterval *= 2.0;  // the views are behind
  }
  sim_schedule_event(doc->m_dRefreshFrequency > 0.0 ? doc->m_dRefreshInterval : -2.0,
                     layer_refresh_event, doc, 0);
  return 1;
}

int32_t layer_refresh_event(void* doc, int32_t flag) {
  return layer_refresh_callback(static_cast<CRasterDoc*>(doc), flag);
}

int CMarboModel::BeginSimulation(int runs, double length) {
  CDynamicModel::BeginSimulation(runs, length);
  // A failed start gives back the locks it took (the final end-run stops at the same missing
  // document), so the documents do not stay locked after a simulation that never ran.
  if (LockInitialState(runs, length) != 1) {
    UnlockInitialState(-1);
    return 0;
  }
  if (!marbo_each_document(m_outputViewMap,
                           "Locking output state layer for variable %s: Cannot locate viewname: %s",
                           [](CRasterDoc* doc) { ++doc->m_nLockCount; })) {
    EndRun(-1);
    return 0;
  }
  if (!m_strRecordFile.empty() && !WriteScenarioRecord(runs, length)) {
    EndRun(-1);
    return 0;
  }
  if (!OpenRecordFiles(runs, length)) {
    EndRun(0);
    EndRun(-1);
    return 0;
  }
  return 1;
}

int CMarboModel::BeginRun(int run) {
  if (!InitOutputModels(run)) return 0;
  if (!(run == 1 ? RegisterVariables() : ResetLayerVariables())) return 0;
  lse_free_aux_layers();
  if (!EachEventInUse([](LandscapeEvent* event) { return lse_schedule_event(event) == 1; }))
    return 0;
  if (lse_alloc_aux_layers() != 1) return 0;
  const int scheduled = marbo_each_document(
      m_outputViewMap, "Scheduling output for variable %s: Cannot locate output viewname: %s",
      [this](CRasterDoc* doc) {
        doc->m_dRefreshInterval = doc->m_dRefreshFrequency;
        sim_schedule_event(m_dOutputFrequency > 0.0 ? m_dOutputFrequency : -2.0,
                           layer_refresh_event, doc, 0);
        if (doc->m_nOutputState == 1) {
          doc->m_nOutputState = 2;
          const double interval =
              doc->m_pOutputPeriodVar ? doc->m_pOutputPeriodVar->GetValue(0) : doc->m_dOutputPeriod;
          if (interval > 0.0) sim_schedule_event(interval, raster_output_event, doc, 0);
          else if (interval == 0.0) sim_schedule_event(-2.0, raster_output_event, doc, 0);
          else doc->m_nOutputState = 1;
        }
        doc->m_nOutputCount = 0;
      });
  if (!scheduled) return 0;
  CDynamicModel::BeginRun(run);
  return 1;
}

int CMarboModel::EndRun(int run) {
  CDynamicModel::EndRun(run);
  if (UnlockInitialState(run) != 1) return 0;
  if (run != -1) return FreeRunContainers();
  if (!marbo_each_document(
          m_outputViewMap,
          "Unlocking output state layer for variable %s: Cannot locate viewname: %s",
          [](CRasterDoc* doc) { --doc->m_nLockCount; }))
    return 0;
  const int closed = EachEventInUse([run](LandscapeEvent* event) {
    lse_close_record_files(event, run);
    if (event->frame) event->frame->slots[VAR_CODE_LOCATION] = nullptr;
    return 1;
  });
  // A batch run keeps its files locked until it ends, so that no other marbo starts writing
  // them between two simulations of its script.
  if (g_interactive.load() != 0) release_in_place_locks();
  if (!closed) return 0;
  lse_free_aux_layers();
  return 1;
}

int CMarboModel::FreeRunContainers() {
  int result = 1;
  for (auto& [file, event] : m_events) {
    Registry* reg = event->registry;
    if (!reg) continue;
    if (!link_free_run_variables(reg)) result = 0;
    for (int i = reg->aspatialStart; i < reg->aspatialStart + reg->numAspatials; ++i) {
      const RegistryEntry& e = reg->entries[i];
      if (e.containerType < REG_CONTAINER_SET || e.containerType > REG_CONTAINER_LIST) continue;
      auto global = m_globals.find(e.name);
      if (global != m_globals.end())
        for (int k = 0; k < global->second->GetDepth(); ++k)
          global->second->SetInitialValue(k, 0.0);
    }
  }
  // Containers that no variable names any more (overwritten handles, dropped copies).
  link_free_all();
  return result;
}
