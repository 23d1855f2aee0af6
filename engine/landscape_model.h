// The bases of every model read from a model file: CLandscapeModel (type, name, file, layer
// size, georeference, output frequency, string variables) and CLayerModel (the documents that
// hold the initial state of the model's variables); and the substitution of $name$ string
// variables that the model-file reader and the scenario language share.
//
// The model-file reader lives above this library: the program installs it once with
// set_model_file_reader (lang/model_driver.h: model_reader_install).
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "raster/georeference.h"
#include "runtime/registry.h"

class CGlobalVar;

// String variables, name (without dollar signs) to value; global variables by name. Ordered,
// so that every walk of a map is reproducible.
using StringVarMap = std::map<std::string, std::string>;
using GlobalVarMap = std::map<std::string, CGlobalVar*>;
// Model variable name to the name of a layer document; kUnassignedView means none.
using ViewMap = std::map<std::string, std::string>;

inline constexpr const char* kUnassignedView = "<unassigned>";

// Model types: what the model-file reader admits.
enum ModelType : int {
  MODEL_TYPE_NONE = 0,
  MODEL_TYPE_NEUTRAL = 1,
  MODEL_TYPE_SITE = 2,
  MODEL_TYPE_FRACTAL = 3,
  MODEL_TYPE_VALUE = 4,
  MODEL_TYPE_SIMULATION = 5,
};

class CLandscapeModel {
 public:
  CLandscapeModel() = default;
  // A model is not copied: the derived models own their layers and expressions.
  CLandscapeModel(const CLandscapeModel&) = delete;
  CLandscapeModel& operator=(const CLandscapeModel&) = delete;

  // 1 = success. The base returns 1.
  virtual int Reset();
  // Reads m_strModelFile through the installed model-file reader: 1 success, -1 failure, 0
  // without reading when no model file is set. substPath (may be null or "") is the path
  // whose folder resolves relative file names in place of the model file's own.
  virtual int ReadModel(int reportErrors, const char* substPath, int checkStates,
                        const StringVarMap* stringVars);
  // 1 = success. The base returns 1.
  virtual int WriteModel();

  virtual ~CLandscapeModel();

  int m_nModelType = MODEL_TYPE_NONE;
  std::string m_strName;
  std::string m_strModelFile;
  int m_nRows = 100;
  int m_nCols = 100;
  CGeoreference m_georef;  // unset: all bounds 0, projection 1, zone 11
  double m_dOutputFrequency = 0.0;
  StringVarMap m_stringVarMap;  // emptied at the start of every read of the model file
};

// The reader: (path, substitution path or null, model type, model, report errors, check
// states, caller's string variables or null, clear string map, reload target or null, reload
// sequenced) -> 1 or -1.
using ModelFileReader = int (*)(const char*, const char*, int, CLandscapeModel*, int, int,
                                const StringVarMap*, int, CGlobalVar*, int);
// Installs the reader (null removes it); returns the one installed before.
ModelFileReader set_model_file_reader(ModelFileReader reader);

class CLayerModel {
 public:
  // Binds each mapped variable of the registry to its initial-state document's layer (an
  // unassigned one to zeroed cells of its own when registerUnassigned is set). 1, or 0 at
  // the first failure after reporting it.
  int RegisterVariables(Registry* registry, int registerUnassigned);
  // Adds one to (or, for run -1 only, subtracts one from) the lock count of every assigned
  // initial-state document. 1, or 0 after reporting a missing document; documents handled
  // before it stay as they are.
  int LockInitialState(int runs, double length);
  int UnlockInitialState(int run);
  // Empties the map and the count. 1.
  int RemoveAll();
  // Writes the count line and one "variable = view" line per entry. 1.
  int Print(FILE* file) const;

  int m_nInputMapCount = 0;  // mappings the model-file reader counted
  ViewMap m_inputViewMap;
};

// Replaces every $name$ in text by the string variable's value and, with a globals map, turns
// a result that names a single-valued global variable into its first value. Mode 0 reports
// an unknown name, mode 1 fails quietly on one, any other mode keeps the bare name. 1, or 0
// (out is then unchanged).
int expand_string_variables(const std::string& text, std::string& out, const StringVarMap& vars,
                            const GlobalVarMap* globals, int mode);
