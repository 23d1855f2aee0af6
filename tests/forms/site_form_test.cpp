// The site-specific model dialogs' form: editing, generating with the simulation model's
// globals, model files, and the dynamic dialog's Setup.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include "app/document_manager.h"
#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "engine/dynamic_model.h"
#include "engine/marbo_model.h"
#include "forms/site_form.h"
#include "lang/marbo_readers.h"
#include "models/dynamic_pattern.h"
#include "raster/global_var.h"
#include "tests/app/app_test_util.h"
#include "tests/runtime/log_capture.h"

namespace {

// Show fills both copies: shown keeps what the form last displayed, while typed is what Read hands
// back. A test plays the user by changing typed, and the next Show overwrites those edits with the
// form's own values.
struct FakeSiteView : SiteModelView {
  void Show(const SiteFields& f) override {
    shown = f;
    typed = f;
  }
  SiteFields Read() const override { return typed; }
  SiteFields shown, typed;
};

// Searches the first dynamic_model_count entries of the global table by address, so the model
// itself is never read.
bool registered(CDynamicModel* model) {
  for (int i = 0; i < dynamic_model_count; ++i)
    if (dynamic_models[i] == model) return true;
  return false;
}

class SiteFormTest : public LogCaptureTest {
 protected:
  // The working directory moves to the temporary folder before the tests use bare names such as
  // g.ce and s.sm, so these files are written and found there. The old directory is kept in home
  // for TearDown.
  void SetUp() override {
    LogCaptureTest::SetUp();
    marbo_readers_install();
    home = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    app = std::make_unique<CMarboApp>();
    doc = app->CreateLayerDocument(30, 20, "veg");
    elev = app->CreateLayerDocument(30, 20, "elev");
    ASSERT_NE(doc, nullptr);
    model = document_site_model(*doc);
    ASSERT_NE(model, nullptr);
    // One major unit is 365.25 minor ones, so 10 days and 1 year make 375.25 in the Setup test.
    simulation.m_dUnitRatio = 365.25;
  }
  // The model is null if an assertion ended SetUp early. The global table holds a plain pointer to
  // it, so it is unregistered before app is destroyed. The working directory leaves the temporary
  // folder before dir is destroyed.
  void TearDown() override {
    if (model) model->Unregister();
    app.reset();
    std::filesystem::current_path(home);
    LogCaptureTest::TearDown();
  }
  app_test::TempFolder dir;
  std::filesystem::path home;
  std::unique_ptr<CMarboApp> app;
  CMarboModel simulation;
  CMarboDoc* doc = nullptr;
  CMarboDoc* elev = nullptr;
  CDynamicSiteModel* model = nullptr;
};

}  // namespace

// 400 is one year of 365.25 and 34.75 days, cut to 34. For -400 rounding down would give -2 years,
// but truncation gives -1 year and -34 days. 730.5 is exactly two years and leaves no days.
TEST(SiteFrequency, SplitsTowardZeroForNegativeFrequencies) {
  struct Case {
    double f;
    long minor, major;
  } cases[] = {{400, 34, 1}, {-400, -34, -1}, {1, 1, 0}, {-1, -1, 0}, {730.5, 0, 2}};
  for (const Case& c : cases) {
    const SimDuration d = dialog_split_frequency(c.f, 365.25);
    EXPECT_EQ(d.minor, c.minor) << c.f;
    EXPECT_EQ(d.major, c.major) << c.f;
  }
}

TEST_F(SiteFormTest, ApplyKeepsUntouchedValuesAndSpreadsTheSeventh) {
  FakeSiteView view;
  SiteModelForm form(*app, *doc, *model, simulation, false, view);
  form.OnInitDialog();
  view.typed.features = "9";
  // Index 6 is the seventh abundance. With nine features it also supplies indexes 7 and 8, which
  // therefore both become 0.4.
  view.typed.abundance[6] = "0.4";
  view.typed.contagion = "0.2";
  view.typed.useContagion = true;
  form.ApplyToModel();
  // The slider runs from 0 to 100 over contagions -1 to 1: (0.2 + 1) * 50 = 60, and back, 10 / 50
  // - 1 = -0.8.
  EXPECT_EQ(view.shown.contagionSlider, 60);
  ASSERT_EQ(model->m_relativeProb.size(), 9u);
  EXPECT_DOUBLE_EQ(model->m_relativeProb[7], 0.4);
  EXPECT_DOUBLE_EQ(model->m_relativeProb[8], 0.4);
  EXPECT_DOUBLE_EQ(model->m_contagion[8], 0.2);
  // Applying again without touching anything changes nothing.
  const std::vector<double> probs = model->m_relativeProb, contagion = model->m_contagion;
  form.ApplyToModel();
  form.ApplyToModel();
  EXPECT_EQ(model->m_relativeProb, probs);
  EXPECT_EQ(model->m_contagion, contagion);
  // Only the slider changes here, so it has to win over the contagion text left from the last
  // display.
  view.typed.contagionSlider = 10;
  form.ApplyToModel();
  EXPECT_DOUBLE_EQ(model->m_contagion[0], -0.8);
  // A contagion flag of 2 shows unchecked and becomes 0 on the next apply.
  model->m_nContagionMode = 2;
  // The flag was set behind the form's back, so the dialog is initialised again to bring it into
  // the view.
  form.OnInitDialog();
  EXPECT_FALSE(view.shown.useContagion);
  form.ApplyToModel();
  EXPECT_EQ(model->m_nContagionMode, 0);
}

