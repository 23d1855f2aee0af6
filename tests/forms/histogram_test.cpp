// Histograms: the counts of a known layer, the temporary files the dialogs write, the chart,
// and a histogram updated on the simulation clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "engine/marbo_model.h"
#include "expr/cell_expression.h"
#include "forms/histogram.h"
#include "forms/histogram_forms.h"
#include "forms/temp_cell_expression.h"
#include "lang/marbo_readers.h"
#include "raster/raster_doc.h"
#include "runtime/scheduler.h"
#include "simcontrol/batch_run.h"
#include "tests/app/app_test_util.h"
#include "tests/runtime/log_capture.h"

namespace {

struct FakeHistogramView : HistogramView {
  void Show(const HistogramFields& f) override {
    shown = f;
    typed = f;
  }
  HistogramFields Read() const override { return typed; }
  void RedrawChart() override { ++redraws; }
  HistogramFields shown, typed;
  std::atomic<int> redraws{0};
};

ChartFont fixed_font() {
  return {[](const std::string& s) { return static_cast<int>(s.size()) * 6; }, 10};
}

class HistogramTest : public LogCaptureTest {
 protected:
  void SetUp() override {
    LogCaptureTest::SetUp();
    g_interactive = 0;
    marbo_readers_install();
    home = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    app = std::make_unique<CMarboApp>();
    app->m_strTempCellExprFile = dir / "_marboTmp.ce";
    // values: row r, column c -> 4 r + c (0 .. 15), row 0 at the bottom
    layer = app->CreateLayerDocument(4, 4, "vals");
    ASSERT_NE(layer, nullptr);
    layer->m_raster.SetRange(0, 15);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) layer->m_raster.SetCell(r, c, 4 * r + c);
    mask = app->CreateLayerDocument(4, 4, "mask");
    mask->m_raster.SetRange(0, 1);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) mask->m_raster.SetCell(r, c, c < 2 ? 1 : 0);
  }
  void TearDown() override {
    app.reset();
    std::filesystem::current_path(home);
    g_interactive = 1;
    LogCaptureTest::TearDown();
  }
  app_test::TempFolder dir;
  std::filesystem::path home;
  std::unique_ptr<CMarboApp> app;
  CMarboModel model;
  CMarboDoc* layer = nullptr;
  CMarboDoc* mask = nullptr;
};

}  // namespace

TEST(Histogram, ClassesTruncateTowardZero) {
  CHistogram h(nullptr, 1, 1, "");
  h.m_classSize = 10;
  struct Case {
    double x;
    int cls;
  } cases[] = {{-9, 0}, {9, 0}, {-10, -1}, {55, 5}, {109, 10}, {110, 11}, {1e300, 2147483647}};
  for (const Case& c : cases) EXPECT_EQ(h.ClassOf(c.x), c.cls) << c.x;
}

