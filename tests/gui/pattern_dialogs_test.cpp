// The neutral and fractal model dialogs driven through their widgets.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTest>
#include <cstdio>
#include <map>
#include <unistd.h>

#include "app/marbo_doc.h"
#include "gui/dialogs/dialog_widgets.h"
#include "gui/dialogs/fractal_dialog.h"
#include "gui/dialogs/neutral_dialog.h"
#include "lang/model_driver.h"
#include "models/fractal_model.h"
#include "models/neutral_model.h"
#include "runtime/random.h"
#include "tests/gui/qt_app.h"
#include "tests/gui/widget_finders.h"

namespace {

// A missing child is recorded as a failure that does not stop the test, and null is returned. A
// caller that goes on to use the pointer needs a check of its own, as the contagion scale test
// has.
template <typename W>
W* child(QWidget& parent, const QString& name) {
  W* w = parent.findChild<W*>(name);
  EXPECT_NE(w, nullptr) << name.toStdString();
  return w;
}

// Flattens the raster row by row from row 0, so two layers can be compared with ==. The shape is
// not kept: a 2 by 3 and a 3 by 2 layer can give the same vector.
std::vector<int> cells(const CSRaster& r) {
  std::vector<int> out;
  for (unsigned row = 0; row < r.GetRows(); ++row)
    for (unsigned col = 0; col < r.GetCols(); ++col) out.push_back(r.GetCell(row, col));
  return out;
}

// The layer as a picture: each class a grey level, north row at the top.
QImage layer_picture(const CSRaster& r, int scale) {
  QImage image(r.GetCols() * scale, r.GetRows() * scale, QImage::Format_RGB32);
  const int lo = r.GetMin(), hi = r.GetMax();
  for (unsigned row = 0; row < r.GetRows(); ++row)
    for (unsigned col = 0; col < r.GetCols(); ++col) {
      const int v = r.GetCell(row, col);
      // The lowest class gets grey 40 and the highest 240, so classes 1, 2 and 3 become 40, 140
      // and 240. A layer with one class only gets 128, which also avoids a division by zero.
      const int g = hi > lo ? 40 + 200 * (v - lo) / (hi - lo) : 128;
      // Each cell fills a block of scale by scale pixels. Image rows count down from the top, so
      // the row is turned round and raster row 0 is drawn at the bottom.
      for (int y = 0; y < scale; ++y)
        for (int x = 0; x < scale; ++x)
          image.setPixel(col * scale + x, (r.GetRows() - 1 - row) * scale + y, qRgb(g, g, g));
    }
  return image;
}

class PatternDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_app();
    model_reader_install();
    ASSERT_EQ(doc.OnNewDocument(), 1);
  }
  CMarboDoc doc;
};

}  // namespace

TEST_F(PatternDialogsTest, NeutralExactProportionsSaveReopenAndRegenerate) {
  CNeutralModel* model = document_neutral_model(doc);
  ASSERT_NE(model, nullptr);
  // Made with new and not deleted by the test: after Cancel the test delivers the pending deferred
  // deletes instead.
  auto* dialog = new NeutralDialog(doc, *model);
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  type(*dialog, "Width", "30");
  type(*dialog, "Height", "40");
  type(*dialog, "Number of Features", "3");
  type(*dialog, "Minimum Feature", "1");
  type(*dialog, "Feature 1", "0.25");
  type(*dialog, "Feature 2", "0.25");
  type(*dialog, "Feature 3", "0.5");
  check(*dialog, "Exact Proportions")->setChecked(true);
  check(*dialog, "Use Contagion")->setChecked(false);
  // The seed is set right before GENERATE, here and for the second document, so both runs draw the
  // same random numbers.
  random_set_seed(77);
  QTest::mouseClick(button(*dialog, "GENERATE"), Qt::LeftButton);
  std::map<int, int> counts;
  for (int v : cells(doc.m_raster)) ++counts[v];
  // 30 by 40 gives 1200 cells; shares of 0.25, 0.25 and 0.5 are 300, 300 and 600. The counts can
  // be compared exactly because "Exact Proportions" is on.
  EXPECT_EQ(counts, (std::map<int, int>{{1, 300}, {2, 300}, {3, 600}}));
  EXPECT_EQ(doc.m_strDescription, "Neutral Model");
  // The slider of the third feature follows the typed value after the refresh.
  EXPECT_EQ(child<QSlider>(*dialog, "Feature 3 slider")->value(), 50);
  save_picture(*dialog, "neutral_dialog");
  layer_picture(doc.m_raster, 8).save(MARBO_ARTIFACTS_DIR "/neutral_layer.png");
  const std::vector<int> first = cells(doc.m_raster);

  // The process id in the name keeps test processes that share a directory from writing each
  // other's model file.
  const std::string path = "neutral_" + std::to_string(getpid()) + ".nm";
  type(*dialog, "Model File", QString::fromStdString(path));
  QTest::mouseClick(button(*dialog, "Save to File"), Qt::LeftButton);
  QTest::mouseClick(button(*dialog, "Cancel"), Qt::LeftButton);
  // Checked before the deferred deletes are delivered below: the model must let go of its dialog
  // as soon as that is cancelled.
  EXPECT_EQ(neutral_model_form(model), nullptr);
  QTest::qWait(0);
  // Deletes posted with deleteLater wait for the event loop; sending them here clears them before
  // the second document and dialog are made.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // A second document opens the model file and generates it with the same seed.
  CMarboDoc other;
  ASSERT_EQ(other.OnNewDocument(), 1);
  CNeutralModel* reopened = document_neutral_model(other);
  auto* again = new NeutralDialog(other, *reopened);
  again->show();
  type(*again, "Model File", QString::fromStdString(path));
  QTest::mouseClick(button(*again, "Load from File"), Qt::LeftButton);
  EXPECT_EQ(child<QLineEdit>(*again, "Width")->text(), "30");
  // The share was typed as 0.5 but comes back with six decimals, so the text is compared in that
  // form.
  EXPECT_EQ(child<QLineEdit>(*again, "Feature 3")->text(), "0.500000");
  // The model file does not keep the exact-proportions choice.
  EXPECT_FALSE(check(*again, "Exact Proportions")->isChecked());
  // Chosen again by hand, because the second run must have the same settings as well as the same
  // seed to give the same cells.
  check(*again, "Exact Proportions")->setChecked(true);
  random_set_seed(77);
  QTest::mouseClick(button(*again, "GENERATE"), Qt::LeftButton);
  EXPECT_EQ(cells(other.m_raster), first);
  again->close();
  std::remove(path.c_str());
}

