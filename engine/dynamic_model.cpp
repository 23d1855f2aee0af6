// The dynamic-model registry.
#include "engine/dynamic_model.h"

#include "runtime/error_report.h"

// Keeps the registered models packed at the front of a fixed array, so a walk needs only the
// count. Adding goes through removal first, and removal also picks a new current model when
// needed.
CDynamicModel* dynamic_models[kMaxDynamicModels] = {};
int dynamic_model_count = 0;
CDynamicModel* current_dynamic_model = nullptr;

int CDynamicModel::BeginSimulation(int, double) { return 1; }
int CDynamicModel::BeginRun(int) { return 1; }
int CDynamicModel::EndRun(int) { return 1; }
void CDynamicModel::Update() {}

CDynamicModel::~CDynamicModel() { RemoveDynamicModel(this); }

int CDynamicModel::AddDynamicModel(CDynamicModel* model) {
  // Frees the model's own place first, so it is not listed twice and can be re-added even when all
  // 16 places are taken.
  RemoveDynamicModel(model);
  if (dynamic_model_count >= kMaxDynamicModels) {
    report_error("Too many dynamic models", nullptr);
    return -1;
  }
  dynamic_models[dynamic_model_count++] = model;
  current_dynamic_model = model;
  return 1;
}

int CDynamicModel::RemoveDynamicModel(CDynamicModel* model) {
  for (int i = 0; i < dynamic_model_count; ++i) {
    if (dynamic_models[i] != model) continue;
    --dynamic_model_count;
    // With A, B, C registered, removing A leaves C, B.
    dynamic_models[i] = dynamic_models[dynamic_model_count];
    dynamic_models[dynamic_model_count] = nullptr;
    if (current_dynamic_model == model)
      current_dynamic_model = dynamic_model_count > 0 ? dynamic_models[0] : nullptr;
    return 1;
  }
  return 1;
}
