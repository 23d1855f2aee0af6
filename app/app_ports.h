// The seams between the documents and the parts of the program that are not built into this
// library: the desktop (app/desktop_port.h), the dynamic model of model files, and the pattern
// models. Each is an interface whose defaults do nothing (no dialog exists, no window) or
// report that the part is not available, until the part installs its own.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/desktop_port.h"
#include "app/scenario_port.h"

class CDynamicModel;
class CMarboDoc;
class CMarboModel;
class CRasterImageDoc;

// The dynamic model of model files.
class ModelFilePort {
 public:
  virtual ~ModelFilePort() = default;
  // Sets the model-file path and loads it. 1, or 0 (the loader reports).
  virtual int LoadModelFile(const std::string& path, StringVariables& vars);
  virtual int Setup() { return 0; }
  virtual int GetCols() { return 0; }
  virtual int GetRows() { return 0; }
  virtual void SetCols(int) {}
  virtual void SetRows(int) {}
  virtual double OutputFrequency() { return 0.0; }
  // Model variable -> output view name ("<unassigned>" for none), in the map's order.
  virtual std::vector<std::pair<std::string, std::string>> OutputViews() { return {}; }
  // Save As "Marbo simulation model": stores the path and writes. 1, or 0.
  virtual int SaveModelFile(const std::string& path);
  // The program's simulation model; null when there is none.
  virtual CMarboModel* Model() { return nullptr; }
};
ModelFilePort& model_file_port();
void app_install_model_file_port(ModelFilePort* port);

// The pattern models a document opens and saves.
enum class PatternKind { Neutral, Fractal, Site, Value };

class PatternModel {
 public:
  virtual ~PatternModel() = default;
  // Sets the model-file path and reads the file. 1 on success.
  virtual int Load(const std::string& path) = 0;
  virtual void SetSize(int cols, int rows) = 0;
  virtual std::string Name() const = 0;
  // Generates the layer (evaluates, for the value model). 1 on success.
  virtual int Run() = 0;
  virtual double OutputFrequency() const = 0;
  // Joins the active dynamic models.
  virtual void Register() = 0;
  // Stores the path and writes the model file. 1, or 0.
  virtual int Save(const std::string& path) = 0;
  // The dynamic-model side: the model itself, the model on the simulation clock it is bound
  // to, and the input views it listens to (site models only). A document's site model is
  // bound to the program's simulation model until BindClockModel binds it to another (the
  // dynamic site and value dialogs bind it to their own models); null restores the default.
  virtual CDynamicModel* Dynamic() { return nullptr; }
  virtual CDynamicModel* ClockModel() { return nullptr; }
  virtual void BindClockModel(CDynamicModel*) {}
  virtual std::vector<std::string> InputViews() const { return {}; }
};

// Makes the document's model of a kind (the value model is program-wide: every call may give
// the same one); null when the kind is not available, which the document reports.
using PatternModelFactory = std::unique_ptr<PatternModel> (*)(PatternKind kind, CMarboDoc& doc);
void app_install_pattern_models(PatternModelFactory factory);
std::unique_ptr<PatternModel> make_pattern_model(PatternKind kind, CMarboDoc& doc);
