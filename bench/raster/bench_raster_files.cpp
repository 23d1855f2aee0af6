// Opening and saving a 2000 x 2000 int16 layer in each format (and reading a float32 ARC ASCII
// grid), beside GDAL's gdal_translate doing the same in the same run: reading the file (into
// GDAL's raw ENVI form) and writing it (from a raw ENVI file). The GDAL figures include its
// start-up; BM_GdalStartup measures it alone on a 1 x 1 grid. The same work through GDAL's
// library in this process (loaded at run time, BM_GdalLib*) has no start-up in its figure.
// GRASS's own modules read the GRASS maps (r.out.bin) and the ERDAS file (r.in.gdal, which
// also writes a map) in BM_GrassToolRead; BM_GrassStartup measures a module that reads
// nothing. Skipped when GDAL or GRASS is not installed.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>
#include <algorithm>

#include "raster/raster.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kSide = 2000;

const std::string& folder() {
  static const std::string dir = [] {
    fs::path p =
        fs::temp_directory_path() / ("marbo_bench_raster_files_" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p.string();
  }();
  return dir;
}

// A landscape-like layer: patches of equal values with some noise, 0..549.
CSRaster& layer() {
  static CSRaster* r = [] {
    auto* l = new CSRaster;
    l->Init(kSide, kSide, RASTER_INT16);
    l->Set(4100000.0 + 30.0 * kSide, 4100000.0, 500000.0, 500000.0 + 30.0 * kSide, 0, 0);
    auto* cells = static_cast<int16_t*>(l->GetData());
    uint32_t x = 12345;
    for (size_t i = 0; i < static_cast<size_t>(kSide) * kSide; ++i) {
      x = x * 1103515245u + 12345u;
      cells[i] = static_cast<int16_t>(((i / 37) % 50) + ((x >> 16) % 97 == 0 ? 500 : 0));
    }
    l->SetRange(0, 549);
    l->SetValid(1);
    return l;
  }();
  return *r;
}

// The same landscape as float32 cells with fractions (quarters), for the text grids.
CSRaster& real_layer() {
  static CSRaster* r = [] {
    auto* l = new CSRaster;
    l->Init(kSide, kSide, RASTER_FLOAT32);
    const CSRaster& src = layer();
    l->Set(src.GetNorth(), src.GetSouth(), src.GetWest(), src.GetEast(), 0, 0);
    const auto* in = static_cast<const int16_t*>(src.GetData());
    auto* cells = static_cast<float*>(l->GetData());
    for (size_t i = 0; i < static_cast<size_t>(kSide) * kSide; ++i)
      cells[i] = static_cast<float>(in[i]) + 0.25f * static_cast<float>(i % 4);
    l->SetRange(0, 550);
    l->SetValid(1);
    return l;
  }();
  return *r;
}

struct Format {
  const char* name;
  int code, option;
  const char* file;         // under folder()
  const char* gdal_format;  // GDAL's writer of the same format; "" when GDAL has none
  bool real = false;        // float32 cells
};

// Reads cover every row, writes the first four (the int16 ones).
const Format kFormats[] = {
    {"arc_ascii", 3, 0, "grid.asc", "AAIGrid"},
    {"grass_plain", 0, 0, "loc/PERMANENT/cell/plain", ""},
    {"grass_rle", 0, 1, "loc/PERMANENT/cell/rle", ""},
    {"erdas16", 5, 0, "grid.gis", "LAN"},
    {"arc_ascii_float32", 3, 0, "gridf.asc", "AAIGrid", true},
};

CSRaster& layer_of(const Format& f) { return f.real ? real_layer() : layer(); }

std::string path_of(const Format& f) { return folder() + "/" + f.file; }
// GDAL opens a GRASS map by its cell header.
std::string gdal_source(const Format& f) {
  std::string p = path_of(f);
  const size_t at = p.find("/cell/");
  if (at != std::string::npos) p.replace(at, 6, "/cellhd/");
  return p;
}

bool on_path(const char* tool) {
  std::stringstream ss(std::getenv("PATH") ? std::getenv("PATH") : "");
  std::string dir;
  while (std::getline(ss, dir, ':'))
    if (!dir.empty() && ::access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
  return false;
}

// GISBASE for GDAL's GRASS driver, from the grass launcher when there is one.
const std::vector<std::string>& gdal_env() {
  static const std::vector<std::string> env = [] {
    std::vector<std::string> e;
    if (!on_path("grass")) return e;
    FILE* p = ::popen("grass --config path 2>/dev/null", "r");
    if (!p) return e;
    char buf[4096] = {};
    if (std::fgets(buf, sizeof buf, p)) {
      std::string s = buf;
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
      if (!s.empty()) e.push_back("GISBASE=" + s);
    }
    ::pclose(p);
    return e;
  }();
  return env;
}

// Runs a program (no shell), its output discarded; true on exit status 0.
bool run(const std::vector<std::string>& args) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_store(gdal_env());
  for (char** e = environ; *e; ++e) env_store.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) < 0) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Every format's file, written once, and a raw ENVI copy for GDAL's writers.
