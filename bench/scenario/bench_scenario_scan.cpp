// Scanning cost of scenario scripts against input size for hostile shapes: one long name, one
// long quoted text, one long number and many short comment lines. Each scan runs beside a
// reference that reads the same file byte by byte, so the ratio shows whether scanning stays
// linear as the input grows (the ratio then stays flat across sizes).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "scenario/scenario_scanner.h"

namespace {

enum Shape { kName, kString, kDigits, kLines };

std::string make_text(Shape shape, long n) {
  const size_t len = static_cast<size_t>(n);
  switch (shape) {
    case kName: return "x = " + std::string(len, 'a') + "\n";
    case kString: return "x = \"" + std::string(len, 's') + "\"\n";
    case kDigits: return "x = " + std::string(len, '7') + "\n";
    case kLines: {
      std::string t;
      t.reserve(len + 16);
      while (t.size() < len) t += "// c\n";
      return t + "x = 1\n";
    }
  }
  return "";
}

std::string write_temp(const std::string& text) {
  char name[] = "/tmp/marbo_bench_scan_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) std::abort();
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  close(fd);
  return name;
}

// The reference: the same file read byte by byte with a hand-written loop.
void BM_Read(benchmark::State& state) {
  const std::string path = write_temp(make_text(static_cast<Shape>(state.range(0)), state.range(1)));
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "r");
    long sum = 0;
    for (int c; (c = std::getc(f)) != EOF;) sum += c;
    std::fclose(f);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(1));
  std::remove(path.c_str());
}

void BM_Scan(benchmark::State& state) {
  const std::string path = write_temp(make_text(static_cast<Shape>(state.range(0)), state.range(1)));
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "r");
    void* buffer = scenario_buffer_create(f);
    scenario_buffer_switch(buffer);
    long tokens = 0;
    for (int t; (t = scenario_yylex()) != SC_END_FILE && t != SC_END_OF_INPUT;) ++tokens;
    scenario_buffer_delete(buffer);
    std::fclose(f);
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(1));
  std::remove(path.c_str());
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int shape : {kName, kString, kDigits, kLines})
    for (long n : {1L << 20, 4L << 20, 10L << 20}) b->Args({shape, n});
  b->ArgNames({"shape", "bytes"})->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Read)->Apply(sizes);
BENCHMARK(BM_Scan)->Apply(sizes);
