// The firetrack example end to end: each fire keeps its burnt cells in a LIST and its spread
// in a TREE; its record line gives the list's size, the tree's size and the nodes a pre-order
// walk of the tree reached, and strayLinks counts tree links between cells that are not
// cardinal neighbours. Every container is gone after the run.
#include <sstream>
#include <string>
#include <vector>

#include "eval/structured/link_store.h"
#include "tests/simcontrol/model_runs/model_runs_fixture.h"

namespace {

class FireTrack : public ModelRunTest {
 protected:
  void TearDown() override {
    link_free_all();
    ModelRunTest::TearDown();
  }
  void prepare(const std::string& fuel_share, const std::string& spread_prob) {
    copy_example_setting("firetrack", "firetrack.mrb",
                         {{"fuelShare = 0.8", "fuelShare = " + fuel_share},
                          {"spreadProb = 0.6", "spreadProb = " + spread_prob}});
  }
  struct Line {
    int run, row, col, area, listed, nodes, walked;
  };
  // The record lines of fires.txt after its column line; false on a malformed line.
  bool records(std::vector<Line>* out) {
    std::istringstream in(read_file("fires.txt"));
    std::string line;
    std::getline(in, line);
    if (line != "RECORD_ID\tSIM_RUN\tTIME\tROW\tCOL\tarea\tlisted\tnodes\twalked") return false;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      Line l{};
      int id;
      double time;
      if (!(fields >> id >> l.run >> time >> l.row >> l.col >> l.area >> l.listed >> l.nodes >>
            l.walked) ||
          fields.peek() != EOF)
        return false;
      out->push_back(l);
    }
    return true;
  }
  void check_fires(const std::string& spread_prob);
  double global(const char* name) { return model->m_globals.at(name)->GetValue(0); }
  int burnt_cells() { return positive_cells("burnt"); }
};

// Certain spread over all fuel: the first fire's list and tree hold the whole map, every tree
// link joins neighbours, and nothing outlives the run.
TEST_F(FireTrack, OneFireTracksTheWholeMap) {
  prepare("2", "1");
  ASSERT_EQ(open_model("firetrack.mrb"), 1) << take_log();
  ASSERT_TRUE(run(2)) << take_log();
  std::vector<Line> lines;
  ASSERT_TRUE(records(&lines)) << read_file("fires.txt");
  ASSERT_EQ(lines.size(), 2u) << read_file("fires.txt");
  for (const Line& l : lines) {
    EXPECT_EQ(l.area, 2400);
    EXPECT_EQ(l.listed, 2400);
    EXPECT_EQ(l.nodes, 2400);
    EXPECT_EQ(l.walked, 2400);
  }
  EXPECT_EQ(global("strayLinks"), 0.0);
  EXPECT_EQ(link_live_containers(), 0u);
  EXPECT_EQ(take_log(), "");
}

// Random fuel over several runs, with and without spread: per fire, list size == tree size ==
// walked nodes == burnt cells; the areas of the last run add up to its burnt map; no stray
// link; no container left. Without spread every fire is a single root.
void FireTrack::check_fires(const std::string& spread_prob) {
  prepare("0.8", spread_prob);
  ASSERT_EQ(open_model("firetrack.mrb"), 1) << take_log();
  ASSERT_TRUE(run(3)) << take_log();
  std::vector<Line> lines;
  ASSERT_TRUE(records(&lines)) << read_file("fires.txt");
  ASSERT_GT(lines.size(), 3u);
  int area = 0, spread = 0;
  for (const Line& l : lines) {
    ASSERT_GE(l.area, 1);
    EXPECT_EQ(l.listed, l.area);
    EXPECT_EQ(l.nodes, l.area);
    EXPECT_EQ(l.walked, l.area);
    if (l.run == 3) area += l.area;
    spread += l.area > 1;
  }
  EXPECT_EQ(area, burnt_cells());
  if (spread_prob == "0") EXPECT_EQ(spread, 0);
  else EXPECT_GT(spread, 0);
  EXPECT_EQ(global("strayLinks"), 0.0);
  EXPECT_EQ(link_live_containers(), 0u);
  EXPECT_EQ(take_log(), "");
}

TEST_F(FireTrack, ListAndTreeAgreeWithEachSpreadingFire) { check_fires("0.6"); }

TEST_F(FireTrack, WithoutSpreadEachTreeIsItsRoot) { check_fires("0"); }

}  // namespace