TEST_F(HistogramTest, LayerCountsWithClassSizeTwoMaskAndGoldenFile) {
  FakeHistogramView view;
  HistogramLayerForm form(*app, model, 4, 4, view);
  form.OnInitDialog();
  ASSERT_EQ(view.shown.layers->SelectedText(), "mask");  // the sorted list's first entry
  form.OnSelchangeLayer(form.m_layerCombo.FindExact("vals"));
  EXPECT_EQ(view.shown.shownMin, "0");
  EXPECT_EQ(view.shown.shownMax, "15");
  EXPECT_EQ(view.shown.classSize, "1");  // 16 values: class size 1
  HistogramFields typed = view.shown;
  typed.classSize = "2";
  form.OnOK(typed);
  ASSERT_EQ(form.m_counts.size(), 8u);
  EXPECT_EQ(form.m_counts, (std::vector<int>{2, 2, 2, 2, 2, 2, 2, 2}));
  EXPECT_EQ(form.m_nCount, 16);
  EXPECT_EQ(view.redraws.load(), 1);
  EXPECT_EQ(app_test::read_file(app->m_strTempCellExprFile),
            "CELLEXPR:\nDEFINITIONS\n  LAYER: vals\n  LAYER: mask\nENDDEF\n\n\n= vals\n\nENDCE\n");

  // The mask band 1..1 keeps the two western columns: values 4r and 4r + 1.
  form.OnSelchangeMask(form.m_maskCombo.FindExact("mask"));
  EXPECT_EQ(view.shown.maskMin, "1");
  EXPECT_EQ(view.shown.maskMax, "1");
  typed = view.shown;
  form.OnOK(typed);
  EXPECT_EQ(form.m_counts, (std::vector<int>{2, 0, 2, 0, 2, 0, 2, 0}));
  EXPECT_EQ(form.m_nCount, 8);
  EXPECT_EQ(app_test::read_file(app->m_strTempCellExprFile),
            "CELLEXPR:\nDEFINITIONS\n  LAYER: vals\n  LAYER: mask\nENDDEF\n\n\nREGION WHOLE MAP\n"
            "   DECISION (1 <= mask) AND (mask <= 1)\n\n= vals\n\nENDCE\n");
  struct stat st;
  ASSERT_EQ(::stat(app->m_strTempCellExprFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A shown range of 4..9 draws classes 2..4 and counts only their cells.
  form.OnSelchangeMask(form.m_maskCombo.FindExact("<unassigned>"));
  form.m_strMask = "<unassigned>";
  typed = view.shown;
  typed.shownMin = "4";
  typed.shownMax = "9";
  form.OnOK(typed);
  EXPECT_EQ(form.m_nFirstClass, 2);
  EXPECT_EQ(form.m_nShownClasses, 3);
  EXPECT_EQ(form.m_nCount, 6);
}

TEST_F(HistogramTest, ExpressionHistogramWithARegionCondition) {
  FakeHistogramView view;
  HistogramExpressionForm form(*app, model, 4, 4, view);
  form.OnInitDialog();
  EXPECT_EQ(view.shown.expression, "= mask\r\n");  // the last document's title
  EXPECT_EQ(view.shown.decision, "TRUE");
  EXPECT_EQ(view.shown.right, "3");  // the region starts as the whole grid
  EXPECT_EQ(view.shown.top, "3");
  HistogramFields typed = view.shown;
  typed.expression = "= vals * 2";
  typed.decision = "vals >= 8";
  typed.shownMin = "0";
  typed.shownMax = "31";
  typed.classSize = "8";
  form.OnOK(typed);
  EXPECT_EQ(app_test::read_file(app->m_strTempCellExprFile),
            "CELLEXPR:\nDEFINITIONS\n  LAYER: vals\n  LAYER: mask\nENDDEF\n\n\nREGION WHOLE MAP\n"
            "   DECISION vals >= 8\n\n= vals * 2\nENDCE\n");
  EXPECT_EQ(form.m_counts, (std::vector<int>{0, 0, 4, 4}));  // 16..22 and 24..30
}

TEST_F(HistogramTest, CumulativeAndInverseBarsAndLabels) {
  CHistogram h(nullptr, 4, 4, "");
  ASSERT_TRUE(h.AllocateCounts(4));
  h.m_counts = {1, 2, 3, 4};
  h.m_nCount = 10;
  h.m_nShownClasses = 4;
  h.m_nFirstClass = 0;
  h.m_classSize = 1;
  h.m_min = 0;
  h.m_max = 3;
  const int width = 4 + 70 + 4 * 20, height = 4 + 50 + 100;  // bars of 20, plot of 100
  auto bars = [&](HistogramMode mode) {
    h.m_nMode = mode;
    std::vector<int> tops;
    for (const ChartItem& item : histogram_chart(h, width, height, fixed_font()))
      if (item.kind == ChartItem::FILL && item.y1 == height - 4 - 25 && item.x1 - item.x0 == 20)
        tops.push_back(item.y0);
    return tops;
  };
  const int base = height - 4 - 25;
  EXPECT_EQ(bars(HISTOGRAM_STANDARD), (std::vector<int>{base - 10, base - 20, base - 30, base - 40}));
  EXPECT_EQ(bars(HISTOGRAM_CUMULATIVE), (std::vector<int>{base - 10, base - 30, base - 60, base - 100}));
  // 1 - 0.6 is a little below 0.4 in binary: the last bar truncates to 39 pixels.
  EXPECT_EQ(bars(HISTOGRAM_INVERSE), (std::vector<int>{base - 100, base - 90, base - 70, base - 39}));

  auto labels = [&] {
    std::vector<std::string> out;
    for (const ChartItem& item : histogram_chart(h, width, height, fixed_font()))
      if (item.kind == ChartItem::TEXT && !item.whiteBackground) out.push_back(item.text);
    return out;
  };
  EXPECT_EQ(labels(), (std::vector<std::string>{"0.000", "0.200", "0.400", "0.600", "0.800", "1.00"}));
  h.m_maxScale = 0.5;
  EXPECT_EQ(labels(), (std::vector<std::string>{"0.000", "0.100", "0.200", "0.300", "0.400", "0.500"}));

  // Narrower than a pixel a bar: one-pixel bars, as many classes as fit.
  h.m_nShownClasses = 500;
  histogram_chart(h, 4 + 70 + 120, height, fixed_font());
  EXPECT_EQ(h.m_nShownClasses, 120);
}

TEST_F(HistogramTest, ScheduledHistogramFollowsARun) {
  for (const auto& entry : std::filesystem::directory_iterator(MARBO_SOURCE_DIR "/examples/grow"))
    std::filesystem::copy(entry.path(), entry.path().filename());
  CMarboDoc* age = app->CreateLayerDocument(20, 10, "age");
  ASSERT_NE(age, nullptr);
  age->m_raster.SetRange(0, 100);
  CMarboModel grow;
  grow.m_strModelFile = "grow.mrb";
  ASSERT_EQ(grow.LoadModelFile(&app->m_stringVariables, 1, 1, nullptr), 1) << take_log();
  ASSERT_EQ(grow.Setup(), 1) << take_log();

  FakeHistogramView view;
  HistogramLayerForm form(*app, grow, 10, 20, view);
  form.OnInitDialog();
  form.OnSelchangeLayer(form.m_layerCombo.FindExact("age"));
  HistogramFields typed = view.shown;
  typed.classSize = "10";
  typed.schedule = true;
  typed.intervalMinor = "10";
  typed.intervalMajor = "0";
  form.OnOK(typed);
  EXPECT_EQ(form.m_counts[0], 200);  // every cell 0 before the run
  ASSERT_EQ(sim_run_batch(1, 25), 1) << take_log();
  // Updates at years 10 and 20 of the run: every cell is 19 or 20 years old at the last one,
  // as the update comes before or after that year's growth.
  EXPECT_GE(view.redraws.load(), 3);
  EXPECT_EQ(form.m_counts[0], 0);
  EXPECT_EQ(form.m_counts[1] + form.m_counts[2], 200) << form.m_counts[1] << " " << form.m_counts[2];
  EXPECT_EQ(form.m_nCount, 200);
  form.OnCancel();
  grow.Unregister();
}

// Whatever lies at the temporary file's place that is not a regular file of the user's own
// with one name is refused at once, nothing is written, and the box names the file and why.
TEST_F(HistogramTest, TemporaryFileRefusesWhatIsNotTheUsersOwnFile) {
  const std::string temp = app->m_strTempCellExprFile;
  const std::string victim = dir / "victim.txt";
  struct Case {
    const char* what;
    const char* reason;
    bool (*plant)(const std::string& temp, const std::string& victim);
  };
  const Case cases[] = {
      {"symbolic link", "it is a symbolic link",
       [](const std::string& t, const std::string& v) {
         return ::symlink(v.c_str(), t.c_str()) == 0;
       }},
      {"hard link", "it is a hard link to another file",
       [](const std::string& t, const std::string& v) {
         return ::link(v.c_str(), t.c_str()) == 0;
       }},
      {"FIFO", "it is a FIFO",
       [](const std::string& t, const std::string&) { return ::mkfifo(t.c_str(), 0666) == 0; }},
      {"folder", "it is a folder",
       [](const std::string& t, const std::string&) { return ::mkdir(t.c_str(), 0777) == 0; }},
      // Another user's file, writable by all: a chown needs root.
      {"another user's file", "it belongs to another user",
       [](const std::string& t, const std::string&) {
         app_test::write_file(t, "keep");
         return ::chmod(t.c_str(), 0666) == 0 && ::chown(t.c_str(), 54321, 54321) == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(temp);
    app_test::write_file(victim, "keep");
    if (!c.plant(temp, victim)) {
      // Only the other user's file depends on the right to give a file away.
      EXPECT_NE(::geteuid(), 0u) << "cannot plant the " << c.what;
      std::cout << "skipped the " << c.what << ": chown needs root\n";
      continue;
    }
    std::string error;
    EXPECT_FALSE(write_temp_cell_expression(temp, "CELLEXPR:\n", &error));
    EXPECT_EQ(error, "Cannot open temporary marbo file " + temp + ": " + c.reason);
    std::string printed;
    CellExpression ce{};
    ce_init(&ce, nullptr);
    EXPECT_FALSE(print_temp_cell_expression(temp, ce, &printed, &error));
    ce_free(&ce);
    EXPECT_EQ(app_test::read_file(victim), "keep");
    struct stat st;
    ASSERT_EQ(::lstat(temp.c_str(), &st), 0);
    if (S_ISREG(st.st_mode)) {
      EXPECT_EQ(app_test::read_file(temp), "keep");
    }
    // The histogram's OK reports the same box and computes nothing.
    FakeHistogramView view;
    HistogramLayerForm form(*app, model, 4, 4, view);
    form.OnInitDialog();
    take_log();
    form.OnOK(view.shown);
    EXPECT_NE(take_log().find(error), std::string::npos);
    EXPECT_EQ(app_test::read_file(victim), "keep");
  }
  // The user's own file is written, and a new one is made readable by the user alone.
  std::filesystem::remove_all(temp);
  ASSERT_TRUE(write_temp_cell_expression(temp, "CELLEXPR:\n"));
  EXPECT_EQ(app_test::read_file(temp), "CELLEXPR:\n");
  struct stat st;
  ASSERT_EQ(::stat(temp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}
