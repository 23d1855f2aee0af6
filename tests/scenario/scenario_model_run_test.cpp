// Scripts that run the program's simulation model, read from its files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lang/marbo_readers.h"
#include "tests/scenario/scenario_family_fixture.h"

namespace {

class ScenarioModelRunTest : public ScenarioFamilyTest {
 protected:
  void SetUp() override {
    ScenarioFamilyTest::SetUp();
    marbo_readers_install();
    start_ = std::filesystem::current_path();
    for (const auto& entry : std::filesystem::directory_iterator(MARBO_SOURCE_DIR "/examples/grow"))
      std::filesystem::copy_file(entry.path(), folder_ / entry.path().filename());
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    model_.Unregister();
    std::filesystem::current_path(start_);
    ScenarioFamilyTest::TearDown();
  }
  // Opens the model file as the program does: read, create the output documents, read again,
  // set up. 1 when the model is set up.
  int OpenModel(const std::string& path) {
    model_.m_strModelFile = path;
    if (model_.LoadModelFile(nullptr, 1, 1, nullptr) != 1) return 0;
    for (const auto& [variable, view] : model_.m_outputViewMap)
      if (view != kUnassignedView && find_document_index(view) < 0) OpenDocument(view);
    if (model_.LoadModelFile(nullptr, 1, 1, nullptr) != 1) return 0;
    return model_.Setup();
  }
  static bool all_cells_are(const CSRaster& layer, int value) {
    for (unsigned r = 0; r < layer.GetRows(); ++r)
      for (unsigned c = 0; c < layer.GetCols(); ++c)
        if (layer.GetCell(static_cast<int>(r), static_cast<int>(c)) != value) return false;
    return true;
  }

  std::filesystem::path start_;
};

TEST_F(ScenarioModelRunTest, StartRunsTheModelForTheScriptsLength) {
  ASSERT_EQ(OpenModel("grow.mrb"), 1) << take_log();
  EXPECT_EQ(model_.m_dRunLength, 50.0);
  // The SEQUENCED loop starts one simulation per length; each waits for the one before.
  EXPECT_EQ(Run("FOR ($n$ = 10 : 30, 20)\nSIMSTART $n$ 2\nEND\nCD here"), 1);
  EXPECT_EQ(take_log(), "");
  CSimControlDlg* control = g_pSimControlDlg.load();
  ASSERT_NE(control, nullptr);
  // The control took the model's units; the script's length replaced the model's.
  EXPECT_EQ(control->m_fMinorPerMajor, 100.0);
  EXPECT_EQ(*control->m_pszMinorUnit, "Years");
  EXPECT_EQ(g_simControl.m_fLength.load(), 30.0);
  EXPECT_TRUE(all_cells_are(find_document_by_name("age")->m_raster, 30));
}

}  // namespace