bool prepare() {
  static const bool ok = [] {
    // The GRASS maps lie in a location of their own, which GDAL's GRASS driver needs.
    const fs::path mapset = fs::path(folder()) / "loc" / "PERMANENT";
    if (on_path("grass")) run({"grass", "-c", "XY", (fs::path(folder()) / "loc").string(), "-e"});
    fs::create_directories(mapset / "cell");
    fs::create_directories(mapset / "cellhd");
    for (const Format& f : kFormats)
      if (layer_of(f).WriteFile(path_of(f).c_str(), f.code, f.option) != 1) return false;
    return true;
  }();
  return ok;
}

std::string envi_source() {
  static const std::string raw = [] {
    const std::string out = folder() + "/source.envi";
    run({"gdal_translate", "-q", "-of", "ENVI", "-ot", "Int16", path_of(kFormats[0]), out});
    return out;
  }();
  return raw;
}

void counters(benchmark::State& state) {
  const double cells = static_cast<double>(kSide) * kSide * static_cast<double>(state.iterations());
  state.counters["ns/cell"] =
      benchmark::Counter(cells / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MarboRead(benchmark::State& state) {
  const Format& f = kFormats[state.range(0)];
  state.SetLabel(f.name);
  if (!prepare()) return state.SkipWithError("the files could not be written");
  auto read = [&] {
    CSRaster r;
    if (r.ReadFile(path_of(f).c_str(), 1.0f) != 1) return false;
    benchmark::DoNotOptimize(r.GetData());
    return true;
  };
  // One read before the timing, as for GDAL's library: the file lies in the page cache.
  if (!read()) return state.SkipWithError("read failed");
  for (auto _ : state)
    if (!read()) return state.SkipWithError("read failed");
  counters(state);
}

void BM_GdalRead(benchmark::State& state) {
  const Format& f = kFormats[state.range(0)];
  state.SetLabel(f.name);
  if (!on_path("gdal_translate")) return state.SkipWithError("gdal_translate is not installed");
  if (!prepare()) return state.SkipWithError("the files could not be written");
  const std::string out = folder() + "/gdal_read.envi";
  for (auto _ : state)
    if (!run({"gdal_translate", "-q", "-of", "ENVI", gdal_source(f), out}))
      return state.SkipWithError("gdal_translate cannot read this file");
  counters(state);
}

void BM_MarboWrite(benchmark::State& state) {
  const Format& f = kFormats[state.range(0)];
  state.SetLabel(f.name);
  if (!prepare()) return state.SkipWithError("the files could not be written");
  const std::string out = path_of(f) + "_out";
  for (auto _ : state)
    if (layer().WriteFile(out.c_str(), f.code, f.option) != 1)
      return state.SkipWithError("write failed");
  counters(state);
}

void BM_GdalWrite(benchmark::State& state) {
  const Format& f = kFormats[state.range(0)];
  state.SetLabel(f.name);
  if (!on_path("gdal_translate")) return state.SkipWithError("gdal_translate is not installed");
  if (!prepare()) return state.SkipWithError("the files could not be written");
  // GDAL has no GRASS writer: its plain raw form stands for the binary maps.
  const std::string format = f.gdal_format[0] ? f.gdal_format : "ENVI";
  const std::string out = folder() + "/gdal_write." + format;
  const std::string src = envi_source();
  for (auto _ : state)
    if (!run({"gdal_translate", "-q", "-of", format, src, out}))
      return state.SkipWithError("gdal_translate failed");
  counters(state);
}

// The few calls of GDAL's C interface the reference needs, looked up in its shared library.
struct GdalLib {
  void (*all_register)();
  void* (*open)(const char*, int);
  void (*close)(void*);
  void* (*band)(void*, int);
  int (*raster_io)(void*, int, int, int, int, int, void*, int, int, int, int, int);
  void* (*driver)(const char*);
  void* (*create)(void*, const char*, int, int, int, int, char**);
  void* (*create_copy)(void*, const char*, void*, int, char**, void*, void*);
  int (*set_geo_transform)(void*, double*);
  bool ok = false;
};

const GdalLib& gdal() {
  static const GdalLib lib = [] {
    GdalLib g{};
    void* h = ::dlopen("libgdal.so", RTLD_NOW);
    for (const char* dir :
         {"/usr/lib/x86_64-linux-gnu", "/usr/lib64", "/usr/lib", "/usr/local/lib"}) {
      if (h) break;
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().rfind("libgdal.so.", 0) == 0 &&
            (h = ::dlopen(e.path().c_str(), RTLD_NOW)))
          break;
    }
    if (!h) return g;
    auto sym = [&](auto& f, const char* name) {
      f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(::dlsym(h, name));
      return f != nullptr;
    };
    g.ok = sym(g.all_register, "GDALAllRegister") && sym(g.open, "GDALOpen") &&
           sym(g.close, "GDALClose") && sym(g.band, "GDALGetRasterBand") &&
           sym(g.raster_io, "GDALRasterIO") && sym(g.driver, "GDALGetDriverByName") &&
           sym(g.create, "GDALCreate") && sym(g.create_copy, "GDALCreateCopy") &&
           sym(g.set_geo_transform, "GDALSetGeoTransform");
    if (g.ok) g.all_register();
    return g;
  }();
  return lib;
}

constexpr int kGdalReadOnly = 0, kGdalRead = 0, kGdalWrite = 1, kGdalInt16 = 3, kGdalFloat32 = 6;

void BM_GdalLibRead(benchmark::State& state) {
  const Format& f = kFormats[state.range(0)];
  state.SetLabel(f.name);
  if (!gdal().ok) return state.SkipWithError("GDAL's library is not installed");
  if (!prepare()) return state.SkipWithError("the files could not be written");
  for (const auto& e : gdal_env()) ::setenv("GISBASE", e.substr(8).c_str(), 1);
  std::vector<float> cells(static_cast<size_t>(kSide) * kSide);  // room for either type
  auto read = [&] {
    void* ds = gdal().open(gdal_source(f).c_str(), kGdalReadOnly);
    if (!ds) return false;
    const int rc = gdal().raster_io(gdal().band(ds, 1), kGdalRead, 0, 0, kSide, kSide, cells.data(),
                                    kSide, kSide, f.real ? kGdalFloat32 : kGdalInt16, 0, 0);
    gdal().close(ds);
    benchmark::DoNotOptimize(cells.data());
    return rc == 0;
  };
  if (!read()) return state.SkipWithError("GDAL cannot read this file");  // untimed, as above
  for (auto _ : state)
    if (!read()) return state.SkipWithError("GDAL cannot read this file");
  counters(state);
}

void BM_GdalLibWrite(benchmark::State& state) {
  const Format& f = kFormats[state.range(0)];
  state.SetLabel(f.name);
  if (!gdal().ok) return state.SkipWithError("GDAL's library is not installed");
  // The layer as an in-memory GDAL dataset, copied to the format (GDAL's raw ENVI form for
  // the GRASS maps, which GDAL cannot write).
  void* mem = gdal().create(gdal().driver("MEM"), "", kSide, kSide, 1, kGdalInt16, nullptr);
  if (!mem) return state.SkipWithError("no GDAL memory dataset");
  double transform[6] = {500000.0, 30.0, 0.0, 4100000.0 + 30.0 * kSide, 0.0, -30.0};
  gdal().set_geo_transform(mem, transform);
  std::vector<int16_t> north_first(static_cast<size_t>(kSide) * kSide);
  const auto* cells = static_cast<const int16_t*>(layer().GetData());
  for (int r = 0; r < kSide; ++r)
    std::copy_n(cells + static_cast<size_t>(kSide - 1 - r) * kSide, kSide,
                north_first.data() + static_cast<size_t>(r) * kSide);
  gdal().raster_io(gdal().band(mem, 1), kGdalWrite, 0, 0, kSide, kSide, north_first.data(), kSide,
                   kSide, kGdalInt16, 0, 0);
  const std::string format = f.gdal_format[0] ? f.gdal_format : "ENVI";
  const std::string out = folder() + "/gdal_lib_write." + format;
  void* driver = gdal().driver(format.c_str());
  for (auto _ : state) {
    void* ds = driver ? gdal().create_copy(driver, out.c_str(), mem, 0, nullptr, nullptr, nullptr)
                      : nullptr;
    if (!ds) {
      gdal().close(mem);
      return state.SkipWithError("GDAL cannot write this format");
    }
    gdal().close(ds);
  }
  gdal().close(mem);
  counters(state);
}

void BM_GdalStartup(benchmark::State& state) {
  if (!on_path("gdal_translate")) return state.SkipWithError("gdal_translate is not installed");
  const std::string src = folder() + "/one.asc", out = folder() + "/one.envi";
  std::ofstream(src) << "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n7\n";
  for (auto _ : state) run({"gdal_translate", "-q", "-of", "ENVI", src, out});
}

// GRASS's modules run in the location the maps lie in.
std::string grass_mapset() { return (fs::path(folder()) / "loc" / "PERMANENT").string(); }

void BM_GrassToolRead(benchmark::State& state) {
  const Format& f = kFormats[state.range(0)];
  state.SetLabel(f.name);
  if (!on_path("grass")) return state.SkipWithError("GRASS is not installed");
  if (!prepare()) return state.SkipWithError("the files could not be written");
  const std::string out = folder() + "/grass_read.bin";
  std::vector<std::string> args = {"grass", grass_mapset(), "--exec"};
  if (f.code == 0) {
    const std::string map = fs::path(path_of(f)).filename().string();
    args.insert(args.end(), {"r.out.bin", "--quiet", "--overwrite", "input=" + map, "output=" + out,
                             "bytes=2"});
  } else {
    args.insert(args.end(), {"r.in.gdal", "--quiet", "--overwrite", "input=" + path_of(f),
                             "output=imported", "-o"});
  }
  for (auto _ : state)
    if (!run(args)) return state.SkipWithError("the GRASS module failed");
  counters(state);
}

void BM_GrassStartup(benchmark::State& state) {
  if (!on_path("grass")) return state.SkipWithError("GRASS is not installed");
  if (!prepare()) return state.SkipWithError("the files could not be written");
  for (auto _ : state) run({"grass", grass_mapset(), "--exec", "g.region", "-p"});
}

}  // namespace

BENCHMARK(BM_MarboRead)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GdalRead)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MarboWrite)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GdalWrite)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GdalLibRead)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GdalLibWrite)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GdalStartup)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrassToolRead)->DenseRange(1, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrassStartup)->Unit(benchmark::kMillisecond)->UseRealTime();
