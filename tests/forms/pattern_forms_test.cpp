// The neutral and fractal model forms, driven through fake views without a display.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>

#include "app/marbo_doc.h"
#include "forms/dialog_text.h"
#include "forms/fractal_form.h"
#include "forms/neutral_form.h"
#include "lang/model_driver.h"
#include "models/fractal_model.h"
#include "models/model_hooks.h"
#include "models/neutral_model.h"
#include "tests/runtime/log_capture.h"

namespace {

// Plays the window for the neutral form. Show fills both copies: shown is what tests check, typed
// is what they edit and what Read gives back. A form call that shows the fields again replaces the
// edits, so they have to be made anew.
struct FakeNeutralView : NeutralModelView {
  void Show(const NeutralFields& f) override {
    shown = f;
    typed = f;
    ++shows;
  }
  NeutralFields Read() const override { return typed; }
  void Close() override { ++closes; }
  NeutralFields shown, typed;
  int shows = 0, closes = 0;
};

// Works like the neutral view, with typed starting from the fields last shown.
struct FakeFractalView : FractalModelView {
  void Show(const FractalFields& f) override {
    shown = f;
    typed = f;
  }
  FractalFields Read() const override { return typed; }
  FractalFields shown, typed;
};

// Counts the cells of each value. A value that does not occur gets no entry, so comparing the
// whole map also proves that no unexpected class was generated.
std::map<int, int> class_counts(const CSRaster& r) {
  std::map<int, int> counts;
  for (unsigned row = 0; row < r.GetRows(); ++row)
    for (unsigned col = 0; col < r.GetCols(); ++col) ++counts[r.GetCell(row, col)];
  return counts;
}

// Gives each test a new document with the neutral and fractal models that belong to it. The
// fixture holds plain pointers to them and does not delete them.
class PatternFormTest : public LogCaptureTest {
 protected:
  void SetUp() override {
    LogCaptureTest::SetUp();
    model_reader_install();
    ASSERT_EQ(doc.OnNewDocument(), 1);
    neutral = document_neutral_model(doc);
    fractal = document_fractal_model(doc);
    ASSERT_NE(neutral, nullptr);
    ASSERT_NE(fractal, nullptr);
  }
  std::string scratch(const std::string& name) {
    // The process id keeps test processes that run at the same time in one folder from using the
    // same file.
    return std::string("pattern_forms_") + std::to_string(getpid()) + "_" + name;
  }
  CMarboDoc doc;
  CNeutralModel* neutral = nullptr;
  CFractalModel* fractal = nullptr;
};

}  // namespace

TEST(DialogText, IntegersAndRealsReadAsTheDialogsDo) {
  // The unsigned reading turns a sign, even a plus, into 0. Both integer readings also give 0 for
  // trailing text or a value outside int, while the real reading takes the leading number, so
  // "12abc" is 0, 0 and 12. The lowest int is written as a difference because 2147483648 itself
  // does not fit an int.
  struct Case {
    const char* text;
    int asUnsigned, asSigned;
    double asReal;
  } cases[] = {
      {"42", 42, 42, 42.0},       {" 7 ", 7, 7, 7.0},        {"-3", 0, -3, -3.0},
      {"+5", 0, 5, 5.0},          {"", 0, 0, 0.0},           {"abc", 0, 0, 0.0},
      {"12abc", 0, 0, 12.0},      {"0.5", 0, 0, 0.5},        {"2147483647", 2147483647, 2147483647, 2147483647.0},
      {"2147483648", 0, 0, 2147483648.0},                    {"-2147483648", 0, -2147483647 - 1, -2147483648.0},
      {"99999999999999999999", 0, 0, 1e20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(dialog_unsigned(c.text), c.asUnsigned);
    EXPECT_EQ(dialog_signed(c.text), c.asSigned);
    EXPECT_DOUBLE_EQ(dialog_real(c.text), c.asReal);
  }
  EXPECT_EQ(dialog_fixed(0.25), "0.250000");
}

TEST(DialogText, EditAgainstSliderPrefersTypedThenMovedThenStored) {
  // Truncates like the slider does, so 0.29 x 100, slightly below 29 in binary, lands on 28.
  // Comparing positions instead of values keeps that rounding from looking like a moved slider.
  auto pos = [](double v) { return static_cast<int>(v * 100.0); };
  auto val = [](int p) { return p / 100.0; };
  struct Case {
    const char* edit;
    int slider;
    double stored, expected;
  } cases[] = {
      {"0.300000", 40, 0.3, 0.4},   // slider moved, edit untouched
      {"0.700000", 40, 0.3, 0.7},   // typed wins over a moved slider
      {"0.3000001", 30, 0.3, 0.3},  // within 1.2e-7: not a new value
      {"0.3000002", 30, 0.3, 0.3000002},
      {"0.290000", 28, 0.29, 0.29},  // 0.29 x 100 truncates to 28: the slider was not moved
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit);
    // The unary plus turns the lambdas, which capture nothing, into plain function pointers.
    EXPECT_DOUBLE_EQ(edit_against_slider(c.edit, c.slider, c.stored, +pos, +val), c.expected);
  }
}

