// The firedemo example end to end: fires spreading within one time step, their record lines
// and the scenario record file.
#include <sstream>
#include <string>
#include <vector>

#include "tests/simcontrol/model_runs/model_runs_fixture.h"

namespace {

// Call prepare first, since it rewrites the model file that open_model then parses; records and
// burnt_cells describe a simulation only after run.
class FireDemo : public ModelRunTest {
 protected:
  // Copies the example, setting the two globals of the model file.
  void prepare(const std::string& fuel_share, const std::string& spread_prob) {
    // Both search texts must occur literally in the example's model file, or the helper raises a
    // fatal failure.
    copy_example_setting("firedemo", "firedemo.mrb",
                         {{"fuelShare = 0.8", "fuelShare = " + fuel_share},
                          {"spreadProb = 0.6", "spreadProb = " + spread_prob}});
  }
  struct Line {
    int id, run;
    std::string time;
    int row, col, area;
    double spread_prob;
  };
  // The record lines of fires.txt after its column line; false on a malformed line.
  bool records(std::vector<Line>* out) {
    std::istringstream in(read_file("fires.txt"));
    std::string line;
    // The column line is dropped unchecked, and a file without record lines gives true and an
    // empty vector, so callers also check the number of lines.
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      Line l{};
      char tab;
      // The tab after the run number has to be consumed here: extraction stops in front of it, and
      // getline would otherwise return an empty time.
      if (!(fields >> l.id >> l.run) || fields.get(tab).fail()) return false;
      std::getline(fields, l.time, '\t');
      // Requiring the end of the line right after the last number rejects surplus fields.
      if (!(fields >> l.row >> l.col >> l.area >> l.spread_prob) || fields.peek() != EOF)
        return false;
      out->push_back(l);
    }
    return true;
  }
  int burnt_cells() { return positive_cells("burnt"); }
};

TEST_F(FireDemo, AllFuelAndCertainSpreadBurnsTheMapWithTheFirstFire) {
  prepare("2", "1");
  ASSERT_EQ(open_model("firedemo.mrb"), 1) << take_log();
  ASSERT_TRUE(run(2));
  const std::string text = read_file("fires.txt");
  EXPECT_EQ(text.rfind("RECORD_ID\tSIM_RUN\tTIME\tROW\tCOL\tarea\tspreadProb\n", 0), 0u) << text;
  EXPECT_EQ(text.find("EOF"), std::string::npos);
  std::vector<Line> lines;
  ASSERT_TRUE(records(&lines)) << text;
  // The map is 40 by 60 cells, so the first fire of a run takes all 2400 and leaves nothing for a
  // second line.
  ASSERT_EQ(lines.size(), 2u) << text;
  for (int run = 1; run <= 2; ++run) {
    const Line& l = lines[run - 1];
    EXPECT_EQ(l.id, 0);
    EXPECT_EQ(l.run, run);
    EXPECT_EQ(l.time, "1.000000");
    EXPECT_EQ(l.area, 2400);
    EXPECT_EQ(l.spread_prob, 1.0);
  }
  EXPECT_EQ(burnt_cells(), 2400);
  EXPECT_EQ(layer("burnt").GetCell(17, 33), 1);
  // Still 1 after two runs: the count starts anew in each run instead of adding up to 2.
  EXPECT_EQ(model->m_globals.at("fireCount")->GetValue(0), 1.0);
  EXPECT_EQ(layer("fuel").GetCellType(), RASTER_INT8);
  EXPECT_EQ(layer("burnt").GetCellType(), RASTER_INT8);
}

TEST_F(FireDemo, WithoutSpreadEachIgnitionBurnsOneCell) {
  prepare("2", "0");
  ASSERT_EQ(open_model("firedemo.mrb"), 1) << take_log();
  ASSERT_TRUE(run(1));
  std::vector<Line> lines;
  ASSERT_TRUE(records(&lines));
  ASSERT_EQ(lines.size(), 100u);
  for (const Line& l : lines) EXPECT_EQ(l.area, 1);
  // One hundred fires of one cell each covering 100 cells means that no cell burns twice within
  // the run.
  EXPECT_EQ(burnt_cells(), 100);
  EXPECT_EQ(model->m_globals.at("fireCount")->GetValue(0), 100.0);
}

// For any seed: the last run's lines name burnt cells of their year, their areas add up to
// the burnt cells, and a second simulation writes the same file.
TEST_F(FireDemo, RecordLinesAgreeWithTheLayersAndRepeat) {
  prepare("0.8", "0.6");
  ASSERT_EQ(open_model("firedemo.mrb"), 1) << take_log();
  ASSERT_TRUE(run(3));
  const std::string first = read_file("fires.txt");
  std::vector<Line> lines;
  ASSERT_TRUE(records(&lines)) << first;
  int area = 0, last_run_lines = 0;
  for (const Line& l : lines) {
    ASSERT_GE(l.run, 1);
    ASSERT_LE(l.run, 3);
    ASSERT_GE(l.area, 1);
    // The layer holds only what the last run left, so the lines of runs 1 and 2 cannot be compared
    // with it.
    if (l.run != 3) continue;
    ++last_run_lines;
    area += l.area;
    // A burnt cell stores the year of its fire as an integer; 7 becomes "7.000000", the form of
    // the time field.
    EXPECT_EQ(std::to_string(layer("burnt").GetCell(l.row, l.col)) + ".000000", l.time);
  }
  EXPECT_GT(last_run_lines, 0);
  EXPECT_EQ(area, burnt_cells());
  EXPECT_EQ(model->m_globals.at("fireCount")->GetValue(0), last_run_lines);

  const std::string record = read_file("firedemo.rec");
  EXPECT_EQ(record.rfind("MARBO Scenario Name: firedemo\nModel Size Rows : 40 Cols : 60\n"
                         "Simulation Runs : 3\nSimulation Start : 0.0\n"
                         "Simulation Length : 50.000000\nNumber of Spatial Constants: 0\n",
                         0),
            0u)
      << record;
  EXPECT_NE(record.find("Number of Spatial Variables: 2\n"
                        "\tVarName\t\tViewName\tInitialStateFilename\tMinValue\tMaxValue\n"
                        "\tburnt\t\tburnt\tnone\t0\t100\n\tfuel\t\tfuel\tnone\t0\t1\n"
                        "Number of Landscape Events: 1\n\tEventName: fire\tNumRecordFiles: 1\n"
                        "\t\tRecord Filename: fires.txt\n\t\tRecord Identifier: 0\n"
                        "\t\t\tNumber of Fields : 2\n\t\t\t\tarea\n\t\t\t\tspreadProb\n"),
            std::string::npos)
      << record;
  EXPECT_EQ(record.find("EOF"), std::string::npos);

  // Running the same opened model again must replace fires.txt and repeat the random draws;
  // appended lines or a continued random sequence would make the texts differ.
  ASSERT_TRUE(run(3));
  EXPECT_EQ(read_file("fires.txt"), first);
}

}  // namespace
