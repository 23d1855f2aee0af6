// The model-file port of the program: its one simulation model, read and written by the model
// file parsers. Header only: the program and the tests that open model files as the program
// does link the parsers themselves.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/app_ports.h"
#include "engine/marbo_model.h"

class AppModelFile final : public ModelFilePort {
 public:
  int LoadModelFile(const std::string& path, StringVariables& vars) override {
    model_.m_strModelFile = path;
    return model_.LoadModelFile(&vars, 1, 1, nullptr) == 1 ? 1 : 0;
  }
  int Setup() override { return model_.Setup() == 1 ? 1 : 0; }
  int GetCols() override { return model_.m_nCols; }
  int GetRows() override { return model_.m_nRows; }
  void SetCols(int cols) override { model_.m_nCols = cols; }
  void SetRows(int rows) override { model_.m_nRows = rows; }
  double OutputFrequency() override { return model_.m_dOutputFrequency; }
  std::vector<std::pair<std::string, std::string>> OutputViews() override {
    return {model_.m_outputViewMap.begin(), model_.m_outputViewMap.end()};
  }
  int SaveModelFile(const std::string& path) override {
    model_.m_strModelFile = path;
    return model_.WriteModelFile() == 1 ? 1 : 0;
  }
  CMarboModel* Model() override { return &model_; }

 private:
  CMarboModel model_;
};
