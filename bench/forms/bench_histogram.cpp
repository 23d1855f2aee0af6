// Histograms of a 2000 x 2000 int16 layer of values 0..99, each beside a hand-written loop
// that counts the same cells into the same classes: of the layer (class size 1 over 0..99),
// and of an expression within a region condition (2 layer + 1 where layer > 9, class size 2
// over 0..199, the layer dialog's band of a mask written as the expression dialog's region).
// The counters give the ratio to the hand count (block/hand), and for the layer cell by cell
// (the block path turned off) that ratio as cell/hand.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "engine/marbo_model.h"
#include "eval/block_eval.h"
#include "forms/histogram.h"
#include "forms/temp_cell_expression.h"
#include "lang/marbo_readers.h"
#include "models/value_model.h"
#include "runtime/error_report.h"

namespace {

constexpr int kSide = 2000;

struct Fixture {
  Fixture() {
    g_interactive = 0;
    marbo_readers_install();
    app = std::make_unique<CMarboApp>();
    file = "/tmp/bench_histogram_" + std::to_string(getpid()) + ".ce";
    expression_file = "/tmp/bench_histogram_expression_" + std::to_string(getpid()) + ".ce";
    doc = app->CreateLayerDocument(kSide, kSide, "layer");
    doc->m_raster.SetRange(0, 99);
    doc->m_raster.SetCellType(RASTER_INT16);
    doc->m_raster.Allocate();
    uint32_t x = 12345;
    for (int r = 0; r < kSide; ++r)
      for (int c = 0; c < kSide; ++c) {
        x = x * 1664525u + 1013904223u;
        doc->m_raster.SetCell(r, c, static_cast<int>((x >> 16) % 100));
      }
    write_temp_cell_expression(file, temp_cell_expression_text({"layer"}, "", "= layer\n"));
    write_temp_cell_expression(expression_file,
                               temp_cell_expression_text({"layer"}, "layer > 9", "= 2 * layer + 1\n"));
  }
  ~Fixture() {
    unlink(file.c_str());
    unlink(expression_file.c_str());
  }
  std::unique_ptr<CMarboApp> app;
  CMarboDoc* doc = nullptr;
  std::string file;
  std::string expression_file;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// CPU seconds of the calling thread.
double cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The hand count: class x / size of every cell's value (times 2 plus 1 where the value
// exceeds low, with low -1: every cell as it is).
[[gnu::noinline]] int hand_count(const int16_t* cells, int64_t n, int low, double size,
                                 int* counts, int classes) {
  std::fill(counts, counts + classes, 0);
  int counted = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (cells[i] <= low) continue;
    const double x = low < 0 ? cells[i] : 2.0 * cells[i] + 1.0;
    const int bin = static_cast<int>(x / size);
    if (bin >= 0 && bin < classes) {
      ++counts[bin];
      ++counted;
    }
  }
  return counted;
}

// The histogram's Compute (by blocks, or cell by cell with blocks false) and the hand count
// one after another in each iteration, so that a loaded machine slows both alike, each timed
// by the thread's CPU time.
void run(benchmark::State& state, const std::string& file, int low, double size, int classes,
         bool blocks = true) {
  Fixture& f = fixture();
  CMarboModel model;
  CHistogram h(&model, kSide, kSide, file);
  h.m_classSize = size;
  h.m_min = 0;
  h.m_max = classes * size - 1;
  h.AllocateCounts(classes);
  h.m_nShownClasses = classes;
  h.m_nFirstClass = 0;
  h.m_pValueModel->m_inputViewMap["layer"] = "layer";
  const auto* cells = static_cast<const int16_t*>(f.doc->m_raster.GetData());
  std::vector<int> counts(static_cast<size_t>(classes));
  const int64_t n = int64_t{kSide} * kSide;
  double histogram = 0, by_hand = 0;
  int counted = 0;
  const bool was = fn_block_path_enable(blocks);
  for (auto _ : state) {
    double t0 = cpu_seconds();
    h.Compute(0);
    histogram += cpu_seconds() - t0;
    benchmark::DoNotOptimize(h.m_nCount);
    t0 = cpu_seconds();
    counted = hand_count(cells, n, low, size, counts.data(), classes);
    by_hand += cpu_seconds() - t0;
    benchmark::DoNotOptimize(counts.data());
  }
  fn_block_path_enable(was);
  if (h.m_nCount != counted || h.m_counts != counts)
    state.SkipWithError("the histogram's counts differ from the hand count");
  const double total = static_cast<double>(state.iterations()) * static_cast<double>(n);
  state.counters[blocks ? "block_Mcps" : "cell_Mcps"] = total / histogram / 1e6;
  state.counters["hand_Mcps"] = total / by_hand / 1e6;
  state.counters[blocks ? "block/hand" : "cell/hand"] = by_hand / histogram;
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_HistogramLayer(benchmark::State& state) { run(state, fixture().file, -1, 1.0, 100); }
BENCHMARK(BM_HistogramLayer)->Unit(benchmark::kMillisecond);

// The same cell by cell, for comparison.
void BM_HistogramLayerCellByCell(benchmark::State& state) {
  run(state, fixture().file, -1, 1.0, 100, false);
}
BENCHMARK(BM_HistogramLayerCellByCell)->Unit(benchmark::kMillisecond);

void BM_HistogramExpression(benchmark::State& state) {
  run(state, fixture().expression_file, 9, 2.0, 100);
}
BENCHMARK(BM_HistogramExpression)->Unit(benchmark::kMillisecond);

}  // namespace
