// The model setup, output control and priority forms, and the combo rules they share.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "engine/dynamic_model.h"
#include "engine/marbo_model.h"
#include "forms/model_dialog_forms.h"
#include "lang/marbo_readers.h"
#include "raster/raster_doc.h"
#include "simcontrol/run_settings.h"
#include "tests/app/app_test_util.h"
#include "tests/runtime/log_capture.h"

namespace {

// Stands in for the dialog window. Show copies the displayed fields into typed, so Read returns
// what was shown until a test edits typed. The next Show overwrites such edits, so a test makes
// them right before the form call that has to read them.
struct FakeSetupView : MarboSetupView {
  void Show(const MarboSetupFields& f) override {
    shown = f;
    typed = f.typed;
    ++shows;
  }
  MarboSetupTyped Read() const override { return typed; }
  MarboSetupFields shown;
  MarboSetupTyped typed;
  int shows = 0;
};

// Scans the global list by address, up to dynamic_model_count, so a copy of a model would not
// count as registered.
bool registered(CDynamicModel* model) {
  for (int i = 0; i < dynamic_model_count; ++i)
    if (dynamic_models[i] == model) return true;
  return false;
}

// Runs its tests inside a temporary folder holding a copy of the firedemo example, with three
// named layers open and the model file loaded.
class ModelDialogFormsTest : public LogCaptureTest {
 protected:
  void SetUp() override {
    LogCaptureTest::SetUp();
    marbo_readers_install();
    // Kept so that TearDown can leave the temporary folder. Relative names such as "firedemo.mrb"
    // and "saved.mrb" resolve inside that folder meanwhile.
    home = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    for (const auto& entry :
         std::filesystem::directory_iterator(MARBO_SOURCE_DIR "/examples/firedemo"))
      std::filesystem::copy(entry.path(), entry.path().filename(),
                            std::filesystem::copy_options::recursive);
    // The app comes before the model because loading the model file takes the app's string
    // variables.
    app = std::make_unique<CMarboApp>();
    for (const char* name : {"fuel", "burnt", "other"})
      ASSERT_NE(app->CreateLayerDocument(60, 40, name), nullptr);
    model = std::make_unique<CMarboModel>();
    model->m_strModelFile = "firedemo.mrb";
    ASSERT_EQ(model->LoadModelFile(&app->m_stringVariables, 1, 1, nullptr), 1) << take_log();
  }
  void TearDown() override {
    // A failed assertion in SetUp still leads here, possibly before the model exists, hence the
    // test for null. The model leaves the global list before it is destroyed, as the list holds
    // plain addresses.
    if (model) model->Unregister();
    model.reset();
    app.reset();
    std::filesystem::current_path(home);
    LogCaptureTest::TearDown();
  }
  app_test::TempFolder dir;
  std::filesystem::path home;
  std::unique_ptr<CMarboApp> app;
  std::unique_ptr<CMarboModel> model;
};

}  // namespace

TEST(ComboModel, SortedInsertAndWrappingPrefixSearch) {
  ComboModel combo(true);
  for (const char* s : {"beta", "Alpha", "gamma", "alpine"}) combo.Add(s);
  EXPECT_EQ(combo.entries, (std::vector<std::string>{"Alpha", "alpine", "beta", "gamma"}));
  // The search starts after the first entry and wraps around to it.
  EXPECT_EQ(combo.FindPrefix("al"), 1);
  // Matching ignores case. The search begins at "alpine", finds no match up to "gamma", then wraps
  // around to entry 0.
  EXPECT_EQ(combo.FindPrefix("ALPHA"), 0);
  EXPECT_EQ(combo.FindPrefix("g"), 3);
  EXPECT_EQ(combo.FindPrefix("x"), -1);
  combo.selected = 2;
  // The new entry sorts to the front and moves "beta" from index 2 to 3, so the selected index has
  // to move with it.
  combo.Add("aardvark");
  EXPECT_EQ(combo.SelectedText(), "beta");  // the selection follows its entry
  combo.AddUnique("beta");
  // Four entries plus "aardvark" make five; AddUnique added no second "beta".
  EXPECT_EQ(combo.entries.size(), 5u);
}