TEST_F(PatternFormTest, NeutralRefreshShowsTheModelAndItsDefaults) {
  FakeNeutralView view;
  NeutralModelForm form(doc, *neutral, view);
  // Constructing the form is enough to make it findable by its model; no Refresh is needed.
  EXPECT_EQ(neutral_model_form(neutral), &form);
  form.Refresh();
  EXPECT_EQ(view.shown.width, "100");
  EXPECT_EQ(view.shown.height, "100");
  EXPECT_EQ(view.shown.features, "1");
  EXPECT_EQ(view.shown.minFeature, "0");
  // Sliders beyond the model's types show 1.0 at position 100.
  for (int i = 0; i < kNeutralSliderCount; ++i) {
    EXPECT_EQ(view.shown.abundance[i], "1.000000");
    EXPECT_EQ(view.shown.abundanceSlider[i], 100);
  }
  EXPECT_EQ(view.shown.contagionSlider, 100);
}

TEST_F(PatternFormTest, NeutralEighthFeatureFollowsTheSeventhOnlyWhenItChanges) {
  FakeNeutralView view;
  NeutralModelForm form(doc, *neutral, view);
  form.Refresh();
  // One feature more than the seventh edit reaches, so the last probability has no edit of its own
  // in this test.
  view.typed.features = "8";
  form.UpdateModel();
  ASSERT_EQ(neutral->m_relativeProb.size(), 8u);
  // Set in the model directly, to a value that differs from the seventh. An update that copied the
  // seventh every time would lose it.
  neutral->m_relativeProb[7] = 0.9;
  form.Refresh();
  // Unchanged seventh edit: the eighth keeps its own value.
  form.UpdateModel();
  EXPECT_DOUBLE_EQ(neutral->m_relativeProb[7], 0.9);
  // Index 6 is the seventh edit; its new value must reach both index 6 and index 7.
  view.typed.abundance[6] = "0.3";
  form.UpdateModel();
  EXPECT_DOUBLE_EQ(neutral->m_relativeProb[6], 0.3);
  EXPECT_DOUBLE_EQ(neutral->m_relativeProb[7], 0.3);
}

TEST_F(PatternFormTest, NeutralContagionEditAndSlider) {
  FakeNeutralView view;
  NeutralModelForm form(doc, *neutral, view);
  form.Refresh();
  view.typed.features = "3";
  view.typed.useContagion = true;
  view.typed.contagion = "0.5";
  form.UpdateModel();
  // Brings edit and slider back in line with the stored 0.5. After that a moved slider is the
  // single difference, and it wins over the untouched edit.
  form.Refresh();
  // Contagion runs from -1 to 1 over positions 0 to 100: (0.5 + 1) x 50 = 75. Back again, position
  // 25 gives 25 / 50 - 1 = -0.5.
  EXPECT_EQ(view.shown.contagionSlider, 75);
  // One edit serves all the types, so the three entries receive the same value.
  for (int t = 0; t < 3; ++t) EXPECT_DOUBLE_EQ(neutral->m_contagion[t], 0.5);
  view.typed.contagionSlider = 25;
  form.UpdateModel();
  EXPECT_DOUBLE_EQ(neutral->m_contagion[0], -0.5);
  EXPECT_DOUBLE_EQ(neutral->m_contagion[2], -0.5);
}

TEST_F(PatternFormTest, NeutralFlagsAndTypeRange) {
  FakeNeutralView view;
  NeutralModelForm form(doc, *neutral, view);
  form.Refresh();
  // Checking the box turns mode 0 into 1 but keeps an existing 2, so an update does not lose a
  // mode the check box cannot express. Clearing it gives 0.
  struct Case {
    int modeBefore;
    bool checked;
    int modeAfter;
  } cases[] = {{0, true, 1}, {2, true, 2}, {1, true, 1}, {2, false, 0}};
  for (const Case& c : cases) {
    neutral->m_nContagionMode = c.modeBefore;
    view.typed.useContagion = c.checked;
    form.UpdateModel();
    EXPECT_EQ(neutral->m_nContagionMode, c.modeAfter) << c.modeBefore << " " << c.checked;
  }
  // The lowest type is read with its sign. With 5 features the highest is -3 + 5 - 1 = 1.
  view.typed.minFeature = "-3";
  view.typed.features = "5";
  view.typed.exactProportions = true;
  view.typed.oldModel = true;
  view.typed.startPoints = "-4";  // read unsigned: 0
  form.UpdateModel();
  EXPECT_EQ(neutral->m_nMinType, -3);
  EXPECT_EQ(neutral->m_nMaxType, 1);
  EXPECT_EQ(neutral->m_bExactProportions, 1);
  EXPECT_EQ(neutral->m_bOldModel, 1);
  EXPECT_EQ(neutral->m_nStartPoints, 0);
}

