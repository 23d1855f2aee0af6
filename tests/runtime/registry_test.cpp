/*
 * Tests a registry of typed variables from registration through lookup by name or code, attached
 * data, bounds and cell access to its release. The fixture starts each test with an empty
 * registry; add puts variables in through &reg_, since a registration can move the whole block,
 * and entries are then looked up again by name. make_grid must set the grid size before data is
 * attached, because layer cells are laid out for that size. Refused calls are checked by their
 * return value and often by the exact log text, so take_log is called first to drop earlier lines.
 */
#include "runtime/registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/cell_types.h"
#include "runtime/error_report.h"
#include "tests/runtime/log_capture.h"

namespace {

// A registry built by registration, as the parsers build one, with the log captured.
class RegistryTest : public LogCaptureTest {
 protected:
  // The base class opens the log first, so whatever the registry calls write from here on is
  // captured.
  void SetUp() override {
    LogCaptureTest::SetUp();
    reg_ = registry_create(0, 0, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(reg_, nullptr);
  }
  void TearDown() override {
    // The registry goes while the log is still open. reg_ may be null here, when a test has freed
    // it itself, and registry_free accepts that.
    registry_free(reg_);
    LogCaptureTest::TearDown();
  }
  // Wraps a message as the log shows it for an error of the REG module, with the program name
  // given to log_init.
  static std::string reg_error(const std::string& text) {
    return "Marbo Error : " + text + " (in module REG)\n";
  }
  // A failed ASSERT leaves only this helper, so the test goes on with the failure recorded. The
  // row length matters for a global, whose entry keeps it in lowerBound.
  void add(const char* name, int type, int channels = 1, int rowLength = 0) {
    ASSERT_EQ(registry_register_variable(&reg_, name, type, 0, channels, rowLength, 0, 0), 1)
        << name;
  }
  // A rows x cols registry with one layer "L" and one global "g".
  void make_grid(int rows, int cols) {
    // The size is written straight into the struct because the fixture created the registry as 0 x
    // 0; cells must stay equal to rows * cols. L then has index 0 and g index 1, as layers come
    // before globals.
    reg_->rows = rows;
    reg_->cols = cols;
    reg_->cells = rows * cols;
    add("L", REG_VAR_LAYER);
    add("g", REG_VAR_ASPATIAL, 1, 0);
  }
  // The reference points into the registry block, so it holds only until the next add. The upper
  // check catches system names such as Time, which are found at indexes from numDefinedVars on,
  // outside the entries.
  RegistryEntry& entry(const char* name) {
    int index = registry_find(reg_, name);
    EXPECT_GE(index, 0) << name;
    EXPECT_LT(index, reg_->numDefinedVars) << name;
    return reg_->entries[index];
  }

  Registry* reg_ = nullptr;
};

TEST_F(RegistryTest, RegistrationRefusals) {
  // Gives the duplicate case a name to collide with, and is the one variable that must remain
  // after every refusal.
  add("a", REG_VAR_LAYER);
  struct Case {
    const char* name;
    int type;
    int channels;
    std::string message;
  };
  // A name must be unique across types, so "a" is refused as a cell variable although it exists as
  // a layer. The names of system variables are taken from the start, in whatever type they are
  // asked for.
  const Case cases[] = {
      {"", REG_VAR_LAYER, 1, "Attempt to create invalid registry variable: empty varName"},
      {nullptr, REG_VAR_ASPATIAL, 1, "Attempt to create invalid registry variable: empty varName"},
      {"b", REG_VAR_ASPATIAL, 0,
       "Attempt to create invalid registry variable: invalid raster setup: numChannels = 0"},
      {"b", REG_VAR_EVENT, -2,
       "Attempt to create invalid registry variable: invalid raster setup: numChannels = -2"},
      {"a", REG_VAR_CELL, 1, "Attempt to add duplicate registry variable a: internal varName"},
      {"Time", REG_VAR_ASPATIAL, 1,
       "Attempt to add duplicate registry variable Time: internal varName"},
      {"EndTime", REG_VAR_LAYER, 1,
       "Attempt to add duplicate registry variable EndTime: internal varName"},
      {"RunNumber", REG_VAR_LAYER, 1,
       "Attempt to add duplicate registry variable RunNumber: internal varName"},
      {"Location", REG_VAR_LOCAL, 1,
       "Attempt to add duplicate registry variable Location: internal varName"},
      {"sys", REG_VAR_SYSTEM, 1, "Attempt to register a system variable: sys"},
      {"bad", 8, 1, "Attempt to register invalid registry variable with type: 8"},
      {"bad", -1, 1, "Attempt to register invalid registry variable with type: -1"},
  };
  take_log();
  for (const Case& c : cases) {
    Registry* before = reg_;
    // A refusal returns -1 and leaves both the block pointer and the number of variables as they
    // were.
    EXPECT_EQ(registry_register_variable(&reg_, c.name, c.type, 0, c.channels, 0, 0, 0), -1);
    EXPECT_EQ(take_log(), reg_error(c.message));
    EXPECT_EQ(reg_, before);
    EXPECT_EQ(reg_->numDefinedVars, 1);
  }
  // A null registry and a null pointer to the registry pointer are refused with the same message.
  Registry* none = nullptr;
  EXPECT_EQ(registry_register_variable(&none, "x", 0, 0, 1, 0, 0, 0), -1);
  EXPECT_EQ(registry_register_variable(nullptr, "x", 0, 0, 1, 0, 0, 0), -1);
  EXPECT_EQ(take_log(), reg_error("Attempt to modify in an invalid registry") +
                            reg_error("Attempt to modify in an invalid registry"));
}

TEST_F(RegistryTest, EntriesFollowTypeOrderAndCodesFollowPositions) {
  // Registered out of order on purpose.
  add("out", REG_VAR_OUTPUT);
  add("cell0", REG_VAR_CELL);
  add("A", REG_VAR_LAYER);
  add("ev0", REG_VAR_EVENT);
  add("B", REG_VAR_LAYER);
  add("clu0", REG_VAR_CLUSTER);
  add("ev1", REG_VAR_EVENT);
  add("loc", REG_VAR_LOCAL);
  // Globals take codes from 15 on and layers follow them. Without a global A has 15; once g is
  // registered below, g takes 15 and A moves up to 16, so a stored layer code is outdated by a
  // later global.
  EXPECT_EQ(entry("A").varCode, 15);
  EXPECT_EQ(entry("B").varCode, 16);
  add("g", REG_VAR_ASPATIAL, 6, 3);
  add("cell1", REG_VAR_CELL);
  add("out1", REG_VAR_OUTPUT);

  struct Expect {
    const char* name;
    int type, code, subIndex;
  };
  // Entries stand in the order layers, globals, events, clusters, cells, outputs, and within a
  // type in the order they were registered. Layers and globals have a code each; the other types
  // share one code per type and are told apart by subIndex. The local is only counted, so eleven
  // registrations give ten entries.
  const Expect order[] = {
      {"A", REG_VAR_LAYER, 16, 0},    {"B", REG_VAR_LAYER, 17, 0},
      {"g", REG_VAR_ASPATIAL, 15, 0}, {"ev0", REG_VAR_EVENT, 10, 0},
      {"ev1", REG_VAR_EVENT, 10, 1},  {"clu0", REG_VAR_CLUSTER, 11, 0},
      {"cell0", REG_VAR_CELL, 12, 0}, {"cell1", REG_VAR_CELL, 12, 1},
      {"out", REG_VAR_OUTPUT, 14, 0}, {"out1", REG_VAR_OUTPUT, 14, 1},
  };
  ASSERT_EQ(reg_->numDefinedVars, static_cast<int>(std::size(order)));
  for (int i = 0; i < reg_->numDefinedVars; ++i) {
    const RegistryEntry& e = reg_->entries[i];
    EXPECT_STREQ(e.name, order[i].name);
    EXPECT_EQ(e.varType, order[i].type) << order[i].name;
    EXPECT_EQ(e.varCode, order[i].code) << order[i].name;
    EXPECT_EQ(e.subIndex, order[i].subIndex) << order[i].name;
  }
  const Registry& r = *reg_;
  EXPECT_EQ(r.firstLayerCode, 16);
  EXPECT_EQ(r.numLocals, 1);
  // External variables are the layers and globals together: 2 + 1.
  EXPECT_EQ(r.numExternalVars, 3);
  const int starts[] = {r.layerStart,   r.aspatialStart, r.eventStart,
                        r.clusterStart, r.cellStart,     r.outputStart};
  // Each start is the sum of the group sizes before it: 2 layers, 1 global, 2 events, 1 cluster
  // and 2 cell variables give 0, 2, 3, 5, 6, 8.
  const int expected[] = {0, 2, 3, 5, 6, 8};
  for (int t = 0; t < 6; ++t) EXPECT_EQ(starts[t], expected[t]);
  EXPECT_EQ(entry("g").lowerBound, 3.0);  // the row length
  EXPECT_EQ(entry("g").numChannels, 6);
  EXPECT_EQ(entry("A").upperBound, -1.0);
  EXPECT_EQ(registry_validate(reg_), 1);
}

TEST_F(RegistryTest, LayerWithNegativeChannelsBecomesAGroupOfSingleValueEntries) {
  // The global comes first, so the layers have to be placed in front of it and their codes start
  // at 16.
  add("g", REG_VAR_ASPATIAL);
  // A channel count of -3 asks for three entries of one channel each. The first keeps the name and
  // holds -3 in subIndex; the others get numbered names and -1. With M, a plain layer of two
  // channels, that makes four layers.
  add("L", REG_VAR_LAYER, -3);
  add("M", REG_VAR_LAYER, 2);
  ASSERT_EQ(reg_->numLayers, 4);
  const char* names[] = {"L", "$L$1", "$L$2", "M"};
  const int subs[] = {-3, -1, -1, 0};
  const int channels[] = {1, 1, 1, 2};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(reg_->entries[i].name, names[i]);
    EXPECT_EQ(reg_->entries[i].subIndex, subs[i]);
    EXPECT_EQ(reg_->entries[i].numChannels, channels[i]);
    EXPECT_EQ(reg_->entries[i].varCode, 16 + i);
  }
}

TEST_F(RegistryTest, EntryFieldsSurviveLaterRegistrations) {
  make_grid(2, 2);
  add("ev", REG_VAR_EVENT);
  // Null data makes the registry allocate the cells itself, so the entry owns them.
  ASSERT_EQ(registry_register_data(reg_, nullptr, "L", 0, 0, RASTER_INT32, nullptr), 1);
  RegistryEntry& l = entry("L");
  // The address is kept to show that later registrations move the entry but not the cells it
  // points to.
  void* cells = l.data;
  l.usageFlags = REG_USAGE_ASSIGNED | REG_USAGE_READ;
  ASSERT_EQ(registry_set_bounds(reg_, registry_find(reg_, "ev"), 1.0, 9.0, 0), 1);
  // A second global pushes L from code 16 to 17 and shifts the entries behind the globals by one.
  add("h", REG_VAR_ASPATIAL);
  add("ev2", REG_VAR_EVENT);
  const RegistryEntry& moved = entry("L");
  EXPECT_EQ(moved.data, cells);
  EXPECT_EQ(moved.ownsData, 1);
  EXPECT_EQ(moved.usageFlags, REG_USAGE_ASSIGNED | REG_USAGE_READ);
  EXPECT_EQ(moved.varCode, 17);
  EXPECT_EQ(entry("ev").lowerBound, 1.0);
  EXPECT_EQ(entry("ev").upperBound, 9.0);
  EXPECT_EQ(entry("ev2").subIndex, 1);
  EXPECT_EQ(reg_->rows, 2);
  EXPECT_EQ(reg_->cells, 4);
}

// Lookups answer the first entry of the name, as a scan of the entries in order would, while
// the block grows and moves, groups shift, and renames make or undo duplicate names.
TEST_F(RegistryTest, FindAnswersTheFirstEntryOfANameThroughGrowthAndRenames) {
  const int types[] = {REG_VAR_ASPATIAL, REG_VAR_EVENT, REG_VAR_LAYER,
                       REG_VAR_OUTPUT,   REG_VAR_CELL,  REG_VAR_CLUSTER};
  // The types take turns, 500 variables of each, so registrations keep inserting in the middle of
  // the block and shifting the groups behind.
  for (int i = 0; i < 3000; ++i) add(("v" + std::to_string(i)).c_str(), types[i % 6]);
  // This global is registered before the layer group but ends up behind it, so the lookup must
  // follow the order of the entries and not that of registration.
  add("$L$1", REG_VAR_ASPATIAL);
  add("L", REG_VAR_LAYER, -3);  // its second entry is named "$L$1" too, and comes first
  // The reference answer: a plain search from the front, which yields the lowest index of a name.
  auto scan = [&](const char* name) {
    for (int i = 0; i < reg_->numDefinedVars; ++i)
      if (std::strcmp(reg_->entries[i].name, name) == 0) return i;
    return -1;
  };
  // Returns the first name whose lookup disagrees with the scan, or an empty string if none does,
  // so that a failure shows the name.
  auto all_found = [&]() {
    for (int i = 0; i < reg_->numDefinedVars; ++i) {
      const char* name = reg_->entries[i].name;
      if (registry_find(reg_, name) != scan(name)) return std::string(name);
    }
    return std::string();
  };
  EXPECT_EQ(all_found(), "");
  // Layers start at index 0, so a layer code minus firstLayerCode is the index of its entry; one
  // further is the second entry of the group.
  EXPECT_EQ(registry_find(reg_, "$L$1"), entry("L").varCode - reg_->firstLayerCode + 1);
  const int v2 = registry_find(reg_, "v2");
  const int v1 = registry_find(reg_, "v1");
  ASSERT_LT(v2, v1);  // a layer before an event
  // Two entries are now named "v2" and the one with the lower index, the layer, must still answer.
  // Renaming that one to "w" has to bring the other to light.
  registry_rename(reg_, v1, "v2");
  EXPECT_EQ(registry_find(reg_, "v2"), v2);
  registry_rename(reg_, v2, "w");
  EXPECT_EQ(registry_find(reg_, "v2"), v1);
  EXPECT_EQ(registry_find(reg_, "v1"), -1);
  EXPECT_EQ(all_found(), "");
  const std::string longName(100, 'x');
  add(longName.c_str(), REG_VAR_CELL);  // kept as its first 80 characters
  // The name asked for is not cut to 80 characters as the stored one was, so the full name finds
  // nothing.
  EXPECT_EQ(registry_find(reg_, longName.c_str()), -1);
  const std::string kept = longName.substr(0, 80);
  EXPECT_EQ(registry_find(reg_, kept.c_str()), scan(kept.c_str()));
  // System variables are numbered from numDefinedVars on, so the index of Time moves with every
  // added entry.
  EXPECT_EQ(registry_find(reg_, "Time"), reg_->numDefinedVars + 6);
  take_log();
}

// A registration that would make the registry hold more variables than its limit is refused.
TEST_F(RegistryTest, RegistrationPastTheEntryLimitIsRefused) {
  add("g", REG_VAR_ASPATIAL);
  // The negative count asks for a group of 25448029 layers, which with g makes 25448030. The whole
  // group is refused: no part of it is added.
  EXPECT_EQ(registry_register_variable(&reg_, "m", REG_VAR_LAYER, 0, -25448029, 0, 0, 0), -1);
  EXPECT_EQ(take_log(), reg_error("Attempt to register variable m: the registry would hold "
                                  "25448030 variables (at most 1048576)"));
  EXPECT_EQ(reg_->numDefinedVars, 1);
  EXPECT_EQ(registry_find(reg_, "m"), -1);
}

TEST_F(RegistryTest, CreateGivesDefaultEntriesPerType) {
  // The first two arguments are columns and rows, in that order. The last is the number of locals,
  // which get no entry, so the counts between add up to 7 entries.
  Registry* r = registry_create(4, 3, 2, 1, 1, 1, 1, 1, 2);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->rows, 3);
  EXPECT_EQ(r->cols, 4);
  EXPECT_EQ(r->cells, 12);
  EXPECT_EQ(r->numDefinedVars, 7);
  EXPECT_EQ(r->numLocals, 2);
  const int types[] = {0, 0, 1, 3, 4, 5, 2};
  const int codes[] = {16, 17, 15, 10, 11, 12, 14};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(r->entries[i].varType, types[i]);
    EXPECT_EQ(r->entries[i].varCode, codes[i]);
    EXPECT_EQ(r->entries[i].numChannels, 1);
    EXPECT_EQ(r->entries[i].data, nullptr);
  }
  registry_free(r);
  Registry* empty = registry_create(0, 0, 0, 0, 0, 0, 0, 0, 0);
  ASSERT_NE(empty, nullptr);  // room for one entry all the same
  // Without globals the layer codes begin at 15, where those of the globals would.
  EXPECT_EQ(empty->firstLayerCode, 15);
  registry_free(empty);
  // A negative count gives no registry at all.
  EXPECT_EQ(registry_create(1, 1, -1, 0, 0, 0, 0, 0, 0), nullptr);
}

