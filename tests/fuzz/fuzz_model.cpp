// Model files: any text is parsed or refused cleanly, read as a simulation model (with a few
// globals to classify names against) and as a pattern model. Sub-files named by the input
// resolve in the scratch folder, so the input may include itself.
#include "fuzz_files.h"
#include "lang/model_driver.h"
#include "models/fractal_model.h"
#include "models/neutral_model.h"
#include "models/site_model.h"
#include "models/value_model.h"
#include "raster/global_var.h"
#include "raster/raster.h"

namespace {

class FuzzModel : public CLandscapeModel, public CLayerModel, public CDynamicModel {};

GlobalVarMap& globals() {
  static CGlobalVar constant(1, GLOBAL_VAR_CONSTANT, 0, 1, 0);
  static CGlobalVar table(12, GLOBAL_VAR_GLOBAL, 0, 4, 0);
  static CGlobalVar output(1, GLOBAL_VAR_OUTPUT, 0, 1, 0);
  static GlobalVarMap map = {{"k", &constant}, {"g", &table}, {"out", &output}};
  return map;
}

ViewMap g_outputs = {{"veg", "<unassigned>"}};

void resolve(int type, CLandscapeModel* model, ModelFacets* facets) {
  model_default_facets(type, model, facets);
  if (type == MODEL_TYPE_SIMULATION) {
    facets->globals = &globals();
    facets->output_views = &g_outputs;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_files::write("model.mrb", data, size);
  const std::string path = fuzz_files::path("model.mrb");
  set_model_facet_resolver(resolve);
  const StringVarMap vars = {{"dir", fuzz_files::folder()}, {"x", "model.mrb"}};
  for (int type : {MODEL_TYPE_SIMULATION, MODEL_TYPE_NEUTRAL}) {
    FuzzModel model;
    model.m_inputViewMap = {{"veg", "nowhere"}};
    ParseModel(path.c_str(), nullptr, type, &model, 0, type == MODEL_TYPE_SIMULATION, &vars, 1,
               nullptr, 0);
  }
  // The pattern models themselves, so that their statements fill real arrays.
  {
    CSRaster layer;
    CNeutralModel neutral;
    CSiteModel site;
    CFractalModel fractal;
    CValueModel value;
    neutral.m_pLayer = site.m_pLayer = fractal.m_pLayer = &layer;
    set_model_facet_resolver(nullptr);
    ParseModel(path.c_str(), nullptr, MODEL_TYPE_NEUTRAL, &neutral, 0, 0, &vars, 1, nullptr, 0);
    ParseModel(path.c_str(), nullptr, MODEL_TYPE_SITE, &site, 0, 0, &vars, 1, nullptr, 0);
    ParseModel(path.c_str(), nullptr, MODEL_TYPE_FRACTAL, &fractal, 0, 0, &vars, 1, nullptr, 0);
    ParseModel(path.c_str(), nullptr, MODEL_TYPE_VALUE, &value, 0, 0, &vars, 1, nullptr, 0);
  }
  // Declarations of the input enter the map: drop them, so that every input starts alike.
  GlobalVarMap& map = globals();
  for (auto it = map.begin(); it != map.end();) {
    if (it->first == "k" || it->first == "g" || it->first == "out") {
      ++it;
    } else {
      delete it->second;
      it = map.erase(it);
    }
  }
  return 0;
}
