// Parsing cost against input size for hostile shapes of input: one long line of digits, one
// long name, one long quoted text, many short comment lines, many global variables (one
// definition line each), one long chain of like operators on a variable, and one on a local
// variable among 499. Each parse
// runs beside a reference that reads the same file byte by byte, so the ratio shows whether
// parsing stays linear as the input grows (the ratio then stays flat across sizes).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "lang/lse_driver.h"
#include "runtime/error_report.h"

namespace {

enum Shape { kDigits, kName, kString, kLines, kGlobals, kChain, kLocals };

// A cell-expression file of the shape whose body is about n bytes.
std::string make_text(Shape shape, long n) {
  std::string t = "CELLEXPR: c\n";
  switch (shape) {
    case kDigits: t += "= " + std::string(static_cast<size_t>(n), '7') + "\n"; break;
    case kName: t += "= " + std::string(static_cast<size_t>(n), 'a') + "\n"; break;
    case kString: t += "= \"" + std::string(static_cast<size_t>(n), 's') + "\"\n"; break;
    case kLines:
      t.reserve(static_cast<size_t>(n) + 32);
      while (static_cast<long>(t.size()) < n) t += "// c\n";
      t += "= 1\n";
      break;
    case kChain:
      t += "= Time";
      while (static_cast<long>(t.size()) < n) t += "+Time";
      t += "\n";
      break;
    case kLocals:
      for (int i = 0; i < 499; ++i) {
        t += 'l';
        t += std::to_string(i);
        t += " = 1\n";
      }
      t += "= l498";
      while (static_cast<long>(t.size()) < n) t += "*l498";
      t += "\n";
      break;
    case kGlobals:
      t += "DEFINITIONS\n";
      for (long i = 0; static_cast<long>(t.size()) < n; ++i) {
        t += "GLOBAL VAR: g";
        t += std::to_string(i);
        t += '\n';
      }
      t += "ENDDEF\n= 1\n";
      break;
  }
  return t;
}

std::string write_temp(const std::string& text) {
  char name[] = "/tmp/marbo_bench_parse_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) std::abort();
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  close(fd);
  return name;
}

// The reference: the same file read byte by byte with a hand-written loop.
void BM_Read(benchmark::State& state) {
  const std::string path =
      write_temp(make_text(static_cast<Shape>(state.range(0)), state.range(1)));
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

void BM_Parse(benchmark::State& state) {
  g_interactive = 0;
  const std::string path =
      write_temp(make_text(static_cast<Shape>(state.range(0)), state.range(1)));
  for (auto _ : state) {
    CellExpression ce;
    ce_init(&ce, nullptr);
    benchmark::DoNotOptimize(parse_cell_expression_file(path.c_str(), &ce, 10, 10, 0, nullptr, 0));
    ce_free(&ce);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(1));
  std::remove(path.c_str());
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int shape : {kDigits, kName, kString, kLines, kGlobals, kChain, kLocals})
    for (long n : {1L << 20, 4L << 20, 10L << 20})
      if (shape < kGlobals || n < (10L << 20)) b->Args({shape, n});
  b->ArgNames({"shape", "bytes"})->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Read)->Apply(sizes);
BENCHMARK(BM_Parse)->Apply(sizes);