TEST_F(RegistryTest, FindTypeOfAndNameOf) {
  add("L", REG_VAR_LAYER);
  add("g", REG_VAR_ASPATIAL);
  add("c", REG_VAR_CELL);
  const int n = reg_->numDefinedVars;
  struct Case {
    const char* name;
    int index, type;
  };
  // System variables follow the last entry, from n + 0 to n + 8. Run and RunNumber are two names
  // for one variable, and names are case-sensitive, so "time" finds nothing.
  const Case cases[] = {
      {"L", 0, REG_VAR_LAYER},
      {"g", 1, REG_VAR_ASPATIAL},
      {"c", 2, REG_VAR_CELL},
      {"Location", n + 0, REG_VAR_SYSTEM},
      {"Index", n + 3, REG_VAR_SYSTEM},
      {"Run", n + 5, REG_VAR_SYSTEM},
      {"RunNumber", n + 5, REG_VAR_SYSTEM},
      {"Time", n + 6, REG_VAR_SYSTEM},
      {"sysTmp", n + 7, REG_VAR_SYSTEM},
      {"EndTime", n + 8, REG_VAR_SYSTEM},
      {"time", -1, -1},
      {"nothing", -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(registry_find(reg_, c.name), c.index) << c.name;
    EXPECT_EQ(registry_type_of(reg_, c.name), c.type) << c.name;
  }
  EXPECT_EQ(registry_find(nullptr, "L"), -1);
  EXPECT_STREQ(registry_name_of(reg_, 1), "g");
  EXPECT_STREQ(registry_name_of(reg_, n + 4), "EventId");
  // An index outside the range gives an empty string and not null, so the result can be printed
  // without a check.
  EXPECT_STREQ(registry_name_of(reg_, n + 9), "");
  EXPECT_STREQ(registry_name_of(reg_, -1), "");
  // This call counts from 0 within the system variables, without the offset n used above.
  EXPECT_STREQ(registry_system_name(8), "EndTime");
  EXPECT_STREQ(registry_system_name(9), "");
}

TEST_F(RegistryTest, IndexOfCode) {
  add("g0", REG_VAR_ASPATIAL);
  add("g1", REG_VAR_ASPATIAL);
  add("L0", REG_VAR_LAYER);
  add("L1", REG_VAR_LAYER);
  add("e0", REG_VAR_EVENT);
  add("e1", REG_VAR_EVENT);
  add("k0", REG_VAR_CLUSTER);
  add("c0", REG_VAR_CELL);
  add("c1", REG_VAR_CELL);
  add("o0", REG_VAR_OUTPUT);
  ASSERT_EQ(reg_->firstLayerCode, 17);
  struct Case {
    int code, element;
    const char* name;  // nullptr: no entry
  };
  // The element picks among events, clusters, cells and outputs, but is ignored for layers and
  // globals, as {18, 5} shows. A negative code is accepted for a layer only: -17 names L0, while
  // -16 names nothing although 16 is g1. Cell variables answer to both 12 and 13.
  const Case cases[] = {
      {17, 0, "L0"},
      {18, 5, "L1"},
      {-17, 0, "L0"},
      {-18, 0, "L1"},
      {15, 3, "g0"},
      {16, 0, "g1"},
      {10, 1, "e1"},
      {11, 0, "k0"},
      {12, 1, "c1"},
      {13, 0, "c0"},
      {14, 0, "o0"},
      {-5, 0, nullptr},
      {-16, 0, nullptr},
      {0, 0, nullptr},
      {6, 0, nullptr},
      {9, 0, nullptr},
      // Codes and elements beyond their group name no entry.
      {19, 0, nullptr},
      {-19, 0, nullptr},
      {10, 2, nullptr},
      {11, 1, nullptr},
      {12, -1, nullptr},
      {14, 1, nullptr},
  };
  for (const Case& c : cases) {
    int index = registry_index_of_code(reg_, c.code, c.element);
    if (c.name) EXPECT_EQ(index, registry_find(reg_, c.name)) << c.code << "," << c.element;
    else EXPECT_EQ(index, -1) << c.code << "," << c.element;
  }
}

TEST_F(RegistryTest, ValidateReportsInconsistentCounts) {
  add("L", REG_VAR_LAYER);
  add("c", REG_VAR_CELL);
  take_log();
  EXPECT_EQ(registry_validate(reg_), 1);
  // The counts are spoilt one at a time and put right after each check, so each call reports a
  // single mismatch. Right are 1 external variable and 2 defined ones, the layer and the cell
  // variable.
  reg_->numExternalVars = 3;
  EXPECT_EQ(registry_validate(reg_), 0);
  reg_->numExternalVars = 1;
  reg_->numDefinedVars = 5;
  EXPECT_EQ(registry_validate(reg_), 0);
  reg_->numDefinedVars = 2;
  EXPECT_EQ(registry_validate(nullptr), 0);
  EXPECT_EQ(take_log(),
            reg_error("Invalid Registry: Inconsistent number of registry (external) variables: "
                      "numExternalVars(3) NEQ numLayers(1) + numAspatials(0)") +
                reg_error("Invalid Registry: Inonsistent number of defined variables: "
                          "numDefinedVars(5) NEQ numLayers(1) + numAspatials(0) + "
                          "numInternalVars(1)") +
                reg_error("Invalid Registry: NULL"));
}

TEST_F(RegistryTest, OwnedCellTypeFollowsUpperBoundOnly) {
  make_grid(3, 4);
  struct Case {
    double lower, upper;
    int cellType;
  };
  // Cells the registry allocates get the smallest integer type that holds the upper bound, so
  // -1000 to 100 still gives INT8. An upper bound below the lower one means no bounds and gives
  // INT32.
  const Case cases[] = {
      {-1000, 100, RASTER_INT8}, {0, 127, RASTER_INT8},    {0, 128, RASTER_INT16},
      {-5, 32767, RASTER_INT16}, {0, 32768, RASTER_INT32}, {0, -1, RASTER_INT32},
      {10, 5, RASTER_INT32},
  };
  const int index = registry_find(reg_, "L");
  for (const Case& c : cases) {
    registry_set_bounds(reg_, index, c.lower, c.upper, 0);
    // The type passed in is ignored when no data comes with it: FLOAT64 is asked for and an
    // integer type results.
    ASSERT_EQ(registry_register_data(reg_, nullptr, "L", 0, 0, RASTER_FLOAT64, nullptr), 1);
    const RegistryEntry& e = reg_->entries[index];
    EXPECT_EQ(e.cellType, c.cellType) << c.lower << ".." << c.upper;
    EXPECT_EQ(e.ownsData, 1);
    const unsigned char* bytes = static_cast<const unsigned char*>(e.data);
    // The 3 x 4 grid has 12 cells, and fresh cells must be zero in every byte.
    for (size_t b = 0; b < 12 * cell_type_size(e.cellType); ++b) ASSERT_EQ(bytes[b], 0);
  }
}

TEST_F(RegistryTest, AttachingDataOfTheRegistrySizeBorrowsIt) {
  make_grid(2, 3);
  std::vector<int16_t> cells = {1, 2, 3, 4, 5, 6};
  std::vector<double> values = {7, 8, 9};
  int marker;
  // Only an address to compare with the stored labels; no legend object stands behind it.
  CLegend* legend = reinterpret_cast<CLegend*>(&marker);
  ASSERT_EQ(registry_register_data(reg_, cells.data(), "L", 2, 3, RASTER_INT16, legend), 1);
  // For a global the row count is the number of values, so the entry ends up with 3 channels.
  ASSERT_EQ(registry_register_data(reg_, values.data(), "g", 3, 1, 0, nullptr), 1);
  EXPECT_EQ(entry("L").data, cells.data());
  // Zero marks the cells as borrowed: the vector keeps its memory and the registry must not free
  // it.
  EXPECT_EQ(entry("L").ownsData, 0);
  EXPECT_EQ(entry("L").cellType, RASTER_INT16);
  EXPECT_EQ(entry("L").labels, legend);
  EXPECT_EQ(entry("g").data, values.data());
  EXPECT_EQ(entry("g").numChannels, 3);
  EXPECT_EQ(registry_get_data(reg_, registry_find(reg_, "L")), cells.data());

  // A global without data gets zeroed values of its own.
  ASSERT_EQ(registry_register_data(reg_, nullptr, "g", 5, 1, 0, nullptr), 1);
  EXPECT_EQ(entry("g").ownsData, 1);
  EXPECT_EQ(entry("g").numChannels, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(static_cast<double*>(entry("g").data)[i], 0.0);
}

TEST_F(RegistryTest, AttachingDataOfAnotherSizeResamplesIntoAnOwnedCopy) {
  int boxes = 0;
  std::string box;
  // Takes the place of the message box, counts the calls and answers 1. It refers to locals of
  // this test, and the fixture's TearDown removes it.
  set_message_box_sink([&](const char* text, int) {
    ++boxes;
    box = text;
    return 1;
  });
  make_grid(20, 20);
  std::vector<int32_t> src(100);
  for (int i = 0; i < 100; ++i) src[i] = 1000 + i;
  take_log();
  ASSERT_EQ(registry_register_data(reg_, src.data(), "L", 10, 10, RASTER_INT32, nullptr), 1);
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(box,
            "Warning: Sub or super-sampling raster for variable: L. this may lose georeferencing "
            "or make duplicate copies.");
  EXPECT_EQ(take_log(), "");  // shown, not logged
  const RegistryEntry& e = entry("L");
  ASSERT_NE(e.data, src.data());
  EXPECT_EQ(e.ownsData, 1);
  const int32_t* cells = static_cast<const int32_t*>(e.data);
  // Each source cell fills a block of 2 x 2 cells. Cell (3, 5) comes from source cell (1, 2),
  // which is src[12] = 1012.
  for (int j = 0; j < 20; ++j)
    for (int k = 0; k < 20; ++k) ASSERT_EQ(cells[j * 20 + k], src[(j / 2) * 10 + k / 2]);

  // Sub-sampling a 20 x 20 float source into a 10 x 10 registry takes every second cell.
  std::vector<float> big(400);
  // The half in each value would be lost if the copy went through an integer type.
  for (int i = 0; i < 400; ++i) big[i] = 0.5f + i;
  // Only the size changes here; the cells of L keep the old size until the next call attaches new
  // ones.
  reg_->rows = reg_->cols = 10;
  reg_->cells = 100;
  ASSERT_EQ(registry_register_data(reg_, big.data(), "L", 20, 20, RASTER_FLOAT32, nullptr), 1);
  const float* small = static_cast<const float*>(entry("L").data);
  EXPECT_EQ(entry("L").cellType, RASTER_FLOAT32);
  // Cell (3, 4) comes from source cell (6, 8), which is big[128] = 128.5.
  for (int j = 0; j < 10; ++j)
    for (int k = 0; k < 10; ++k) ASSERT_EQ(small[j * 10 + k], big[(2 * j) * 20 + 2 * k]);

  // Three rows into seven: source row trunc(j * 3/7).
  std::vector<int8_t> col3 = {1, 2, 3};
  reg_->rows = 7;
  reg_->cols = 1;
  reg_->cells = 7;
  ASSERT_EQ(registry_register_data(reg_, col3.data(), "L", 3, 1, RASTER_INT8, nullptr), 1);
  const int8_t* seven = static_cast<const int8_t*>(entry("L").data);
  // For j = 2 the source row is trunc(0.857) = 0, for j = 3 trunc(1.286) = 1 and for j = 5
  // trunc(2.143) = 2, so the values 1, 2, 3 appear three, two and two times.
  const int8_t expected[] = {1, 1, 1, 2, 2, 3, 3};
  for (int j = 0; j < 7; ++j) EXPECT_EQ(seven[j], expected[j]) << j;
}

TEST_F(RegistryTest, RegisterDataRefusals) {
  make_grid(2, 2);
  add("ev", REG_VAR_EVENT);
  take_log();
  EXPECT_EQ(registry_register_data(nullptr, nullptr, "L", 0, 0, 1, nullptr), -1);
  EXPECT_EQ(registry_register_data(reg_, nullptr, "", 0, 0, 1, nullptr), -1);
  EXPECT_EQ(registry_register_data(reg_, nullptr, "zz", 0, 0, 1, nullptr), -1);
  EXPECT_EQ(registry_register_data(reg_, nullptr, "Time", 0, 0, 1, nullptr), -1);
  // An event is refused with the same message as a system variable: it exists, but data cannot be
  // attached to it this way.
  EXPECT_EQ(registry_register_data(reg_, nullptr, "ev", 0, 0, 1, nullptr), -1);
  EXPECT_EQ(take_log(),
            reg_error("Attempt to register in an invalid registry") +
                reg_error("Attempt to register invalid registry variable: empty varName") +
                reg_error("Attempt to register non-existent registry variable zz") +
                reg_error("Attempt to register invalid registry variable Time") +
                reg_error("Attempt to register invalid registry variable ev"));
}

TEST_F(RegistryTest, BoundsCheckComparesCellValues) {
  make_grid(1, 3);
  const int index = registry_find(reg_, "L");
  struct Case {
    int cellType;
    std::vector<double> values;
    double lower, upper;
    int check, result;
    std::string message;
  };
  // Values are compared as doubles but printed cut to an integer. So 1.5 fails the upper bound 1
  // and is reported as 1, and -0.5 fails the lower bound 0 and is reported as 0.
  const Case cases[] = {
      {RASTER_FLOAT32, {0.25, 0.5, 0.75}, 0, 1, 1, 1, ""},
      {RASTER_FLOAT32,
       {0.25, 1.5, 0.75},
       0,
       1,
       1,
       -1,
       "Invalid bounds for variable: L. Value 1 not in range [0.000000,1.000000]."},
      {RASTER_FLOAT64,
       {-0.5, 0, 0},
       0,
       10,
       1,
       -1,
       "Invalid bounds for variable: L. Value 0 not in range [0.000000,10.000000]."},
      {RASTER_INT8,
       {3, -7, 2},
       -5,
       5,
       1,
       -1,
       "Invalid bounds for variable: L. Value -7 not in range [-5.000000,5.000000]."},
      {RASTER_INT16, {300, 2, 1}, 0, 100, 0, 1, ""},  // no check asked
      {RASTER_INT16, {300, 2, 1}, 100, 0, 1, 1, ""},  // unbounded
  };
  for (const Case& c : cases) {
    std::vector<char> cells(3 * cell_type_size(c.cellType));
    // Stores each value in the cell type of the case, so the bounds check has to read cells of
    // every type listed.
    for (int i = 0; i < 3; ++i) cell_store(cells.data(), c.cellType, i, c.values[i]);
    ASSERT_EQ(registry_register_data(reg_, cells.data(), "L", 1, 3, c.cellType, nullptr), 1);
    take_log();
    EXPECT_EQ(registry_set_bounds(reg_, index, c.lower, c.upper, c.check), c.result);
    EXPECT_EQ(take_log(), c.message.empty() ? "" : reg_error(c.message));
    double lower = 0, upper = 0;
    ASSERT_EQ(registry_get_bounds(reg_, index, &lower, &upper), 1);  // stored in every case
    EXPECT_EQ(lower, c.lower);
    EXPECT_EQ(upper, c.upper);
  }
  EXPECT_EQ(registry_set_bounds(reg_, 99, 0, 1, 0), -1);
  EXPECT_EQ(registry_get_bounds(reg_, -1, nullptr, nullptr), -1);
  // An unknown index gives 0.0, which cannot be told from a bound of 0; registry_get_bounds
  // reports it with -1. The upper bound on the next line is a real 0, left by the last case.
  EXPECT_EQ(registry_get_lower_bound(reg_, 99), 0.0);
  EXPECT_EQ(registry_get_upper_bound(reg_, index), 0.0);
}

TEST_F(RegistryTest, CellAccessConvertsToTheCellType) {
  make_grid(2, 3);
  add("ev", REG_VAR_EVENT);
  const int L = registry_find(reg_, "L"), g = registry_find(reg_, "g");
  // An upper bound of 100 makes the owned cells INT8, which the conversions below rely on.
  registry_set_bounds(reg_, L, 0, 100, 0);
  ASSERT_EQ(registry_register_data(reg_, nullptr, "L", 0, 0, 0, nullptr), 1);
  ASSERT_EQ(registry_register_data(reg_, nullptr, "g", 2, 1, 0, nullptr), 1);
  ASSERT_EQ(entry("L").cellType, RASTER_INT8);
  struct Case {
    double in, out;
  };
  // The fraction is cut off and the rest wraps to 8 bits: 300.7 becomes 300 and then 300 - 256 =
  // 44, and 128 becomes -128. The bounds do not limit a write, so 127 is stored although the upper
  // bound is 100.
  const Case cases[] = {{300.7, 44}, {-1.9, -1}, {127, 127}, {128, -128}};
  for (const Case& c : cases) {
    ASSERT_EQ(registry_set_cell(reg_, L, 5, c.in), 1);
    double v = 0;
    ASSERT_EQ(registry_get_cell(reg_, L, 5, &v), 1);
    EXPECT_EQ(v, c.out) << c.in;
  }
  // A global keeps the double in its first value, whatever the cell.
  ASSERT_EQ(registry_set_cell(reg_, g, 999, 2.5), 1);
  double v = 0;
  ASSERT_EQ(registry_get_cell(reg_, g, -4, &v), 1);
  EXPECT_EQ(v, 2.5);

  take_log();
  // The grid has cells 0 to 5. The message splits the bad index by the 3 columns: 7 gives row 2,
  // column 1, and -1 gives row 0, column -1.
  EXPECT_EQ(registry_set_cell(reg_, L, 7, 1), -1);
  EXPECT_EQ(registry_get_cell(reg_, L, -1, &v), -1);
  EXPECT_EQ(registry_set_cell(reg_, registry_find(reg_, "ev"), 0, 1), -1);
  EXPECT_EQ(take_log(), reg_error("Attempt to set variable 0 from invalid row,col (2,1)") +
                            reg_error("Attempt to get variable 0 from invalid row,col (0,-1)") +
                            reg_error("Attempt to set invalid registry variable 2"));
  // An entry made by registry_create has no data yet, so both setting and getting are refused even
  // though index and cell are in range.
  Registry* fresh = registry_create(2, 2, 1, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(registry_set_cell(fresh, 0, 0, 1), -1);
  EXPECT_EQ(registry_get_cell(fresh, 0, 0, &v), -1);
  EXPECT_EQ(take_log(), reg_error("Attempt to set an unregistered variable 0") +
                            reg_error("Attempt to get an unregistered variable 0"));
  registry_free(fresh);
}

TEST_F(RegistryTest, GlobalModes) {
  make_grid(1, 1);
  const int g = registry_find(reg_, "g");
  struct Case {
    int mode, isConstant, isLocal;
  };
  // The mode is kept in subIndex. A constant and a local both count as constant and as local; only
  // the variable mode is neither.
  const Case cases[] = {
      {REG_GLOBAL_VARIABLE, 0, 0}, {REG_GLOBAL_CONSTANT, 1, 1}, {REG_GLOBAL_LOCAL, 1, 1}};
  for (const Case& c : cases) {
    ASSERT_EQ(registry_set_global_mode(reg_, "g", c.mode), 1);
    EXPECT_EQ(reg_->entries[g].subIndex, c.mode);
    EXPECT_EQ(registry_is_constant(reg_, "g"), c.isConstant);
    EXPECT_EQ(registry_is_local(reg_, "g"), c.isLocal);
  }
  EXPECT_EQ(registry_is_constant(reg_, "L"), 0);
  EXPECT_EQ(registry_is_local(reg_, "nothing"), 0);
  take_log();
  EXPECT_EQ(registry_set_global_mode(nullptr, "g", 1), -1);
  EXPECT_EQ(registry_set_global_mode(reg_, "", 1), -1);
  EXPECT_EQ(registry_set_global_mode(reg_, "q", 1), -1);
  EXPECT_EQ(registry_set_global_mode(reg_, "Index", 1), -1);
  EXPECT_EQ(registry_set_global_mode(reg_, "L", 1), -1);
  // The two queries report a null registry and a null name in the same words as the setter, but
  // they answer 0 where the setter returns -1.
  EXPECT_EQ(registry_is_constant(nullptr, "g"), 0);
  EXPECT_EQ(registry_is_local(reg_, nullptr), 0);
  EXPECT_EQ(take_log(),
            reg_error("Attempt to modify an invalid registry") +
                reg_error("Attempt to modify invalid registry variable: empty varName") +
                reg_error("Attempt to modify non-existent registry variable q") +
                reg_error("Attempt to modify invalid registry variable Index") +
                reg_error("Attempt to modify a registry variable (L) that is not a global "
                          "variable") +
                reg_error("Attempt to modify an invalid registry") +
                reg_error("Attempt to modify invalid registry variable: empty varName"));
}

TEST_F(RegistryTest, ResetZeroesOnlyOwnedLayerCells) {
  make_grid(2, 2);
  add("B", REG_VAR_LAYER, 2);
  // The upper bound of 1000 selects INT16, which the pointer below needs. Two channels on 4 cells
  // make 8 values.
  registry_set_bounds(reg_, registry_find(reg_, "B"), 0, 1000, 0);
  ASSERT_EQ(registry_register_data(reg_, nullptr, "B", 0, 0, 0, nullptr), 1);
  ASSERT_EQ(entry("B").cellType, RASTER_INT16);
  int16_t* b = static_cast<int16_t*>(entry("B").data);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<int16_t>(i + 1);
  ASSERT_EQ(registry_reset(reg_, "B"), 1);
  // The values are read through the pointer taken before the reset, so they must have been cleared
  // in place and in both channels.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b[i], 0);

  std::vector<int8_t> borrowed(4, 9);
  ASSERT_EQ(registry_register_data(reg_, borrowed.data(), "L", 2, 2, RASTER_INT8, nullptr), 1);
  take_log();
  // Borrowed cells belong to the caller, so the reset is refused and they keep their 9. The calls
  // after it are refused for a global, a system variable, an unknown name, an empty name and a
  // null registry.
  EXPECT_EQ(registry_reset(reg_, "L"), -1);
  EXPECT_EQ(borrowed[0], 9);
  EXPECT_EQ(registry_reset(reg_, "g"), -1);
  EXPECT_EQ(registry_reset(reg_, "EventId"), -1);
  EXPECT_EQ(registry_reset(reg_, "none"), -1);
  EXPECT_EQ(registry_reset(reg_, ""), -1);
  EXPECT_EQ(registry_reset(nullptr, "L"), -1);
  EXPECT_EQ(take_log(),
            reg_error("Attempt to reset invalid registry variable (L) must be an internal layer "
                      "variable") +
                reg_error("Attempt to reset invalid registry variable (g) must be a layer "
                          "variable") +
                reg_error("Attempt to reset invalid registry variable EventId") +
                reg_error("Attempt to reset non-existent registry variable none") +
                reg_error("Attempt to reset invalid registry variable: empty varName") +
                reg_error("Attempt to access an invalid registry"));
}

TEST_F(RegistryTest, RenameWarnsWhenNamesDiffer) {
  // A registry of its own is used because entries from registry_create start without a name, which
  // add does not allow.
  Registry* r = registry_create(1, 1, 1, 0, 0, 0, 0, 0, 0);
  registry_rename(r, 0, "first");  // old name empty: no warning
  EXPECT_EQ(take_log(), "");
  registry_rename(r, 0, "first");
  EXPECT_EQ(take_log(), "");
  registry_rename(r, 0, "second");
  // The warning does not stop the rename: the new name is in place afterwards.
  EXPECT_EQ(take_log(), "Warning: New and old registry variable names differ: first second\n");
  EXPECT_STREQ(r->entries[0].name, "second");
  const std::string longName(100, 'x');
  registry_rename(r, 0, longName.c_str());
  EXPECT_EQ(std::string(r->entries[0].name), longName.substr(0, 80));
  // Index 5 lies past the single entry, and the call must leave the registry alone.
  registry_rename(r, 5, "ignored");
  registry_free(r);
}

TEST_F(RegistryTest, CellToRowCol) {
  make_grid(3, 10);
  // Both start at -1, so a call that leaves them untouched shows. Cell 23 in rows of 10 is 2 * 10
  // + 3.
  int row = -1, col = -1;
  registry_cell_to_row_col(reg_, 23, &row, &col);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(col, 3);
  // With no columns there is nothing to divide by, so row and column are both given as 0.
  reg_->cols = 0;  // a parser's registry before the grid is known
  registry_cell_to_row_col(reg_, 23, &row, &col);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(col, 0);
}

TEST_F(RegistryTest, FreeReleasesOwnedAndOutputData) {
  make_grid(2, 2);
  add("out", REG_VAR_OUTPUT);
  ASSERT_EQ(registry_register_data(reg_, nullptr, "L", 0, 0, 0, nullptr), 1);
  ASSERT_EQ(registry_register_data(reg_, nullptr, "g", 3, 1, 0, nullptr), 1);
  // Output data is put in by hand, without registry_register_data. It has to come from malloc,
  // because registry_free releases it.
  entry("out").data = std::malloc(16);
  // The leak checker of the sanitizer build catches what registry_free misses.
  registry_free(reg_);
  // Keeps TearDown from freeing the same registry a second time.
  reg_ = nullptr;
  registry_free(nullptr);
}

}  // namespace
