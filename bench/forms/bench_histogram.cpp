// A histogram of a 4000 x 4000 int16 layer (class size 1 over 0..99), beside a hand-written
// loop that counts the same cells into the same classes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "engine/marbo_model.h"
#include "forms/histogram.h"
#include "forms/temp_cell_expression.h"
#include "lang/marbo_readers.h"
#include "models/value_model.h"
#include "runtime/error_report.h"

namespace {

constexpr int kSide = 4000;

struct Fixture {
  Fixture() {
    g_interactive = 0;
    marbo_readers_install();
    app = std::make_unique<CMarboApp>();
    file = "/tmp/bench_histogram_" + std::to_string(getpid()) + ".ce";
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
    write_temp_cell_expression(
        file, "CELLEXPR:\nDEFINITIONS\n  LAYER: layer\nENDDEF\n\n\n= layer\n\nENDCE\n");
  }
  ~Fixture() { unlink(file.c_str()); }
  std::unique_ptr<CMarboApp> app;
  CMarboDoc* doc = nullptr;
  std::string file;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_HistogramCompute(benchmark::State& state) {
  Fixture& f = fixture();
  CMarboModel model;
  CHistogram h(&model, kSide, kSide, f.file);
  h.m_classSize = 1;
  h.m_min = 0;
  h.m_max = 99;
  h.AllocateCounts(100);
  h.m_nShownClasses = 100;
  h.m_nFirstClass = 0;
  h.m_pValueModel->m_inputViewMap["layer"] = "layer";
  for (auto _ : state) {
    h.Compute(0);
    benchmark::DoNotOptimize(h.m_nCount);
  }
  if (h.m_nCount != kSide * kSide) state.SkipWithError("not every cell was counted");
  state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}
BENCHMARK(BM_HistogramCompute)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HandCount(benchmark::State& state) {
  Fixture& f = fixture();
  const auto* cells = static_cast<const int16_t*>(f.doc->m_raster.GetData());
  int counts[100];
  for (auto _ : state) {
    std::fill(counts, counts + 100, 0);
    for (int64_t i = 0; i < int64_t{kSide} * kSide; ++i) {
      const double x = cells[i];
      const int bin = static_cast<int>(x / 1.0);
      if (bin >= 0 && bin < 100) ++counts[bin];
    }
    benchmark::DoNotOptimize(counts);
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}
BENCHMARK(BM_HandCount)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
