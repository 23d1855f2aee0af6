// Histograms: the counts of a known layer, the temporary files the dialogs write, the chart,
// and a histogram updated on the simulation clock.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "engine/marbo_model.h"
#include "eval/block_eval.h"
#include "expr/cell_expression.h"
#include "forms/histogram.h"
#include "forms/histogram_forms.h"
#include "forms/temp_cell_expression.h"
#include "lang/marbo_readers.h"
#include "models/value_model.h"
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
  // "wide": 13 columns, 20 rows (two blocks of cells, the second cut short), cell i holding
  // i % 61 - 30.
  bool make_wide() {
    CMarboDoc* wide = app->CreateLayerDocument(13, 20, "wide");
    if (!wide) return false;
    wide->m_raster.SetRange(-30, 30);
    for (int r = 0; r < 20; ++r)
      for (int c = 0; c < 13; ++c) wide->m_raster.SetCell(r, c, (r * 13 + c) % 61 - 30);
    return true;
  }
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

// Histograms evaluate their expression by blocks of cells where that gives what cell by cell
// gives: the same counts. The layer has two blocks of cells, the second cut short, and values
// -30 .. 30.
TEST_F(HistogramTest, ByBlocksCountsAsCellByCell) {
  ASSERT_TRUE(make_wide());
  struct Case {
    const char* decision;
    const char* expression;
    double classSize, first, last;
  };
  const Case cases[] = {
      {"", "= wide", 1, -30, 30},
      {"", "= wide / 4", 1, -8, 8},           // fractions truncate toward zero
      {"", "= wide * 3", 7, -20, 90},         // negative classes, values beyond the last
      {"wide / 20", "= wide * 3", 2, -90, 90},  // a test value in (-1, 1) fails
      {"wide > 5", "= 100 / wide", 3, 0, 20},   // no cell of the region divides by zero
      {"", "= 100 / wide", 3, -100, 100},       // 0 where it does
      {"wide < 0", "= IF wide < -10 THEN wide ELSE wide * 2", 1, -60, 0},
  };
  const std::string file = dir / "blocks.ce";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.decision) + " | " + c.expression);
    ASSERT_TRUE(write_temp_cell_expression(
        file, temp_cell_expression_text({"wide"}, c.decision, c.expression)));
    std::vector<int> counts[2];
    int total[2];
    for (int blocks = 0; blocks < 2; ++blocks) {
      const bool was = fn_block_path_enable(blocks == 1);
      CHistogram h(&model, 20, 13, file);
      h.m_pValueModel->m_inputViewMap["wide"] = "wide";
      h.m_classSize = c.classSize;
      h.m_nFirstClass = static_cast<int>(std::floor(c.first / c.classSize));
      const int classes = static_cast<int>(std::ceil((c.last - c.first + 1) / c.classSize));
      ASSERT_TRUE(h.AllocateCounts(classes));
      h.m_nShownClasses = classes;
      h.Compute(0);
      counts[blocks] = h.m_counts;
      total[blocks] = h.m_nCount;
      fn_block_path_enable(was);
    }
    EXPECT_GT(total[0], 0);
    EXPECT_EQ(counts[1], counts[0]);
    EXPECT_EQ(total[1], total[0]);
  }
}