TEST_F(PatternFormTest, NeutralGenerateGivesExactProportionsAndTheDescription) {
  FakeNeutralView view;
  NeutralModelForm form(doc, *neutral, view);
  form.Refresh();
  view.typed.width = "30";
  view.typed.height = "40";
  view.typed.features = "3";
  view.typed.minFeature = "1";
  view.typed.abundance[0] = "0.25";
  view.typed.abundance[1] = "0.25";
  view.typed.abundance[2] = "0.5";
  // Lets the test demand exact cell counts below instead of approximate shares.
  view.typed.exactProportions = true;
  view.typed.useContagion = false;
  // Cleared first, so that the flag found set afterwards comes from the generation.
  doc.SetModifiedFlag(0);
  ASSERT_EQ(form.OnGenerate(), 1) << take_log();
  EXPECT_EQ(doc.m_strDescription, "Neutral Model");
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(doc.m_raster.GetCols(), 30u);
  EXPECT_EQ(doc.m_raster.GetRows(), 40u);
  // 30 x 40 gives 1200 cells; shares of 0.25, 0.25 and 0.5 make 300, 300 and 600. The classes
  // count up from the lowest feature, 1.
  EXPECT_EQ(class_counts(doc.m_raster), (std::map<int, int>{{1, 300}, {2, 300}, {3, 600}}));
  // The fields were shown again after the generation.
  EXPECT_EQ(view.shown.width, "30");
}

TEST_F(PatternFormTest, NeutralZeroOrNegativeFeaturesGenerateOneClass) {
  FakeNeutralView view;
  NeutralModelForm form(doc, *neutral, view);
  form.Refresh();
  // Both texts read as 0 features, since the unsigned reading turns "-2" into 0. The form raises
  // that to one class and shows it.
  for (const char* typed : {"0", "-2"}) {
    SCOPED_TRACE(typed);
    view.typed.features = typed;
    view.typed.width = "5";
    view.typed.height = "4";
    EXPECT_EQ(form.OnGenerate(), 1) << take_log();
    EXPECT_EQ(view.shown.features, "1");
    // All 5 x 4 = 20 cells hold class 0, the lowest type of a new model.
    EXPECT_EQ(class_counts(doc.m_raster), (std::map<int, int>{{0, 20}}));
  }
}

TEST_F(PatternFormTest, NeutralSaveLoadRoundTripAndFileErrors) {
  FakeNeutralView view;
  NeutralModelForm form(doc, *neutral, view);
  form.Refresh();
  const std::string path = scratch("round.nm");
  view.typed.features = "2";
  view.typed.abundance[0] = "0.2";
  view.typed.abundance[1] = "0.8";
  view.typed.modelFile = path;
  ASSERT_EQ(form.OnSaveToFile(), 1) << take_log();
  // Changes the model in memory after saving, so the 0.2 found below can come only from the file.
  neutral->m_relativeProb[0] = 0.6;
  neutral->m_strName = "changed";
  ASSERT_EQ(form.OnLoadFromFile(), 1) << take_log();
  EXPECT_DOUBLE_EQ(neutral->m_relativeProb[0], 0.2);
  EXPECT_DOUBLE_EQ(neutral->m_relativeProb[1], 0.8);
  EXPECT_EQ(doc.m_strDescription, "Neutral Model");
  // Loading also renames the document after the model, replacing the "changed" set above.
  EXPECT_EQ(doc.m_strFileName, neutral->m_strName);
  EXPECT_EQ(view.shown.abundance[1], "0.800000");
  std::remove(path.c_str());

  // Discards earlier messages, so each search below sees those of its own failing call.
  take_log();
  view.typed.modelFile = "no/such/folder/x.nm";
  EXPECT_EQ(form.OnSaveToFile(), 0);
  EXPECT_NE(take_log().find("Error saving file"), std::string::npos);
  view.typed.modelFile = "no_such_model.nm";
  EXPECT_EQ(form.OnLoadFromFile(), 0);
  EXPECT_NE(take_log().find("Error loading file"), std::string::npos);
}

