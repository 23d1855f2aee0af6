/*
 * Keeps the installed model-file port and pattern-model factory in file-level pointers that the
 * accessors read on each call. Installing null puts the built-in default back, so
 * model_file_port() has an object to return even before anything is installed.
 */
#include "app/app_ports.h"

#include "app/pattern_models.h"
#include "runtime/error_report.h"

namespace {

ModelFilePort g_defaultModel;
ModelFilePort* g_model = &g_defaultModel;
PatternModelFactory g_patterns = app_pattern_models;

int not_available(const char* what, const std::string& path) {
  report_error((std::string(what) + " not available in this build: " + path).c_str(), nullptr);
  return 0;
}

}  // namespace

int ModelFilePort::LoadModelFile(const std::string& path, StringVariables&) {
  return not_available("Model files are", path);
}

int ModelFilePort::SaveModelFile(const std::string& path) {
  return not_available("Model files are", path);
}

ModelFilePort& model_file_port() { return *g_model; }
// The port is borrowed, not owned: it must stay alive until another one, or null, is installed.
void app_install_model_file_port(ModelFilePort* port) { g_model = port ? port : &g_defaultModel; }

void app_install_pattern_models(PatternModelFactory factory) {
  g_patterns = factory ? factory : app_pattern_models;
}

std::unique_ptr<PatternModel> make_pattern_model(PatternKind kind, CMarboDoc& doc) {
  return g_patterns ? g_patterns(kind, doc) : nullptr;
}