TEST_F(PatternDialogsTest, FractalGenerateWithoutReseedRepeatsTheLandscape) {
  CFractalModel* model = document_fractal_model(doc);
  ASSERT_NE(model, nullptr);
  FractalDialog dialog(doc, *model);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_TRUE(check(dialog, "Reseed")->isChecked());
  type(dialog, "Width", "64");
  type(dialog, "Height", "48");
  type(dialog, "Number of Features", "6");
  // Both sliders count in hundredths of the model's value: 60 here is the degree of 0.6 checked
  // below.
  child<QSlider>(dialog, "Fractal Degree")->setValue(60);
  child<QSlider>(dialog, "Fractal Ratio")->setValue(55);
  check(dialog, "Reseed")->setChecked(false);
  QTest::mouseClick(button(dialog, "GENERATE"), Qt::LeftButton);
  EXPECT_EQ(doc.m_raster.GetCols(), 64u);
  EXPECT_DOUBLE_EQ(model->m_dDegree, 0.6);
  const std::vector<int> first = cells(doc.m_raster);
  // Nothing is changed between the two presses, and the test sets no seed itself. With "Reseed"
  // off the second run must give the same cells.
  QTest::mouseClick(button(dialog, "GENERATE"), Qt::LeftButton);
  EXPECT_EQ(cells(doc.m_raster), first);
  save_picture(dialog, "fractal_dialog");
  layer_picture(doc.m_raster, 6).save(MARBO_ARTIFACTS_DIR "/fractal_layer.png");
  dialog.reject();
}

