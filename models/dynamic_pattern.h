// The pattern models on the simulation clock: the neutral, fractal and site-specific models
// regenerate their layer, and the value model evaluates its summary, at the period of their
// output frequency while they are registered among the active dynamic models.
//
// The scheduled callbacks and the dynamic operations run on the simulation thread; the
// regenerations write the layer there (the engine's safe points are its scheduled handlers).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "models/site_model.h"
#include "models/value_model.h"

class CRasterDoc;

// The scheduled handlers (data: the model). Flags -1 (cancelled) and 3 do nothing. 1.
int32_t dynamic_neutral_callback(void* model, int32_t flag);
int32_t dynamic_fractal_callback(void* model, int32_t flag);
int32_t dynamic_site_callback(void* model, int32_t flag);
int32_t dynamic_value_callback(void* model, int32_t flag);

class CDynamicSiteModel : public CSiteModel, public CDynamicModel {
 public:
  // Prepares the cell expression (kept for the whole simulation) and locks the initial-state
  // documents. 1, or 0 at the first step that fails.
  int BeginSimulation(int runs, double length) override;
  // Schedules the first regeneration of the run. 1.
  int BeginRun(int run) override;
  // Unlocks the documents; at the end of the simulation (-1) the lent weights go back and the
  // cell expression is freed. 1 or 0.
  int EndRun(int run) override;
  // Regenerates at once (a layer the model listens to changed) and redraws the document.
  void Update() override;

  CRasterDoc* m_pDoc = nullptr;  // not owned; set by the document
  int m_bSimulating = 0;         // the cell expression is prepared for the simulation
};

class CDynamicValueModel : public CValueModel, public CDynamicModel {
 public:
  CDynamicValueModel();
  // Closes an open output file.
  ~CDynamicValueModel() override;

  void Register() { CDynamicModel::Register(); }
  // Cancels the pending evaluation and leaves the active dynamic models.
  void Stop();
  int BeginSimulation(int runs, double length) override;
  // Schedules the evaluation; with output, opens the output file when none is open and
  // writes "\nRun %d". 1, or 0 after "Opening output file".
  int BeginRun(int run) override;
  // At the end of the simulation (-1) the output file is closed and the expression freed.
  int EndRun(int run) override;
  void Update() override { Evaluate(); }

  int m_bOutput = 0;
  std::string m_strOutputFile;
  FILE* m_pOutputFile = nullptr;
  int m_bReschedule = 0;
  int m_nEvaluating = 0;  // non-zero while a scheduled evaluation runs
};
