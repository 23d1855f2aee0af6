// Reading 100,000 values of a model file: the scanner over a table text (10,000 rows of a
// row index and 9 values), and a whole parse of a model file whose settings carry the same
// count of values (model sizes of at least one row, as the reader demands); each beside strtod
// converting every number of the same text.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "lang/model_driver.h"
#include "lang/model_parser.hpp"
#include "lang/model_scanner.h"
#include "runtime/error_report.h"

namespace {

// Builds two texts of kValues numbers and times the model code on them against strtod_all, which
// reads the same strings. The table text goes to the scanner through a memory stream and its
// number tokens are counted; the model text goes to ParseModel through a temporary file, so that
// figure includes reading the file. Both texts are built on first use and kept. kValues must stay
// divisible by 10, or table_text holds fewer numbers than the rates claim.
constexpr int kValues = 100000;

const std::string& table_text() {
  static const std::string text = [] {
    std::string t;
    char item[32];
    for (int r = 0; r < kValues / 10; ++r) {
      std::snprintf(item, sizeof item, "%d", r);
      t += item;
      // The row index is the first number of a row, so nine more make ten. Row 1 begins with 1 and
      // 8.014: (1 * 7 + 1) % 1000, then (1 + 13) % 1000.
      for (int c = 1; c < 10; ++c) {
        std::snprintf(item, sizeof item, "\t%d.%03d", (r * 7 + c) % 1000, (r + c * 13) % 1000);
        t += item;
      }
      t += '\n';
    }
    return t;
  }();
  return text;
}

const std::string& model_text() {
  static const std::string text = [] {
    std::string t = "Marbo Model\n";
    char line[64];
    for (int i = 0; i < kValues / 2; ++i) {
      // The + 1 keeps the size at 1 or more where the remainder is 0: i = 977 gives size 1 again,
      // followed by 365.977.
      std::snprintf(line, sizeof line, "Model Size: %d, %d.%03d\n", i % 977 + 1, i % 613 + 1,
                    i % 1000);
      t += line;
    }
    return t;
  }();
  return text;
}

// Every number of the text through strtod, the rest skipped: the reference.
double strtod_all(const std::string& text) {
  double sum = 0;
  const char* p = text.c_str();
  while (*p) {
    if ((*p >= '0' && *p <= '9') || *p == '-') {
      char* end;
      sum += std::strtod(p, &end);
      // A minus sign without a number converts nothing and leaves end at p; stepping one character
      // then keeps the loop from standing still.
      p = end > p ? end : p + 1;
    } else {
      ++p;
    }
  }
  return sum;
}

std::string write_temp(const std::string& text) {
  // mkstemp writes the chosen name over the X's, so this must be a writable array. The file stays
  // until the caller removes it.
  char name[] = "/tmp/marbo_bench_model_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) std::abort();
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  close(fd);
  return name;
}

void BM_ScanTable(benchmark::State& state) {
  const std::string& text = table_text();
  for (auto _ : state) {
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    ModelScanner scan;
    model_scanner_init(scan);
    scan.keywords = false;
    model_switch_file(scan, f);
    ModelTokenValue v{};
    int numbers = 0;
    for (int t; (t = model_yylex(&v, &scan)) != 0 && t != MODEL_T_END_MARKER;)
      numbers += t == MODEL_T_INTEGER || t == MODEL_T_REAL;
    model_scanner_destroy(scan);
    std::fclose(f);
    if (numbers != kValues) state.SkipWithError("wrong number count");
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_ScanTable)->Unit(benchmark::kMillisecond);

void BM_StrtodTable(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(strtod_all(table_text()));
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_StrtodTable)->Unit(benchmark::kMillisecond);

class BenchModel : public CLandscapeModel, public CLayerModel, public CDynamicModel {};

void BM_ParseModelFile(benchmark::State& state) {
  const std::string path = write_temp(model_text());
  log_init("Marbo", nullptr, nullptr);
  for (auto _ : state) {
    // A new model for each parse, so nothing set by the previous parse is still there; building
    // and destroying it is part of the measured time.
    BenchModel model;
    if (ParseModel(path.c_str(), nullptr, MODEL_TYPE_SIMULATION, &model, 0, 0, nullptr, 1, nullptr,
                   0) != 1) {
      const std::string why = std::string("parse failed: ") + model_error_message();
      state.SkipWithError(why.c_str());
      break;
    }
  }
  unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_ParseModelFile)->Unit(benchmark::kMillisecond);

void BM_StrtodModelFile(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(strtod_all(model_text()));
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_StrtodModelFile)->Unit(benchmark::kMillisecond);

}  // namespace
