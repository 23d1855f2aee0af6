// The desktop on a copy of an example folder, with the program's own model-file port (its one
// simulation model read by the real parsers), so that model files open as the program opens
// them. The test runs in the copy; the folder is made afresh for each test.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/app_ports.h"
#include "engine/marbo_model.h"
#include "lang/marbo_readers.h"
#include "runtime/scheduler.h"
#include "runtime/sim_hooks.h"
#include "tests/gui/gui_test_util.h"

namespace gui_test {

// The program's model-file port: its one simulation model.
class RealModelFile final : public ModelFilePort {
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
  CMarboModel* Model() override { return &model_; }

 private:
  CMarboModel model_;
};

class ExampleDesktop : public DesktopFixture {
 protected:
  explicit ExampleDesktop(std::string example) : example_(std::move(example)) {}
  void SetUp() override {
    home = std::filesystem::current_path();
    // A folder of this test's own: tests run side by side in one working folder.
    folder = home / ("desktop_" + example_ + "_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::copy(MARBO_SOURCE_DIR "/examples/" + example_, folder,
                          std::filesystem::copy_options::recursive);
    std::filesystem::current_path(folder);
    marbo_readers_install();
    app_install_model_file_port(&modelFile);
    DesktopFixture::SetUp();
  }
  void TearDown() override {
    if (window) window->close();
    DesktopFixture::TearDown();
    app_install_model_file_port(nullptr);
    sim_install_hooks({});
    sim_clear_events(1);
    std::filesystem::current_path(home);
  }

  RealModelFile modelFile;
  std::filesystem::path home, folder;

 private:
  std::string example_;
};

}  // namespace gui_test