TEST_F(PatternFormTest, NeutralCancelForgetsTheModelAndTheModelClosesAnOpenForm) {
  FakeNeutralView view;
  {
    NeutralModelForm form(doc, *neutral, view);
    // Cancel closes the view and cuts both links: the form drops its model, and looking up the
    // model finds no form.
    form.OnCancel();
    EXPECT_EQ(view.closes, 1);
    EXPECT_EQ(form.Model(), nullptr);
    EXPECT_EQ(neutral_model_form(neutral), nullptr);
    // -1 tells a form without a model apart from a failed generation or file action, which returns
    // 0.
    EXPECT_EQ(form.OnGenerate(), -1);  // nothing left to edit
  }
  // A model destroyed with its document closes its open form (the desktop wires the hook).
  model_install_dialog_hooks({.neutral_closing = neutral_model_closing});
  FakeNeutralView other;
  // Held by its own pointer instead of the document, so the test can destroy the model while the
  // form is open.
  auto owner = std::make_unique<CNeutralModel>();
  NeutralModelForm form(doc, *owner, other);
  // Destroying the model calls the hook, which closes the view and clears the form's pointer to
  // the model.
  owner.reset();
  // The hooks are global, so they are removed before the checks and do not carry over into other
  // tests.
  model_install_dialog_hooks({});
  EXPECT_EQ(other.closes, 1);
  EXPECT_EQ(form.Model(), nullptr);
}

TEST_F(PatternFormTest, FractalSlidersControlPointsAndReseed) {
  FakeFractalView view;
  FractalModelForm form(doc, *fractal, view);
  form.Refresh();
  EXPECT_TRUE(view.shown.reseed);
  EXPECT_EQ(view.shown.pointRow, "0");
  view.typed.width = "20";
  view.typed.height = "100";
  view.typed.features = "4";
  // The sliders have different scales: the degree is position / 100, so 35 gives 0.35, while the
  // slope is position / 10, so 35 gives 3.5.
  view.typed.degreeSlider = 35;
  view.typed.ratioSlider = 50;
  view.typed.thresholdSlider = 10;
  view.typed.slopeSlider = 35;
  view.typed.reseed = false;
  // A fixed start value together with reseed off makes the generation repeatable; the check below
  // shows that generating leaves it at 0.
  g_fractalRandomStart = 0;
  ASSERT_EQ(form.OnGenerate(), 1) << take_log();
  EXPECT_DOUBLE_EQ(fractal->m_dDegree, 0.35);
  EXPECT_DOUBLE_EQ(fractal->m_dConcavitySlope, 3.5);
  EXPECT_EQ(doc.m_strDescription, "Fractal Model");
  EXPECT_EQ(g_fractalRandomStart, 0);
  // The cells are copied out because the next generation writes into the same raster.
  std::vector<int> first;
  for (unsigned r = 0; r < 100; ++r)
    for (unsigned c = 0; c < 20; ++c) first.push_back(doc.m_raster.GetCell(r, c));
  // Without reseeding the same settings give the same landscape.
  ASSERT_EQ(form.OnGenerate(), 1);
  std::vector<int> second;
  for (unsigned r = 0; r < 100; ++r)
    for (unsigned c = 0; c < 20; ++c) second.push_back(doc.m_raster.GetCell(r, c));
  EXPECT_EQ(first, second);
  view.typed.reseed = true;
  ASSERT_EQ(form.OnGenerate(), 1);
  EXPECT_NE(g_fractalRandomStart, 0);

  // Row 0 of the dialog is the bottom row of the layer.
  view.typed.pointRow = "0";
  view.typed.pointCol = "3";
  view.typed.pointValue = "2";
  form.OnAddControlPoint();
  ASSERT_EQ(fractal->m_nControlPoints, 1);
  // The rows are mirrored using the height of 100: 100 - 1 - 0 = 99. Dialog row 99 likewise
  // becomes layer row 0.
  EXPECT_EQ(fractal->m_pControlPoints->row, 99);
  EXPECT_EQ(fractal->m_pControlPoints->col, 3);
  view.typed.pointRow = "99";
  view.typed.pointValue = "junk";
  form.OnAddControlPoint();
  // m_pControlPoints gives the point added last, so the second point is read here without
  // following a link. Its value "junk" is stored as 0.
  EXPECT_EQ(fractal->m_pControlPoints->row, 0);
  EXPECT_EQ(fractal->m_pControlPoints->value, 0);
  form.OnClearControlPoints();
  EXPECT_EQ(fractal->m_nControlPoints, 0);
  // Clearing resets the pointer along with the count, so no released point stays reachable through
  // the model.
  EXPECT_EQ(fractal->m_pControlPoints, nullptr);
}
