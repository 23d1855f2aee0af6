// The desktop on a copy of an example folder, with the program's own model-file port (its one
// simulation model read by the real parsers), so that model files open as the program opens
// them. The test runs in the copy; the folder is made afresh for each test.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/app_ports.h"
#include "app/model_file_adapter.h"
#include "engine/marbo_model.h"
#include "lang/marbo_readers.h"
#include "runtime/scheduler.h"
#include "runtime/sim_hooks.h"
#include "tests/gui/gui_test_util.h"

namespace gui_test {

class ExampleDesktop : public DesktopFixture {
 protected:
  explicit ExampleDesktop(std::string example) : example_(std::move(example)) {}
  void SetUp() override {
    home = std::filesystem::current_path();
    // One folder per process: ctest runs this fixture's tests side by side.
    folder = home / ("desktop_" + example_ + "_" + std::to_string(::getpid()));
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
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  AppModelFile modelFile;  // the program's own port
  std::filesystem::path home, folder;

 private:
  std::string example_;
};

}  // namespace gui_test