// Values beyond the int range fall in the last or first class of that range (ClassOf),
// infinities in none, whichever classes are shown.
TEST_F(HistogramTest, ValuesBeyondTheIntRangeAndInfinities) {
  ASSERT_TRUE(make_wide());
  struct Case {
    const char* expression;
    double (*value)(int);
  };
  const Case cases[] = {
      {"= wide * 1000000000", [](int v) { return v * 1e9; }},
      {"= EXP(wide * 100)", [](int v) { return std::exp(v * 100.0); }},  // inf from 8 on
  };
  const int firsts[] = {0, -5, INT_MAX - 5, INT_MIN};
  const std::string file = dir / "beyond.ce";
  for (const Case& c : cases) {
    ASSERT_TRUE(write_temp_cell_expression(file, temp_cell_expression_text({"wide"}, "", c.expression)));
    for (int first : firsts) {
      SCOPED_TRACE(std::string(c.expression) + " from class " + std::to_string(first));
      CHistogram h(&model, 20, 13, file);
      h.m_pValueModel->m_inputViewMap["wide"] = "wide";
      h.m_classSize = 1;
      h.m_nFirstClass = first;
      ASSERT_TRUE(h.AllocateCounts(6));
      h.m_nShownClasses = 6;
      h.Compute(0);
      std::vector<int> expected(6, 0);
      for (int i = 0; i < 260; ++i) {
        const double x = c.value(i % 61 - 30);
        if (!std::isfinite(x)) continue;
        const long long bin = static_cast<long long>(h.ClassOf(x)) - first;
        if (bin >= 0 && bin < 6) ++expected[static_cast<size_t>(bin)];
      }
      EXPECT_EQ(h.m_counts, expected);
    }
  }
}

// The values reach the histogram in runs of cells, in the per-cell order.
TEST_F(HistogramTest, ValuesComeInRunsInCellOrder) {
  CMarboDoc* wide = app->CreateLayerDocument(13, 20, "wide");
  ASSERT_NE(wide, nullptr);
  wide->m_raster.SetRange(0, 259);
  wide->m_raster.SetCellType(RASTER_INT16);
  wide->m_raster.Allocate();
  for (int r = 0; r < 20; ++r)
    for (int c = 0; c < 13; ++c) wide->m_raster.SetCell(r, c, r * 13 + c);
  const std::string file = dir / "runs.ce";
  ASSERT_TRUE(write_temp_cell_expression(
      file, temp_cell_expression_text({"wide"}, "wide >= 3", "= wide + 0.5\n")));
  CValueModel vm;
  vm.m_nRows = 20;
  vm.m_nCols = 13;
  vm.m_strCellExprFile = file;
  vm.m_inputViewMap["wide"] = "wide";
  ASSERT_EQ(vm.Prepare(), 1);
  struct Seen {
    std::vector<double> values;
    int runs = 0;
  } seen;
  const int64_t visited = evaluate_each_cell(
      &vm.m_cellExpr,
      [](void* data, const double* v, int n) {
        auto* s = static_cast<Seen*>(data);
        s->values.insert(s->values.end(), v, v + n);
        ++s->runs;
      },
      &seen);
  std::vector<double> expected;
  for (int i = 0; i < 260; ++i)
    if (i >= 3) expected.push_back(i + 0.5);
  EXPECT_EQ(visited, static_cast<int64_t>(expected.size()));
  EXPECT_EQ(seen.values, expected);
  EXPECT_EQ(seen.runs, 2);  // the passing cells of a block of 256 cells, and the last 4
  ce_free(&vm.m_cellExpr);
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
  // The labels keep their leading digit: boxes as wide as their texts, inside the chart, left of
  // the axis, on one right edge.
  for (const int pixels : {5, 6}) {
    for (const double scale : {1.0, 0.5}) {
      SCOPED_TRACE(testing::Message() << pixels << " pixels a character, scale " << scale);
      h.m_maxScale = scale;
      const ChartFont font{
          [pixels](const std::string& t) { return static_cast<int>(t.size()) * pixels; }, 10};
      int right = -1;
      for (const ChartItem& item : histogram_chart(h, width, height, font)) {
        if (item.kind != ChartItem::TEXT || item.whiteBackground) continue;
        EXPECT_GE(item.x0, 0) << item.text;
        EXPECT_GE(item.x1 - item.x0, font.width(item.text)) << item.text;
        EXPECT_LE(item.x1, 35) << item.text;
        if (right < 0) right = item.x1;
        EXPECT_EQ(item.x1, right) << item.text;
      }
      EXPECT_GE(right, 5 + font.width("0.00"));
    }
  }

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
