// Runs simulation models from their text files through the parsers and the simulation thread,
// in a folder of the test's own (record files land there), with the output documents that
// opening a model file creates.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/marbo_model.h"
#include "lang/marbo_readers.h"
#include "raster/global_var.h"
#include "raster/raster_doc.h"
#include "runtime/error_report.h"
#include "runtime/safe_file.h"
#include "runtime/scheduler.h"
#include "runtime/runtime_state.h"
#include "simcontrol/batch_run.h"
#include "tests/app/app_test_util.h"
#include "tests/runtime/log_capture.h"

using app_test::read_file;
using app_test::write_file;

class ModelRunTest : public LogCaptureTest {
 protected:
  void SetUp() override {
    LogCaptureTest::SetUp();
    g_interactive = 0;
    marbo_readers_install();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    home_ = std::filesystem::current_path();
    folder_ = home_ / (std::string(info->test_suite_name()) + "_" + info->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    model.reset();
    docs_.clear();
    runtime_reset_state();
    release_in_place_locks();
    std::filesystem::current_path(home_);
    LogCaptureTest::TearDown();
  }
  // Copies the files of an example folder into the test's folder.
  static void copy_example(const std::string& name) {
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(MARBO_SOURCE_DIR "/examples/") + name))
      std::filesystem::copy(entry.path(), entry.path().filename(),
                            std::filesystem::copy_options::overwrite_existing |
                                std::filesystem::copy_options::recursive);
  }
  // Copies the example and sets each global of its model file "name = value" written there.
  static void copy_example_setting(
      const std::string& name, const std::string& file,
      const std::vector<std::pair<std::string, std::string>>& globals) {
    copy_example(name);
    std::string text = read_file(file);
    for (const auto& [from, to] : globals) {
      const size_t at = text.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      text.replace(at, from.size(), to);
    }
    write_file(file, text);
  }
  // Opens the model file as the program does: read, create the missing output documents,
  // read again, set up. 1 when the model is set up.
  int open_model(const std::string& path) {
    model->m_strModelFile = path;
    if (model->LoadModelFile(nullptr, 1, 1, nullptr) != 1) return 0;
    bool created = false;
    for (const auto& [variable, view] : model->m_outputViewMap) {
      if (view == kUnassignedView || find_document_index(view) >= 0) continue;
      document(view);
      created = true;
    }
    for (const auto& [variable, view] : model->m_outputViewMap)
      if (CRasterDoc* doc = find_document_index(view) >= 0 ? find_document_by_name(view) : nullptr)
        doc->m_dRefreshFrequency = model->m_dOutputFrequency;
    if (created && model->LoadModelFile(nullptr, 1, 1, nullptr) != 1) return 0;
    return model->Setup();
  }
  // Writes name.mrb: a model of that size and run length (years; 0 keeps the default time
  // units) with the statements of body, and opens it.
  int open_text_model(const std::string& name, int cols, int rows, int years,
                      const std::string& body) {
    std::string text = "Marbo Model Information\nScenario Name: " + name +
                       "\nModel Width: " + std::to_string(cols) +
                       "\nModel Height: " + std::to_string(rows) + "\n";
    if (years > 0) text += "Time Units: Years Centuries 100 " + std::to_string(years) + "\n";
    write_file(name + ".mrb", text + body);
    return open_model(name + ".mrb");
  }
  // A new layer document of that name (1 x 1 cells, as File New makes output documents).
  CRasterDoc* document(const std::string& name) {
    docs_.push_back(std::make_unique<CRasterDoc>());
    docs_.back()->InitNewImage(name.c_str());
    return docs_.back().get();
  }
  CSRaster& layer(const std::string& name) { return find_document_by_name(name)->m_raster; }
  // The cells of a layer above 0.
  int positive_cells(const std::string& name) {
    const CSRaster& raster = layer(name);
    int n = 0;
    for (unsigned r = 0; r < raster.GetRows(); ++r)
      for (unsigned c = 0; c < raster.GetCols(); ++c) n += raster.GetCell(r, c) > 0;
    return n;
  }
  // The whole numbers in one column (from 0) of a tab-separated record file, after its column
  // line.
  static std::vector<int> int_column(const std::string& file, int column) {
    std::istringstream in(read_file(file));
    std::string line;
    std::getline(in, line);
    std::vector<int> out;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string field;
      for (int i = 0; i <= column; ++i) std::getline(fields, field, '\t');
      out.push_back(std::atoi(field.c_str()));
    }
    return out;
  }
  // Runs the set-up model on the simulation thread.
  bool run(int runs) { return sim_run_batch(runs, model->m_dRunLength) == 1; }

  std::unique_ptr<CMarboModel> model = std::make_unique<CMarboModel>();

 private:
  std::filesystem::path home_, folder_;
  std::vector<std::unique_ptr<CRasterDoc>> docs_;
};