TEST_F(ModelDialogFormsTest, BaseListsVariablesAndViewsAndStoresTheMapping) {
  // The third key must stay out of the variable combo, which lists just the two plain names.
  model->m_inputViewMap = {{"fuel", "<unassigned>"}, {"burnt", "fuel"}, {"$$internal", "fuel"}};
  FakeSetupView view;
  MarboSetupForm form(*app, *model, view);
  ASSERT_EQ(form.OnInitDialog(), 1) << take_log();
  EXPECT_EQ(form.m_variableCombo.entries, (std::vector<std::string>{"burnt", "fuel"}));
  EXPECT_EQ(form.m_variableCombo.SelectedText(), "burnt");
  // "<unassigned>" leads the sorted list because '<' orders before letters.
  EXPECT_EQ(form.m_viewCombo.entries,
            (std::vector<std::string>{"<unassigned>", "burnt", "fuel", "other"}));
  // The view combo keeps what it listed and adds documents opened later.
  ASSERT_NE(app->CreateLayerDocument(5, 5, "late"), nullptr);
  form.OnInitDialog();
  // "late" sorts between "fuel" at 2 and "other", which moves from 3 to 4. Had the second call
  // listed the documents again, "other" would stand further down.
  EXPECT_EQ(form.m_viewCombo.FindExact("late"), 3);
  EXPECT_EQ(form.m_viewCombo.FindExact("other"), 4);

  // A variable without an entry shows "<unassigned>"; choosing a view stores it in the
  // initial-state map only; an output view in the output map only.
  model->m_inputViewMap.erase("burnt");
  // Choosing takes two calls, as in a window: the selection moves first, then the change handler
  // acts on it.
  form.SelectVariable(form.m_variableCombo.FindExact("burnt"));
  form.OnSelchangeVariable();
  EXPECT_EQ(form.m_viewCombo.SelectedText(), "<unassigned>");
  // Reading with operator[] adds an empty entry when the key is missing, so the later comparison
  // holds whether or not the variable had an output view.
  const std::string outputBefore = model->m_outputViewMap["burnt"];
  form.SelectView(form.m_viewCombo.FindExact("other"));
  form.OnSelchangeView();
  EXPECT_EQ(model->m_inputViewMap["burnt"], "other");
  EXPECT_EQ(model->m_outputViewMap["burnt"], outputBefore);
  form.SelectOutputView(form.m_outputViewCombo.FindExact("late"));
  form.OnSelchangeOutputView();
  EXPECT_EQ(model->m_outputViewMap["burnt"], "late");
  EXPECT_EQ(model->m_inputViewMap["burnt"], "other");

  // Reopening keeps the chosen variable.
  form.SelectVariable(form.m_variableCombo.FindExact("fuel"));
  // No change handler runs here; the combo's selection alone carries the choice over.
  form.OnInitDialog();
  EXPECT_EQ(form.m_variableCombo.SelectedText(), "fuel");
}

TEST_F(ModelDialogFormsTest, UnitsFrequencyAndEventStates) {
  // Split by hundreds for the two edits: 250 is 2 centuries and 50 years.
  model->m_dOutputFrequency = 250;
  model->m_eventFiles.push_back("elsewhere/fire.lse");  // same short name, other folder
  FakeSetupView view;
  MarboSetupForm form(*app, *model, view);
  ASSERT_EQ(form.OnInitDialog(), 1) << take_log();
  EXPECT_EQ(view.shown.unitsLabel, "Years          Centuries");
  EXPECT_EQ(view.shown.typed.freqMinor, "50");
  EXPECT_EQ(view.shown.typed.freqMajor, "2");
  EXPECT_EQ(view.shown.typed.width, "60");
  // Two paths end in the same short name, and the combo shows that name once. The states below
  // belong to the first path.
  EXPECT_EQ(form.m_eventFileCombo.entries, (std::vector<std::string>{"fire.lse"}));
  EXPECT_TRUE(view.shown.useEvent);
  EXPECT_FALSE(view.shown.debugEvent);
  const std::string first = model->m_eventFiles.front();
  // Use decides first: without it the state is 0 even when debug is checked. With it the state is
  // 1, or 2 when debug is checked too.
  struct Case {
    bool use, debug;
    int state;
  } cases[] = {{true, true, 2}, {false, true, 0}, {true, false, 1}, {false, false, 0}};
  for (const Case& c : cases) {
    form.OnUseDebugEvent(c.use, c.debug);
    EXPECT_EQ(model->m_eventFileStates[first], c.state) << c.use << c.debug;
    // count leaves the map as it is, where operator[] would create the very entry whose absence is
    // checked.
    EXPECT_EQ(model->m_eventFileStates.count("elsewhere/fire.lse"), 0u);
  }
  // The edits add up as 7 + 1 x 100 = 107, and a width that is not a number is stored as 0.
  view.typed.freqMinor = "7";
  view.typed.freqMajor = "1";
  view.typed.width = "abc";
  form.ReadFields();
  EXPECT_DOUBLE_EQ(model->m_dOutputFrequency, 107);
  EXPECT_EQ(model->m_nCols, 0);
}

