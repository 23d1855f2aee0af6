// The histogram dialogs: the chart of a known layer, checked at chosen pixels.
#include "engine/marbo_model.h"
#include "lang/marbo_readers.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <memory>

#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "gui/dialogs/histogram_dialog.h"
#include "tests/gui/qt_app.h"

namespace {

void type(QWidget& dialog, const QString& name, const QString& text) {
  QLineEdit* e = dialog.findChild<QLineEdit*>(name);
  ASSERT_NE(e, nullptr) << name.toStdString();
  e->selectAll();
  QTest::keyClicks(e, text);
}

class HistogramDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_app();
    marbo_readers_install();
    char t[] = MARBO_SCRATCH_DIR "/marbo_hist_XXXXXX";
    folder = mkdtemp(t);
    app = std::make_unique<CMarboApp>();
    app->m_strTempCellExprFile = folder + "/_marboTmp.ce";
    layer = app->CreateLayerDocument(4, 4, "vals");
    layer->m_raster.SetRange(0, 15);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) layer->m_raster.SetCell(r, c, 4 * r + c);
  }
  void TearDown() override {
    app.reset();
    std::filesystem::remove_all(folder);
  }
  std::string folder;
  std::unique_ptr<CMarboApp> app;
  CMarboModel model;
  CMarboDoc* layer = nullptr;
};

}  // namespace

TEST_F(HistogramDialogTest, LayerChartBarsReachTheScaleTheyStandFor) {
  auto* dialog = new HistogramDialog(*app, model, 4, 4, false);
  dialog->chart()->setFixedSize(4 + 70 + 4 * 50, 4 + 50 + 200);
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  type(*dialog, "Class Size", "4");
  type(*dialog, "MaxScale", "0.5");
  QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                    Qt::LeftButton);
  ASSERT_EQ(dialog->form().m_counts, (std::vector<int>{4, 4, 4, 4}));
  QTest::qWait(50);
  const QImage chart = dialog->chart()->grab().toImage();
  // Each class holds a quarter of the cells: with MaxScale 0.5 a bar reaches half the plot,
  // from the base line at y = 225 up to y = 125.
  for (int i = 0; i < 4; ++i) {
    const int x = 35 + i * 50 + 25;
    EXPECT_NE(chart.pixelColor(x, 170), QColor(Qt::white)) << "bar " << i;
    EXPECT_NE(chart.pixelColor(x, 130), QColor(Qt::white)) << "bar " << i;
    EXPECT_EQ(chart.pixelColor(x, 115), QColor(Qt::white)) << "bar " << i;
  }
  // The scale labels 0.000 to 0.500 stand whole between the chart's left edge and the axis:
  // ink in the margin, none in the first column nor touching the axis.
  int ink = 0;
  for (int y = 0; y < chart.height(); ++y) {
    EXPECT_EQ(chart.pixelColor(0, y), QColor(Qt::white)) << "y " << y;
    EXPECT_EQ(chart.pixelColor(34, y), QColor(Qt::white)) << "y " << y;
    for (int x = 1; x < 34; ++x) ink += chart.pixelColor(x, y) != QColor(Qt::white);
  }
  EXPECT_GT(ink, 6 * 20);
  save_picture(*dialog, "histogram_layer_dialog");
  chart.save(MARBO_ARTIFACTS_DIR "/histogram_chart.png");
  dialog->close();
}

TEST_F(HistogramDialogTest, ExpressionDialogCountsTheTypedExpression) {
  auto* dialog = new HistogramDialog(*app, model, 4, 4, true);
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  auto* expression = dialog->findChild<QPlainTextEdit*>("Base Function:");
  ASSERT_NE(expression, nullptr);
  EXPECT_EQ(expression->toPlainText(), "= vals\n");  // the edit keeps line feeds alone
  expression->setPlainText("= vals + 100");
  type(*dialog, "Min", "100");
  type(*dialog, "Max", "115");
  type(*dialog, "Class Size", "8");
  dialog->apply();
  // Classes are multiples of the class size: 96-103 holds 100-103, 104-111 holds eight
  // values, and 112-115 lies beyond the two classes drawn.
  EXPECT_EQ(dialog->form().m_counts, (std::vector<int>{4, 8}));
  EXPECT_EQ(dialog->form().m_nCount, 12);
  save_picture(*dialog, "histogram_expression_dialog");
  dialog->close();
}
