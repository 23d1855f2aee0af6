// Reading model files (simulation model files and the generator model files) into a
// landscape model.
//
// Each call runs one complete parse with state of its own; nothing is carried from one parse
// to the next. Errors go through report_error (when errors are reported) and always make the
// call return -1.
#pragma once

#include "engine/dynamic_model.h"
#include "engine/landscape_model.h"

class CGlobalVar;
class CSpatialModel;
class CNeutralModel;
class CFractalModel;
class CValueModel;

// The parts of the model that the statements of a model type fill. The default resolver
// finds the layer-model and dynamic-model parts of types 2, 4 and 5; the models that
// hold further parts install a resolver that adds them.
struct ModelFacets {
  CLandscapeModel* landscape = nullptr;
  CLayerModel* layer = nullptr;
  CDynamicModel* dynamic = nullptr;
  // The simulation model's global variables and variable-output view map.
  GlobalVarMap* globals = nullptr;
  ViewMap* output_views = nullptr;
  // What a CELL EXPRESSION FILE statement sets (site and value models).
  std::string* cell_expression_file = nullptr;
  // The pattern models' own parts.
  CSpatialModel* spatial = nullptr;
  CNeutralModel* neutral = nullptr;
  CFractalModel* fractal = nullptr;
  CValueModel* value = nullptr;
};

using ModelFacetResolver = void (*)(int type, CLandscapeModel* model, ModelFacets* facets);
// Installs a resolver (null restores the default); returns the one installed before.
ModelFacetResolver set_model_facet_resolver(ModelFacetResolver resolver);
void model_default_facets(int type, CLandscapeModel* model, ModelFacets* facets);

// Reads the model file at path into model. substPath (null: the path itself) gives the
// folder that relative file names are resolved against. With clearStringMap the model's
// string variables are emptied first. A reload target makes the file a bare table that
// refills that global variable. 1 on success, -1 on failure.
int ParseModel(const char* path, const char* substPath, int modelType, CLandscapeModel* model,
               int reportErrors, int checkStates, const StringVarMap* stringVars,
               int clearStringMap, CGlobalVar* reloadTarget, int reloadSequenced);

// Makes ParseModel the reader of CLandscapeModel::ReadModel.
void model_reader_install();

// The message the last parse composed while errors were not reported ("" when none).
const char* model_error_message();
