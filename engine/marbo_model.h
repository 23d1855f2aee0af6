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

class CRasterDoc;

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
  // resampled by nearest neighbour) or its fill value, with colours and legend labels; then
  // resets the global variables. Accumulated layers and accumulators keep their values after
  // the first run; a layer that is its own initial state keeps its values (converted when its
  // cell type changes). 1, or 0 at the first failure.
  int InitOutputModels(int run);
  // Copies georeferences between the model, its initial-state and its output documents. 1 or 0.
  int TransferGeoreferencing();
  // Writes the model file m_strModelFile (a fixed subset of the language). 1 or 0.
  int WriteModelFile();

  // A simulation, on the simulation thread. BeginSimulation locks the initial-state and output
  // documents, writes the scenario record file and opens the event record files (1, or 0).
  // BeginRun prepares the output layers, binds (run 1) or resets (later runs) the variables,
  // schedules every event in use, the output documents' refresh and their periodic output (1,
  // or 0 to stop the simulation). EndRun frees the run's structured containers; with -1 it
  // closes the record files and unlocks the documents (1 or 0).
  int BeginSimulation(int runs, double length) override;
  int BeginRun(int run) override;
  int EndRun(int run) override;

  // Binds every registered variable of the events and of the macro registry to its storage:
  // output layers, initial-state layers or internal cells, and the global variables' values.
  // Run 1 only. 1, or 0 at the first failure.
  int RegisterVariables();
  // Zeroes the internal layers of every event (runs after the first). 1 or 0.
  int ResetLayerVariables();
  // Binds again the document of that name (a view, or a variable without output view) and the
  // global variable of that name, after a reload during a simulation. 1 or 0.
  int RebindLayer(const std::string& name);

  // Writes "marboModelReport.txt" and "marboModelReport2.txt" in the working folder: every
  // layer and global by category, with the events and macros that use it.
  void WriteModelReport();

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
  // Binds the global's values in the registry (1, or 0 after "Registering global variable").
  int BindGlobal(Registry* registry, const std::string& name, CGlobalVar* global);
  int BindEventGlobals(LandscapeEvent* event, int ordinal);
  int BindMacroRegistry();
  void SizeMacroRegistry();
  int WriteScenarioRecord(int runs, double length);
  int OpenRecordFiles(int runs, double length);
  int FreeRunContainers();
  bool InUse(const std::string& file) const;
  // Calls f (1 goes on, 0 stops) with the event of every file in use, in file order: 1, or 0
  // when f stopped or an event is missing ("Missing landscape event for file").
  template <typename F>
  int EachEventInUse(F&& f) {
    for (const std::string& file : m_eventFiles) {
      if (!InUse(file)) continue;
      auto it = m_events.find(file);
      if (it == m_events.end()) return MissingEvent(file);
      if (!f(it->second)) return 0;
    }
    return 1;
  }
  int MissingEvent(const std::string& file) const;
};

// The scheduled display refresh of an output document (flag 0 fires; 3 or -1 cancel): asks
// for a redraw once the views have painted the last one, otherwise doubles the interval, then
// schedules itself again. 1.
int layer_refresh_callback(CRasterDoc* doc, int flag);
// The same as a scheduler handler, its data being the document.
int32_t layer_refresh_event(void* doc, int32_t flag);

// Frees a macro's cell expression as the model does: its shared registry and frame are left
// alone, its handle is released. Null is ignored.
void marbo_free_macro(CellExpression* ce);
