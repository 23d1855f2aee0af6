// The landscape event simulation model: the model a simulation model file describes (its
// landscape event files and their states, the layers that carry its variables, its global
// variables and constants, macros, time units and record file), with the operations that load
// it, set it up for simulation and write its model file.
//
// There is one program-wide instance. Loading, set-up and writing run on the user-interface
// thread (or in the scenario executor) while no simulation runs; nothing here takes a lock.
// Every failure is reported through report_error (no module word) and answered with 0.
//
// The readers of landscape event files and cell-expression files live above this library:
// the program installs them once with marbo_set_readers (lang/marbo_readers.h:
// marbo_readers_install).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/dynamic_model.h"
#include "engine/landscape_event.h"
#include "engine/landscape_model.h"
#include "expr/cell_expression.h"

// File states of landscape event files.
enum MarboEventState : int {
  MARBO_EVENT_OFF = 0,  // read and validated at set-up, never scheduled
  MARBO_EVENT_ON = 1,
  MARBO_EVENT_DEBUG = 2,  // on, and read with the range checks of assignments
};

// The two file readers set-up uses: (path, record, rows, cols, report errors, debug, globals)
// and (path, expression, rows, cols, report errors, globals, use the caller's registry); each
// answers 1 on success.
struct MarboReaders {
  int (*event_file)(const char*, LandscapeEvent*, int, int, int, int,
                    const GlobalVarMap*) = nullptr;
  int (*cell_expression_file)(const char*, CellExpression*, int, int, int, const GlobalVarMap*,
                              int) = nullptr;
};
// Installs the readers (null members: set-up reports that no reader is installed).
void marbo_set_readers(const MarboReaders& readers);
// The readers installed (the pattern models read their cell-expression files through them).
const MarboReaders& marbo_readers();

class CMarboModel : public CLandscapeModel, public CLayerModel, public CDynamicModel {
 public:
  CMarboModel();
  ~CMarboModel() override;
  CMarboModel(const CMarboModel&) = delete;
  CMarboModel& operator=(const CMarboModel&) = delete;

  // Rebuilds the event records from m_eventFiles (defaults of a landscape event), sets the
  // record-file flag back to 1 and drops the macro registry and frame. 1, or 0 after
  // "Allocating landscape event".
  int Reset() override;
  // Empties the model and reads m_strModelFile through ReadModel; with checkStates the model
  // adopts the georeference of the first initial-state document that has one. The reader's
  // result (1 or -1), or 0 when an initial-state document is missing.
  int LoadModelFile(const StringVarMap* stringVars, int checkStates, int reportErrors,
                    const char* substPath);
  // Reset, ReadLandscapeEvents, InitOutputModels, TransferGeoreferencing, then registers the
  // model for simulation. 1, or 0 at the first failing step; the model is then not registered.
  int Setup();
  // Reads and validates every landscape event file (off ones too) and every macro, enters the
  // layers and implicit globals the events name, and builds the macro registry and frame.
  int ReadLandscapeEvents();
  // Prepares every output layer (run 0 at set-up, the run number at the start of a run): the
  // model's size, a cell type that fits its range, its initial state (cells copied, or
  // resampled by nearest neighbour) or its fill value; then resets the global variables.
  // Accumulated layers and accumulators keep their values after the first run. Colour tables
  // and legends of the output layers are not set here. 1, or 0 at the first failure.
  int InitOutputModels(int run);
  // Copies georeferences between the model, its initial-state and its output documents. 1 or 0.
  int TransferGeoreferencing();
  // Writes the model file m_strModelFile (a fixed subset of the language). 1 or 0.
  int WriteModelFile();

  // The key of a global declared LOCAL in the event of that ordinal (from 1): "name!ordinal".
  static std::string LocalKey(const std::string& name, int ordinal);

  std::string m_strMajorUnit = "Years";
  std::string m_strMinorUnit = "Days";
  double m_dUnitRatio = 365.25;
  double m_dRunLength = 36525.0;
  std::map<std::string, int> m_eventFileStates;
  std::vector<std::string> m_eventFiles;
  std::map<std::string, LandscapeEvent*> m_events;  // owned
  std::vector<std::string> m_macroFiles;
  std::map<std::string, CellExpression*> m_macros;  // owned; keyed by the macro file
  std::vector<std::string> m_macroNames;            // name i belongs to file i
  std::map<std::string, double> m_macroHandles;     // macro file to its expression's handle
  ViewMap m_outputViewMap;
  int m_nOutputMapCount = 0;
  std::vector<std::string> m_accumulateList;  // no duplicates
  GlobalVarMap m_globals;                     // owned
  std::string m_strRecordFile;
  int m_bResetRecordFiles = 1;
  Registry* m_pMacroRegistry = nullptr;    // owned
  VariableFrame* m_pMacroFrame = nullptr;  // owned

 private:
  void FreeEvents();
  void FreeMacros();
  void FreeGlobals();
  void FreeMacroState();
  int ReadEvents();
  int RegisterMacroVariables();
  int ReadMacros();
};

// Frees a macro's cell expression as the model does: its shared registry and frame are left
// alone, its handle is released. Null is ignored.
void marbo_free_macro(CellExpression* ce);
