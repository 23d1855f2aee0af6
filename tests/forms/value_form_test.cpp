// The value-summary dialogs' form: the temporary file, each operation, the region, and the
// dynamic summary on the simulation clock.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "engine/marbo_model.h"
#include "forms/cell_selection.h"
#include "forms/forms_state.h"
#include "forms/value_form.h"
#include "lang/marbo_readers.h"
#include "models/dynamic_pattern.h"
#include "models/model_hooks.h"
#include "raster/global_var.h"
#include "simcontrol/batch_run.h"
#include "tests/app/app_test_util.h"
#include "tests/runtime/log_capture.h"

namespace {

// As the form redisplays, typed is replaced too. Edits therefore have to follow the last Show, and
// fields a test leaves alone go back to the form exactly as it displayed them.
struct FakeValueView : ValueModelView {
  void Show(const ValueFields& f) override {
    shown = f;
    typed = f;
  }
  ValueFields Read() const override { return typed; }
  ValueFields shown, typed;
};

class ValueFormTest : public LogCaptureTest {
 protected:
  // Cells hold 1 to 16 row by row, with 1 to 4 in row 0, so results can be worked out by hand. The
  // interactive flag is global and is set back to 1 in TearDown.
  void SetUp() override {
    LogCaptureTest::SetUp();
    g_interactive = 0;
    marbo_readers_install();
    home = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    app = std::make_unique<CMarboApp>();
    app->m_strTempCellExprFile = dir / "_marboTmp.ce";
    doc = app->CreateLayerDocument(4, 4, "vals");
    doc->m_raster.SetRange(0, 100);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) doc->m_raster.SetCell(r, c, 4 * r + c + 1);  // 1 .. 16
    forms_reset_state();
  }
  // Tests put globals made with new into the simulation model. They are deleted here and the map
  // is cleared, so no freed pointer remains when the model is destroyed.
  void TearDown() override {
    for (auto& [name, global] : simulation.m_globals) delete global;
    simulation.m_globals.clear();
    app.reset();
    std::filesystem::current_path(home);
    g_interactive = 1;
    LogCaptureTest::TearDown();
  }
  app_test::TempFolder dir;
  std::filesystem::path home;
  std::unique_ptr<CMarboApp> app;
  CMarboModel simulation;
  CMarboDoc* doc = nullptr;
};

}  // namespace

// The sum of 1 to 16 is 136 and the mean 136 / 16 = 8.5. The product, 16!, is below 2^53 and so
// exact in a double, and the last case is its sixteenth root.
TEST_F(ValueFormTest, EveryOperationOverTheWholeLayer) {
  FakeValueView view;
  ValueModelForm form(*app, *doc, simulation, false, view);
  form.OnInitDialog();
  EXPECT_EQ(view.shown.expression, "= vals\r\n");
  EXPECT_EQ(view.shown.decision, "TRUE");
  EXPECT_EQ(view.shown.right, "3");
  double product = 1;
  for (int v = 1; v <= 16; ++v) product *= v;
  struct Case {
    int id;
    double result;
  } cases[] = {{1031, 1}, {1032, 8.5}, {1033, 1}, {1034, 16}, {1035, 136},
               {1036, product}, {1037, std::pow(product, 1.0 / 16)}};
  for (const Case& c : cases) {
    // The operation is typed anew in each round because displaying the previous result also reset
    // the typed fields.
    view.typed.operation = c.id;
    form.OnRunEdits();
    EXPECT_DOUBLE_EQ(form.Model().m_dResult, c.result) << c.id << take_log();
    char text[64];
    // Twenty digits tell any two doubles apart, so comparing the text is stricter than the numeric
    // check above.
    std::snprintf(text, sizeof text, "%.20g", c.result);
    EXPECT_EQ(view.shown.result, text);
  }
  // With the decision TRUE and the whole layer as region, the file has neither a REGION nor a
  // DECISION line.
  EXPECT_EQ(app_test::read_file(app->m_strTempCellExprFile),
            "CELLEXPR:\nDEFINITIONS\n  LAYER: vals\nENDDEF\n\n\n= vals\r\n\nENDCE\n");
}

