// The program end to end in batch mode: the fire example's scenario script, its files and
// their repeatability, the rasters as GDAL reads them, failing scripts, and MKDIR.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/app_test_util.h"
#include "tests/app/subprocess.h"

namespace fs = std::filesystem;

namespace {

using app_test::read_file;
using app_test::write_file;

const std::string kMarbo = MARBO_EXE;
constexpr int kTimeout = 240;  // seconds; the demo takes a few

// Every file the demo writes, relative to its folder.
std::vector<std::string> expected_files() {
  std::vector<std::string> files{"firedemo.rec", "fires.txt"};
  for (int i = 1; i <= 3; ++i) {
    const std::string p = "results/burnt_p" + std::to_string(i);
    files.push_back(p + ".asc");
    files.push_back(p + ".jpg");
    for (const char* element : {"cell", "cellhd", "cats"})
      files.push_back("grass/PERMANENT/" + std::string(element) + "/burnt_p" + std::to_string(i));
    files.push_back("grass/PERMANENT/cell_misc/burnt_p" + std::to_string(i) + "/range");
    for (int run = 1; run <= 3; ++run)
      for (int y = 1; y <= 10; ++y)
        files.push_back(p + "_r" + std::to_string(run) + "_y" + std::to_string(y) + ".asc");
  }
  return files;
}

class Batch : public ::testing::Test {
 protected:
  app_test::Outcome marbo(const std::string& folder, const std::string& script) {
    return app_test::run_program(kMarbo, {"-p", script}, folder, {{"MARBO_LOG_DIR", folder}},
                                 kTimeout);
  }
  // A copy of the example in a folder of its own, run once.
  std::string run_demo(const std::string& name) {
    const std::string folder = dir / name;
    fs::create_directories(folder);
    fs::copy(MARBO_SOURCE_DIR "/examples/firedemo", folder, fs::copy_options::recursive);
    const app_test::Outcome r = marbo(folder, "firedemo.scn");
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << read_file(folder + "/marbo.log") << r.err;
    return folder;
  }
  app_test::TempFolder dir;
};

std::string shell_output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

bool have_gdal() { return std::system("gdalinfo --version > /dev/null 2>&1") == 0; }

// The cell values, north row first, as GDAL reads them (XYZ lists every cell once).
std::vector<double> gdal_values(const std::string& path) {
  std::istringstream in(shell_output("gdal_translate -q -of XYZ '" + path + "' /vsistdout/"));
  std::vector<double> values;
  double x, y, z;
  while (in >> x >> y >> z) values.push_back(z);
  return values;
}

// The values of an ARC ASCII grid as the file itself holds them.
std::vector<double> arc_values(const std::string& path, int header_lines) {
  std::istringstream in(read_file(path));
  std::string line;
  for (int i = 0; i < header_lines; ++i) std::getline(in, line);
  std::vector<double> values;
  double v;
  while (in >> v) values.push_back(v);
  return values;
}

TEST_F(Batch, DemoWritesEveryFileTheSameEachTime) {
  const std::string a = run_demo("a");
  const std::string b = run_demo("b");
  for (const std::string& f : expected_files()) {
    ASSERT_TRUE(fs::is_regular_file(a + "/" + f)) << f;
    EXPECT_GT(fs::file_size(a + "/" + f), 0u) << f;
    EXPECT_EQ(read_file(a + "/" + f), read_file(b + "/" + f)) << f;
  }
  // The history of each GRASS map names it; its first line, the date, differs between runs.
  for (int i = 1; i <= 3; ++i) {
    const std::string hist = read_file(a + "/grass/PERMANENT/hist/burnt_p" + std::to_string(i));
    EXPECT_NE(hist.find("\nburnt_p" + std::to_string(i) + "\nPERMANENT\n"), std::string::npos)
        << hist;
  }
  // The sweep shows: more spread burns more cells.
  auto burnt = [&](int i) {
    int n = 0;
    for (double v : arc_values(a + "/results/burnt_p" + std::to_string(i) + ".asc", 6)) n += v > 0;
    return n;
  };
  EXPECT_LT(burnt(1), burnt(3));
  // The JPEG picture: 4 x 4 pixels per cell of the 60 x 40 model.
  const std::string jpg = read_file(a + "/results/burnt_p1.jpg");
  ASSERT_GT(jpg.size(), 4u);
  EXPECT_EQ(static_cast<unsigned char>(jpg[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(jpg[1]), 0xD8);
}

TEST_F(Batch, SavedRastersOpenInGdalWithTheModelsGridAndValues) {
  if (!have_gdal()) GTEST_SKIP() << "gdal-bin is not installed: GDAL checks skipped";
  const std::string a = run_demo("a");
  const std::string arc = a + "/results/burnt_p3.asc";
  const std::vector<double> own = arc_values(arc, 6);
  ASSERT_EQ(own.size(), 60u * 40u);
  // GDAL opens a GRASS map by its header in the location's mapset.
  for (const std::string& f : {arc, a + "/grass/PERMANENT/cellhd/burnt_p3"}) {
    SCOPED_TRACE(f);
    const std::string info = shell_output("gdalinfo '" + f + "' 2>&1");
    if (f.find("/cellhd/") != std::string::npos && info.find("Size is") == std::string::npos) {
      std::printf("GDAL has no GRASS driver here; %s not checked\n", f.c_str());
      continue;
    }
    EXPECT_NE(info.find("Size is 60, 40"), std::string::npos) << info;
    EXPECT_NE(info.find("Origin = (0.000000000000000,40.000000000000000)"), std::string::npos)
        << info;
    EXPECT_NE(info.find("Pixel Size = (1.000000000000000,-1.000000000000000)"), std::string::npos)
        << info;
    EXPECT_EQ(gdal_values(f), own);
  }
  // GRASS 8 reads the map in the example's location with the same cells.
  if (std::system("grass --version > /dev/null 2>&1") == 0) {
    double sum = 0;
    for (double v : own) sum += v;
    const std::string stats =
        shell_output("grass '" + a + "/grass/PERMANENT' --exec r.univar -g burnt_p3 2>/dev/null");
    EXPECT_NE(stats.find("n=2400\n"), std::string::npos) << stats;
    EXPECT_NE(stats.find("sum=" + std::to_string(static_cast<long>(sum)) + "\n"), std::string::npos)
        << stats;
  } else {
    std::printf("grass is not installed: GRASS checks skipped\n");
  }
  // The picture is 240 x 160 pixels.
  const std::string info = shell_output("gdalinfo '" + a + "/results/burnt_p3.jpg' 2>&1");
  EXPECT_NE(info.find("Size is 240, 160"), std::string::npos) << info;
}

// The fires table: a header line, then one line per fire of every spread probability and
// run, all numbers.
struct FiresTable {
  std::vector<std::string> columns;
  std::vector<std::vector<double>> rows;
  int column(const std::string& name) const {
    for (size_t i = 0; i < columns.size(); ++i)
      if (columns[i] == name) return static_cast<int>(i);
    return -1;
  }
};

FiresTable read_fires(const std::string& path) {
  FiresTable t;
  std::istringstream in(read_file(path));
  std::string line;
  std::getline(in, line);
  std::istringstream head(line);
  for (std::string c; std::getline(head, c, '\t');) t.columns.push_back(c);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<double> row;
    for (std::string f; std::getline(fields, f, '\t');) row.push_back(std::strtod(f.c_str(), nullptr));
    t.rows.push_back(row);
  }
  return t;
}

TEST_F(Batch, FiresTableKeepsEverySpreadProbabilityAndRun) {
  const std::string a = run_demo("a");
  const FiresTable t = read_fires(a + "/fires.txt");
  const int run = t.column("SIM_RUN"), area = t.column("area"), p = t.column("spreadProb");
  ASSERT_GE(run, 0) << read_file(a + "/fires.txt").substr(0, 200);
  ASSERT_GE(area, 0);
  ASSERT_GE(p, 0);
  std::map<long, std::set<int>> runs;  // spread probability in hundredths -> runs
  std::map<long, double> cells;
  for (const auto& row : t.rows) {
    ASSERT_EQ(row.size(), t.columns.size());
    EXPECT_GT(row[area], 0);
    const long hundredths = std::lround(row[p] * 100);
    runs[hundredths].insert(static_cast<int>(row[run]));
    cells[hundredths] += row[area];
  }
  EXPECT_EQ(runs, (std::map<long, std::set<int>>{{20, {1, 2, 3}}, {40, {1, 2, 3}}, {60, {1, 2, 3}}}));
  EXPECT_LT(cells[20], cells[60]);

  // The table as python reads it: csv always, pandas with the right column types when present
  // (in the first python that has it).
  std::string python;
  for (const char* p : {"python3", "/usr/bin/python3"}) {
    if (python.empty() && std::system((std::string(p) + " -c '' > /dev/null 2>&1").c_str()) == 0)
      python = p;
    if (std::system((std::string(p) + " -c 'import pandas' > /dev/null 2>&1").c_str()) == 0) {
      python = p;
      break;
    }
  }
  if (python.empty()) {
    std::printf("python3 is not installed: fires table not read in python\n");
    return;
  }
  const std::string script = a + "/read_fires.py";
  write_file(script,
             "import csv, sys\n"
             "rows = list(csv.DictReader(open(sys.argv[1], newline=''), delimiter='\\t'))\n"
             "assert rows, 'no rows'\n"
             "for r in rows:\n"
             "    int(r['SIM_RUN']); float(r['TIME']); int(r['area']); float(r['spreadProb'])\n"
             "print('csv', len(rows))\n"
             "try:\n"
             "    import pandas as pd\n"
             "except ImportError:\n"
             "    sys.exit(0)\n"
             "t = pd.read_csv(sys.argv[1], sep='\\t')\n"
             "assert str(t['SIM_RUN'].dtype) == 'int64', t.dtypes\n"
             "assert str(t['area'].dtype) == 'int64', t.dtypes\n"
             "assert str(t['spreadProb'].dtype) == 'float64', t.dtypes\n"
             "assert sorted(t['spreadProb'].round(2).unique()) == [0.2, 0.4, 0.6]\n"
             "print('pandas', len(t))\n");
  const std::string out = shell_output(python + " '" + script + "' '" + a + "/fires.txt' 2>&1");
  EXPECT_EQ(out.rfind("csv " + std::to_string(t.rows.size()) + "\n", 0), 0u) << out;
  if (out.find("pandas") == std::string::npos)
    std::printf("pandas is not installed: the table's column types not checked in pandas\n");
  else EXPECT_NE(out.find("pandas " + std::to_string(t.rows.size()) + "\n"), std::string::npos) << out;
}

TEST_F(Batch, FailuresExitWithOneInBoundedTime) {
  struct Case {
    const char* what;
    const char* script;
  } cases[] = {
      {"a failing command", "Marbo Scenario\nRESCALE < missing 2\nMKDIR after\n"},
      {"a parse error", "Marbo Scenario\nSAVE\nMKDIR after\n"},
      {"a missing model file", "Marbo Scenario\n\"missing.mrb\"\nMKDIR after\n"},
      {"a missing layer to save", "Marbo Scenario\nSAVE nothing \"x.asc\" ARC\nMKDIR after\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string folder = dir / "f";
    fs::remove_all(folder);
    fs::create_directories(folder);
    write_file(folder + "/bad.scn", k.script);
    const app_test::Outcome r = marbo(folder, "bad.scn");
    EXPECT_FALSE(r.timed_out);
    if (std::string(k.what) == "a missing layer to save") {
      // A missing layer is reported but is no failure of SAVE: the script runs to its end,
      // and the run exits 1 for the error.
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(fs::is_directory(folder + "/after"));
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_FALSE(fs::exists(folder + "/after"));
    }
  }
}

TEST_F(Batch, MkdirMakesNestedFoldersWithoutAShell) {
  write_file(dir / "m.scn",
             "Marbo Scenario\nMKDIR \"a\\b\\c\"\n$d$ = \"x;touch pwned\"\nMKDIR $d$\n");
  const app_test::Outcome r = marbo(dir.path(), "m.scn");
  EXPECT_EQ(r.status, 0) << read_file(dir / "marbo.log");
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  EXPECT_TRUE(fs::is_directory(dir / "x;touch pwned"));
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

}  // namespace
