// The site spread generator on 512 x 512 cells with 5 types against two references of the same
// size: the neutral spreading generator (the same frontier and contagion, no expression), and a
// loop that evaluates the same five probability expressions at every cell and draws a type.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdint>
#include <fstream>
#include <vector>

#include "eval/evaluator.h"
#include "lang/marbo_readers.h"
#include "models/neutral_generator.h"
#include "models/site_generator.h"
#include "models/site_model.h"
#include "raster/current_raster.h"
#include "raster/raster.h"
#include "runtime/frame.h"
#include "runtime/random.h"

namespace {

constexpr int kSide = 512;
constexpr int kTypes = 5;
const double kRelative[kTypes] = {0.1, 0.2, 0.3, 0.25, 0.15};
const double kContagion[kTypes] = {0.6, 0.6, 0.6, 0.6, 0.6};

// A site model prepared once over a layer: its expression reads an (unassigned, zero) layer.
struct Prepared {
  CSRaster layer;
  CSiteModel model;
  Prepared() {
    const char* path = "bench_site.ce";
    std::ofstream(path) << "CELLEXPR: b\nDEFINITIONS\nLAYER: elev\nENDDEF\n"
                           "= CLASSIFIED_DIST\n CLASS 0: 1 + elev\n CLASS 1: 2 + elev\n"
                           " CLASS 2: 3 - elev\n CLASS 3: 2.5 * (1 + elev)\n CLASS 4: 1.5\nEND\n";
    marbo_readers_install();
    model.m_pLayer = &layer;
    model.m_nRows = model.m_nCols = kSide;
    model.m_nMinType = 0;
    model.m_nMaxType = kTypes - 1;
    model.SetNumTypes(kTypes);
    model.ApplyToRaster();
    model.m_relativeProb.assign(kRelative, kRelative + kTypes);
    model.m_contagion.assign(kContagion, kContagion + kTypes);
    model.m_nContagionMode = 1;
    model.m_strCellExprFile = path;
    if (model.Prepare() != 1) std::fprintf(stderr, "site model not prepared\n");
    std::remove(path);
  }
};

Prepared& prepared() {
  static Prepared p;
  return p;
}

void BM_SiteSpread(benchmark::State& state) {
  Prepared& p = prepared();
  random_set_seed(1);
  for (auto _ : state) {
    store_current_raster(p.layer.GetData(), p.layer.GetCellType(), kSide);
    fm_generate_spread(kSide, kSide, kTypes, 0, 10, &p.model.m_cellExpr, 1, kContagion,
                       get_current_cell, set_current_cell);
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_SiteSpread)->Unit(benchmark::kMillisecond);

void BM_NeutralSpread(benchmark::State& state) {
  Prepared& p = prepared();
  random_set_seed(1);
  for (auto _ : state) {
    store_current_raster(p.layer.GetData(), p.layer.GetCellType(), kSide);
    nm_generate(kSide, kSide, kTypes, 0, 10, kRelative, 1, kContagion, 0, get_current_cell,
                set_current_cell);
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_NeutralSpread)->Unit(benchmark::kMillisecond);

// The per-cell expression work alone: five evaluations, a cumulative draw, one write.
void BM_EvaluateAndDraw(benchmark::State& state) {
  Prepared& p = prepared();
  CellExpression* ce = &p.model.m_cellExpr;
  std::vector<double> cum(kTypes);
  int32_t location = 0;
  ce->frame->slots[0] = &location;
  double* type = frame_double_slot(ce->frame, ce->main.first_var) + ce->main.first_elem;
  random_set_seed(1);
  for (auto _ : state) {
    store_current_raster(p.layer.GetData(), p.layer.GetCellType(), kSide);
    ce->main.kind = FUNC_CLASSIFY_FUNCTIONS;
    for (location = 0; location < kSide * kSide; ++location) {
      double sum = 0.0;
      for (int i = 0; i < kTypes; ++i) {
        *type = i;
        sum += fn_evaluate(ce->registry, &ce->main, ce->frame) * kRelative[i];
        cum[i] = sum;
      }
      const double u = random_uniform() * sum;
      int t = 0;
      while (t < kTypes - 1 && cum[t] <= u) ++t;
      set_current_cell(location / kSide, location % kSide, t);
    }
    ce->main.kind = FUNC_CLASSIFIED_DIST;
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_EvaluateAndDraw)->Unit(benchmark::kMillisecond);

}  // namespace