TEST_F(ValueFormTest, GlobalsDecisionAndRegionInTheFile) {
  // One global of each kind: k is written as a constant, v3 with its three values gets "[]", and
  // the local tmp is left out. The file lists them by name, so k precedes rate.
  simulation.m_globals["rate"] = new CGlobalVar(1, GLOBAL_VAR_GLOBAL, 0, 1, 0);
  simulation.m_globals["rate"]->SetValue(0, 2.0);
  simulation.m_globals["k"] = new CGlobalVar(1, GLOBAL_VAR_CONSTANT, 0, 1, 0);
  simulation.m_globals["v3"] = new CGlobalVar(3, GLOBAL_VAR_GLOBAL, 0, 1, 0);
  simulation.m_globals["tmp"] = new CGlobalVar(1, GLOBAL_VAR_LOCAL, 0, 1, 0);
  FakeValueView view;
  ValueModelForm form(*app, *doc, simulation, false, view);
  form.OnInitDialog();
  view.typed.expression = "= vals * rate";
  view.typed.decision = "vals > 8";
  view.typed.operation = 1035;
  form.OnRunEdits();
  EXPECT_EQ(app_test::read_file(app->m_strTempCellExprFile),
            "CELLEXPR:\nDEFINITIONS\n  LAYER: vals\n   GLOBAL CONSTANT: k\n"
            "   GLOBAL VARIABLE: rate\n   GLOBAL VARIABLE: v3[]\nENDDEF\n\n\nREGION WHOLE MAP\n"
            "   DECISION vals > 8\n\n= vals * rate\nENDCE\n");
  // Only cells above 8 count: 9 to 16 add up to 100, and the rate doubles this to 200.
  EXPECT_DOUBLE_EQ(form.Model().m_dResult, 2.0 * (9 + 10 + 11 + 12 + 13 + 14 + 15 + 16))
      << take_log();
  // A region of the two bottom rows.
  view.typed = view.shown;
  // Row 0 is the bottom one, so top 1 leaves rows 0 and 1 with the values 1 to 8: 2 * 36 = 72.
  view.typed.top = "1";
  view.typed.decision = "TRUE";
  form.OnRunEdits();
  EXPECT_DOUBLE_EQ(form.Model().m_dResult, 2.0 * (1 + 2 + 3 + 4 + 5 + 6 + 7 + 8));
  // "[]" with a selection starting outside the layer: the whole map.
  g_selectionStart = {7, 7};
  g_selectionEnd = {9, 9};
  form.OnSelectionRegion();
  EXPECT_EQ(view.shown.top, "3");
  EXPECT_EQ(view.shown.right, "3");
}

TEST_F(ValueFormTest, DynamicSummaryGraphsTheRun) {
  // The example is copied into the temporary working directory, where the bare name grow.mrb finds
  // it.
  for (const auto& entry : std::filesystem::directory_iterator(MARBO_SOURCE_DIR "/examples/grow"))
    std::filesystem::copy(entry.path(), entry.path().filename());
  CMarboDoc* age = app->CreateLayerDocument(20, 10, "age");
  ASSERT_NE(age, nullptr);
  CMarboModel grow;
  grow.m_strModelFile = "grow.mrb";
  ASSERT_EQ(grow.LoadModelFile(&app->m_stringVariables, 1, 1, nullptr), 1) << take_log();
  ASSERT_EQ(grow.Setup(), 1) << take_log();
  // The hooks are global, so an empty set replaces them at the end of the test.
  model_install_dialog_hooks({.value_evaluated = value_model_evaluated});  // as the desktop
  FakeValueView view;
  ValueModelForm form(*app, *age, grow, true, view);
  form.OnInitDialog();
  view.typed.expression = "= age";
  // 1032 is the mean, as in the table of operations above.
  view.typed.operation = 1032;
  view.typed.schedule = true;
  view.typed.freqMinor = "5";
  view.typed.freqMajor = "0";
  form.OnOkButton();
  ASSERT_EQ(sim_run_batch(1, 22), 1) << take_log();
  // Means at years 5, 10, 15 and 20.
  ASSERT_GE(form.Graph().Count(), 4) << take_log();
  // Index 3 is the fourth evaluation, at year 20, when the mean age should be within 1 of 20.
  EXPECT_NEAR(form.Graph().Value(3), 20.0, 1.0);
  EXPECT_LT(form.Graph().Value(0), form.Graph().Value(3));
  // The form refers to grow, which is a local, so the dialog is cancelled first and grow
  // unregistered before it goes out of scope.
  form.OnCancel();
  model_install_dialog_hooks({});
  grow.Unregister();
}

TEST_F(ValueFormTest, AFileOfTheUsersIsPrintedBackIntoTheExpression) {
  app_test::write_file("double.ce",
                       "CELLEXPR: d\nDEFINITIONS\nLAYER: vals\nENDDEF\n= vals * 2\nENDCE\n");
  FakeValueView view;
  ValueModelForm form(*app, *doc, simulation, false, view);
  form.OnInitDialog();
  view.typed.cellExprFile = "double.ce";
  // The user's file is what counts here: its expression replaces the one in the dialog.
  form.ApplyToModel(true);
  EXPECT_EQ(view.shown.expression, "= 2 * vals\r") << take_log();  // as the printer writes it
  EXPECT_EQ(view.shown.cellExprFile, "double.ce");
  // Through the temporary file, never through a link planted there.
  std::filesystem::remove(app->m_strTempCellExprFile);
  // The link's target does not exist, so an open that followed the link would create it, and the
  // last check would find it.
  std::filesystem::create_symlink(dir / "elsewhere", app->m_strTempCellExprFile);
  // The file field still names double.ce, but the newly typed expression sends the form to the
  // temporary file, as the logged message shows.
  view.typed.expression = "= 5";
  form.ApplyToModel(true);
  EXPECT_NE(take_log().find("Cannot open temporary marbo file"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
}
