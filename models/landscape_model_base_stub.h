// Stand-in for the landscape model bases and the dynamic-model interface until the engine's
// own classes arrive: the same fields, virtual operations and base behaviours, nothing more.
// Included only through models/model_bases.h.
#pragma once

#include <map>
#include <string>

#include "raster/georeference.h"
#include "runtime/error_report.h"

class CLandscapeModel;

// The model-file reader as the bases reach it: path, substitution path (null for none), model
// type, model, report errors, check states, string variables (or null). 1 success, -1 failure.
using LandscapeModelReader = int (*)(const char* path, const char* substPath, int modelType,
                                     CLandscapeModel* model, int reportErrors, int checkStates,
                                     std::map<std::string, std::string>* stringVars);

// The reader that ReadModel calls; the parser library installs it. Null until then.
inline LandscapeModelReader landscape_model_reader = nullptr;

class CLandscapeModel {
 public:
  CLandscapeModel() { m_georef.Set(0.0, 0.0, 0.0, 0.0, 1, 11, 0, 0); }
  virtual ~CLandscapeModel() { m_stringVarMap.clear(); }
  CLandscapeModel(const CLandscapeModel&) = delete;
  CLandscapeModel& operator=(const CLandscapeModel&) = delete;

  virtual int Reset() { return 1; }
  // 0 without a model file; otherwise the reader's result (1, or -1).
  virtual int ReadModel(int reportErrors, const std::string& substPath, int checkStates,
                        std::map<std::string, std::string>* stringVars) {
    if (m_strModelFile.empty()) return 0;
    if (!landscape_model_reader) {
      report_error("No model-file reader is installed", "ParseModel");
      return -1;
    }
    return landscape_model_reader(m_strModelFile.c_str(),
                                  substPath.empty() ? nullptr : substPath.c_str(), m_nModelType,
                                  this, reportErrors, checkStates, stringVars);
  }
  virtual int WriteModel() { return 1; }

  int m_nModelType = 0;
  std::string m_strName;
  std::string m_strModelFile;
  int m_nRows = 100;
  int m_nCols = 100;
  CGeoreference m_georef;
  double m_dOutputFrequency = 0.0;
  std::map<std::string, std::string> m_stringVarMap;
};

class CDynamicModel {
 public:
  CDynamicModel() = default;
  virtual ~CDynamicModel() = default;

  virtual int BeginSimulation(int /*runs*/, double /*length*/) { return 1; }
  virtual int BeginRun(int /*run*/) { return 1; }
  virtual int EndRun(int /*run*/) { return 1; }
  virtual void Update() {}
};
