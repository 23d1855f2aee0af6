// The simulation model's model files and table files: the input is a model file (first byte
// even) or a table file (first byte odd) that fixed model files read in every table form.
// Either way it is read or refused cleanly, and nothing of a refused model is registered.
#include "engine/marbo_model.h"
#include "fuzz_files.h"
#include "lang/marbo_readers.h"
#include "lang/model_driver.h"
#include "raster/global_var.h"

#include <cstring>

namespace {

const char* const kTableModels[] = {
    "Marbo Model\nGlobal Variables:\n t = table.dat BINARY\n u = table.dat SEQ BINARY 1\n",
    "Marbo Model\nGlobal Variables:\n t = table.dat ASCII\n u = table.dat ASCII SEQ\n",
    "Marbo Model\nGlobal Variables:\n t = table.dat\n u = table.dat 1 SEQ\n ACCUMULATE\n",
    "Marbo Model\nLegends:\n v = table.dat\n",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = (marbo_readers_install(), true);
  (void)installed;
  if (size < 1) return 0;
  const bool table = data[0] & 1;
  if (table) {
    fuzz_files::write("table.dat", data + 1, size - 1);
    for (const char* text : kTableModels) {
      fuzz_files::write("model.mrb", reinterpret_cast<const uint8_t*>(text), std::strlen(text));
      CMarboModel model;
      model.m_strModelFile = fuzz_files::path("model.mrb");
      model.LoadModelFile(nullptr, 0, 0, nullptr);
    }
    CGlobalVar target(12, GLOBAL_VAR_GLOBAL, 0, 3, 0);
    CMarboModel model;
    ParseModel(fuzz_files::path("table.dat").c_str(), nullptr, MODEL_TYPE_SIMULATION, &model, 0, 0,
               nullptr, 0, &target, data[0] & 2);
    return 0;
  }
  fuzz_files::write("model.mrb", data + 1, size - 1);
  CMarboModel model;
  model.m_strModelFile = fuzz_files::path("model.mrb");
  if (model.LoadModelFile(nullptr, 0, 0, nullptr) == 1) {
    model.m_strModelFile = fuzz_files::path("written.mrb");
    model.WriteModelFile();
  }
  if (dynamic_model_count != 0) std::abort();  // loading never registers
  return 0;
}