TEST_F(SiteFormTest, GenerateReadsTheSimulationModelsGlobalsAndListsTheFilesVariables) {
  app_test::write_file("g.ce",
                       "CELLEXPR: g\nDEFINITIONS\nGLOBAL VAR: level\nLAYER: elev\nENDDEF\n"
                       "= level + elev\n");
  // The map holds plain pointers and the fixture does not free them, so this test deletes them
  // itself at its end.
  simulation.m_globals["level"] = new CGlobalVar(1, GLOBAL_VAR_GLOBAL, 0, 1, 0);
  simulation.m_globals["level"]->SetValue(0, 3.0);
  FakeSiteView view;
  SiteModelForm form(*app, *doc, *model, simulation, false, view);
  form.OnInitDialog();
  view.typed.cellExprFile = "g";  // found on the search path as g.ce
  view.typed.features = "10";
  view.typed.minFeature = "0";
  form.OnDropdownVariables();
  EXPECT_EQ(view.shown.cellExprFile, "g");  // the typed fields stay
  // The global level is declared in the same file but is not listed: the entries are the layers
  // that need a view.
  EXPECT_EQ(view.shown.variables->entries, (std::vector<std::string>{"elev"}));
  EXPECT_EQ(view.shown.views->SelectedText(), "<unassigned>");
  // Choosing a view stores the pair in the model's input map at once, without an apply.
  form.SelectView(view.shown.views->FindExact("elev"));
  EXPECT_EQ(model->m_inputViewMap["elev"], "elev");
  ASSERT_EQ(form.OnGenerate(), 1) << take_log();
  EXPECT_EQ(doc->m_strDescription, "Site Model");
  EXPECT_EQ(doc->m_raster.GetCell(5, 5), 3) << take_log();  // level 3 + elev 0
  for (auto& [name, global] : simulation.m_globals) delete global;
  simulation.m_globals.clear();
}

TEST_F(SiteFormTest, ModelFileRoundTripAndErrors) {
  FakeSiteView view;
  SiteModelForm form(*app, *doc, *model, simulation, false, view);
  form.OnInitDialog();
  view.typed.features = "3";
  view.typed.abundance[2] = "0.7";
  view.typed.modelFile = "s.sm";
  ASSERT_EQ(form.OnSaveToFile(), 1) << take_log();
  // Spoils the value in memory after saving, so that 0.7 can only come back from the file.
  model->m_relativeProb[2] = 0.1;
  ASSERT_EQ(form.OnLoadFromFile(), 1) << take_log();
  EXPECT_DOUBLE_EQ(model->m_relativeProb[2], 0.7);
  EXPECT_EQ(doc->m_strDescription, "Site Model");
  view.typed.modelFile = "missing.sm";
  take_log();
  EXPECT_EQ(form.OnLoadFromFile(), 0);
  EXPECT_NE(take_log().find("Error loading file"), std::string::npos);
  // The folder does not exist, so the file cannot be created.
  view.typed.modelFile = "no/such/dir/s.sm";
  EXPECT_EQ(form.OnSaveToFile(), 0);
  EXPECT_NE(take_log().find("Error saving file"), std::string::npos);
}

TEST_F(SiteFormTest, SetupRegistersOrListensAndCancelUnregisters) {
  // The input map names the layer that a negative frequency will make the model listen to, so it
  // is filled before Setup.
  model->m_inputViewMap["elev"] = "elev";
  FakeSiteView view;
  SiteModelForm form(*app, *doc, *model, simulation, true, view);
  form.OnInitDialog();
  EXPECT_EQ(view.shown.unitsLabel, "Days          Years");
  view.typed.freqMinor = "10";
  view.typed.freqMajor = "1";
  form.OnSetup();
  EXPECT_DOUBLE_EQ(model->m_dOutputFrequency, 375.25);
  EXPECT_TRUE(registered(model));
  EXPECT_TRUE(elev->Listeners().empty());
  // Setup binds the document to this model: activating the document makes it current.
  current_dynamic_model = nullptr;
  app->m_pDocuments->Activate(elev);
  EXPECT_EQ(current_dynamic_model, nullptr);  // no simulation model in this test
  app->m_pDocuments->Activate(doc);
  EXPECT_EQ(current_dynamic_model, static_cast<CDynamicModel*>(model));
  form.OnCancel();
  EXPECT_FALSE(registered(model));
  // A negative frequency makes the model a listener of its input layers instead.
  view.typed.freqMinor = "-1";
  view.typed.freqMajor = "0";
  form.OnSetup();
  EXPECT_FALSE(registered(model));
  ASSERT_EQ(elev->Listeners().size(), 1u);
  EXPECT_EQ(elev->Listeners()[0], static_cast<CDynamicModel*>(model));
  form.OnSetup();  // a second Setup does not listen twice
  EXPECT_EQ(elev->Listeners().size(), 1u);
  // The layer's list still points to the model, so the entry is removed before TearDown destroys
  // the documents.
  elev->RemoveListener(model);
}