TEST_F(PatternDialogsTest, TheContagionScaleLinesUpWithItsSlider) {
  CNeutralModel* model = document_neutral_model(doc);
  ASSERT_NE(model, nullptr);
  auto* dialog = new NeutralDialog(doc, *model);
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  auto* scale = child<SliderScale>(*dialog, "Contagion scale");
  auto* slider = child<QSlider>(*dialog, "Contagion slider");
  ASSERT_TRUE(scale && slider);
  EXPECT_EQ(scale->accessibleName(), "-1                        0                       1");
  ASSERT_EQ(scale->marks(), (QStringList{"-1", "0", "1"}));
  // The ink of each mark, found in the picture, is centred where the handle's centre stands
  // at -1, 0 and 1 (slider 0, 50 and 100).
  const QImage picture = scale->grab().toImage();
  picture.save(MARBO_ARTIFACTS_DIR "/neutral_contagion_scale.png");
  std::vector<std::pair<int, int>> runs;  // first and last column of each mark
  // The corner pixel is taken as the background, and a column with a pixel of another colour
  // counts as ink.
  const QRgb paper = picture.pixel(0, 0);
  for (int x = 0; x < picture.width(); ++x) {
    bool ink = false;
    for (int y = 0; y < picture.height(); ++y) ink = ink || picture.pixel(x, y) != paper;
    if (!ink) continue;
    // Ink columns at most 3 apart belong to one mark, which keeps the minus sign and the digit of
    // "-1" together. After ink in column 10, ink in column 13 extends the run and ink in column 14
    // starts a new one.
    if (!runs.empty() && x - runs.back().second <= 3) runs.back().second = x;
    else runs.emplace_back(x, x);
  }
  ASSERT_EQ(runs.size(), 3u);
  const int handle = slider->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, slider);
  // The picture is measured from the scale's left edge and the handle from the slider's, so the
  // distance between the two edges is added to the handle's position.
  const int offset = slider->mapTo(dialog, QPoint(0, 0)).x() - scale->mapTo(dialog, QPoint(0, 0)).x();
  const int values[3] = {0, 50, 100};
  for (int i = 0; i < 3; ++i) {
    // The handle's left edge travels only the slider's width less the handle's length, and half a
    // handle more gives its centre. With a width of 200, a handle of 20, a range of 0 to 100 and
    // no offset, the centres are 10, 100 and 190.
    const int expected = offset + handle / 2 +
                         QStyle::sliderPositionFromValue(slider->minimum(), slider->maximum(),
                                                         values[i], slider->width() - handle);
    const int centre = (runs[i].first + runs[i].second) / 2;
    // The 3 pixels leave room for rounding and for glyphs whose ink is not centred in their own
    // width.
    EXPECT_LE(std::abs(centre - expected), 3) << i << ": " << centre << " vs " << expected;
  }
  // Nothing of a mark is cut off.
  EXPECT_GT(runs.front().first, 0);
  EXPECT_LT(runs.back().second, picture.width() - 1);
  save_picture(*dialog, "neutral_dialog_scale");
  dialog->close();
}

namespace {

// The widgets Tab visits from the dialog on, each by its object name or, unnamed, its text.
QStringList tab_order(QWidget& dialog) {
  QStringList order;
  // The focus chain is a ring, so the walk ends when it comes back to the dialog.
  for (QWidget* w = dialog.nextInFocusChain(); w && w != &dialog; w = w->nextInFocusChain()) {
    // isVisibleTo asks whether the widget would show once the dialog does, so widgets hidden on
    // purpose are left out whether or not the dialog is on the screen.
    if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(&dialog)) continue;
    auto* b = qobject_cast<QAbstractButton*>(w);
    // Only buttons fall back on their text. Another widget without a name adds an empty entry,
    // which then shows up in the comparison.
    order << (w->objectName().isEmpty() && b ? b->text() : w->objectName());
  }
  return order;
}

// Gives "Feature 1 slider", "Feature 1", "Feature 2 slider" and so on up to 7: in each row Tab
// reaches the slider before the field.
QStringList feature_rows() {
  QStringList rows;
  for (int i = 1; i <= 7; ++i) rows << QString("Feature %1 slider").arg(i) << QString("Feature %1").arg(i);
  return rows;
}

}  // namespace

// Tab walks the fields in the order they stand, as the dialogs have always had it.
TEST_F(PatternDialogsTest, TabVisitsTheFieldsInTheirOrder) {
  CNeutralModel* neutral = document_neutral_model(doc);
  CFractalModel* fractal = document_fractal_model(doc);
  ASSERT_NE(neutral, nullptr);
  ASSERT_NE(fractal, nullptr);
  auto* neutralDialog = new NeutralDialog(doc, *neutral);
  FractalDialog fractalDialog(doc, *fractal);
  const struct {
    QWidget* dialog;
    QStringList order;
  } cases[] = {
      {neutralDialog,
       QStringList{"Width", "Height", "Number of Features", "Minimum Feature",
                   "Number of Start Points"} +
           feature_rows() +
           QStringList{"Colour Display", "Use Old Model", "Use Contagion", "Exact Proportions",
                       "Contagion slider", "Contagion", "Load from File", "Save to File",
                       "Model File", "GENERATE", "Cancel"}},
      {&fractalDialog,
       {"Width", "Height", "Number of Features", "Minimum Feature", "Fractal Degree",
        "Fractal Ratio", "Concavity Threshold", "Concavity Slope", "Reseed", "Colour Display",
        "Random Triangulation", "Row", "Col", "Value", "Add Control Point",
        "Clear Control Points", "Load from File", "Model File", "GENERATE", "Cancel"}},
  };
  for (const auto& c : cases) {
    c.dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.dialog));
    EXPECT_EQ(tab_order(*c.dialog), c.order) << c.dialog->windowTitle().toStdString();
  }
  neutralDialog->close();
  // Delivers the deferred deletes while the fixture's document, which the dialog was built on,
  // still exists.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