TEST_F(ModelDialogFormsTest, SaveReloadRoundTripSetupAndCancel) {
  FakeSetupView view;
  MarboSetupForm form(*app, *model, view);
  ASSERT_EQ(form.OnInitDialog(), 1);
  form.SelectVariable(form.m_variableCombo.FindExact("fuel"));
  form.OnSelchangeVariable();
  form.SelectOutputView(form.m_outputViewCombo.FindExact("other"));
  form.OnSelchangeOutputView();
  form.OnUseDebugEvent(true, true);
  view.typed.modelFile = "saved.mrb";
  ASSERT_EQ(form.OnSaveToFile(), 1) << take_log();
  const ViewMap outputs = model->m_outputViewMap;
  const ViewMap inputs = model->m_inputViewMap;
  const auto states = model->m_eventFileStates;

  // Starts from a fresh model and its own view, so the maps and states compared below come from
  // the saved file.
  CMarboModel reloaded;
  FakeSetupView other;
  MarboSetupForm again(*app, reloaded, other);
  other.typed.modelFile = "saved.mrb";
  ASSERT_EQ(again.OnLoadFromFile(), 1) << take_log();
  EXPECT_EQ(reloaded.m_outputViewMap, outputs);
  EXPECT_EQ(reloaded.m_inputViewMap, inputs);
  EXPECT_EQ(reloaded.m_eventFileStates, states);
  EXPECT_EQ(other.shown.typed.width, "60");
  // State 2, set through OnUseDebugEvent before the save, comes back as a checked debug box.
  EXPECT_TRUE(other.shown.debugEvent);

  // Empties the captured log, so the searches below find just the messages of the failing calls.
  take_log();
  other.typed.modelFile = "missing.mrb";
  EXPECT_EQ(again.OnLoadFromFile(), 0);
  EXPECT_NE(take_log().find("Error loading file"), std::string::npos);
  other.typed.modelFile = "no/such/folder/m.mrb";
  EXPECT_EQ(again.OnSaveToFile(), 0);
  EXPECT_NE(take_log().find("Error saving file"), std::string::npos);

  // Setup registers the model; Cancel takes it out of the simulation again.
  view.typed = view.shown.typed;
  ASSERT_TRUE(form.OnSetup()) << take_log();
  EXPECT_TRUE(registered(model.get()));
  form.OnCancel();
  EXPECT_FALSE(registered(model.get()));
  // This model is a local object, so it must be off the global list before it goes out of scope.
  reloaded.Unregister();
}

TEST_F(ModelDialogFormsTest, OutputControlFormatsBrowseAndOK) {
  CRasterDoc* doc = find_document_by_name("burnt");
  ASSERT_NE(doc, nullptr);
  OutputControlForm form(*doc, *model);
  // Option matters for format 0, where 1 selects 6003 instead of 6001. The unknown format 9 falls
  // back to the same two buttons as format 0.
  struct Case {
    int format, option, radio;
  } cases[] = {{0, 0, 6001}, {0, 1, 6003}, {2, 1, 6002}, {3, 0, 6004},
               {4, 0, 6006}, {5, 0, 6005}, {9, 0, 6001}, {9, 1, 6003}};
  for (const Case& c : cases) {
    doc->m_nOutputFormat = c.format;
    doc->m_nOutputOption = c.option;
    EXPECT_EQ(form.OnInitDialog().format, c.radio) << c.format << "/" << c.option;
  }
  EXPECT_EQ(form.OnInitDialog().unitsLabel, "Years          Centuries");
  // A last component of "untitled" is dropped and leaves the folder; another name is kept.
  EXPECT_EQ(form.OnBrowse(dir.path() + "/untitled"), dir.path());
  EXPECT_EQ(form.OnBrowse(dir.path() + "/maps"), dir.path() + "/maps");

  // A count other than zero makes the reset by OnOK visible.
  doc->m_nOutputCount = 7;
  OutputControlFields typed = form.OnInitDialog();
  typed.freqMinor = "5";
  typed.freqMajor = "1";
  typed.base = dir.path();
  typed.format = 6002;
  // The period is 5 + 1 x 100 = 105, and button 6002 maps back to format 2 with option 1, as in
  // the table above. The base is an existing folder, so the document's name is appended to it.
  ASSERT_EQ(form.OnOK(typed), 1) << take_log();
  EXPECT_DOUBLE_EQ(doc->m_dOutputPeriod, 105);
  EXPECT_EQ(doc->m_nOutputCount, 0);
  EXPECT_EQ(doc->m_nOutputFormat, 2);
  EXPECT_EQ(doc->m_nOutputOption, 1);
  EXPECT_EQ(doc->m_strOutputPath, dir.path() + "/burnt");
  form.OnStopOutput();
  EXPECT_EQ(doc->m_nOutputState, 0);
  // The parent folder does not exist, so OnOK refuses the path and returns 0.
  typed.base = dir.path() + "/missing/base";
  EXPECT_EQ(form.OnOK(typed), 0);
}

TEST(SimPriorityForm, CodesAndButtons) {
  CSimControl settings;
  SimPriorityForm form(settings);
  // The buttons do not follow the order of the codes: 1 comes first and 0 second. A code beyond 3
  // shows the last button.
  struct Case {
    int code, radio;
  } cases[] = {{1, 1001}, {0, 1002}, {2, 1003}, {3, 1004}, {7, 1004}};
  for (const Case& c : cases) {
    settings.m_nPriority = c.code;
    EXPECT_EQ(form.OnInitDialog(), c.radio) << c.code;
  }
  for (const Case& c : cases) {
    // Code 7 shares button 1004 with code 3, and OnOK stores 3 for it, so 7 cannot make the round
    // trip. It is still the setting when this loop starts, so each OnOK has to change the value:
    // 7, 1, 0, 2, 3.
    if (c.code == 7) continue;
    form.OnOK(c.radio);
    EXPECT_EQ(settings.m_nPriority.load(), c.code);
  }
}
