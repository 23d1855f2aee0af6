// Complete landscape event files, written as modellers write them, parse into the expected
// records. The files are kept under tests/data/lse for end-to-end use; each test reads copies
// in a temporary folder of its own, which is its working folder while it runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "lang/lse_driver.h"
#include "tests/lang/lse_shape.h"
#include "tests/runtime/log_capture.h"

namespace {

// Copies the event files into a new temporary folder, makes it the process's working folder and
// lets each test parse one file there, by its bare name, into event. The tests compare expressions
// and assignment lists as strings built by shape(), and options and registry entries directly.
// TearDown undoes the steps of SetUp and also copes with a setup that stopped early.
class Golden : public LogCaptureTest {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    LogCaptureTest::SetUp();
    // Taken before the working folder changes, since TearDown returns to it.
    home_ = fs::current_path();
    // mkdtemp replaces the six X characters in place, so the template has to be a writable array
    // and not a pointer to a literal.
    char name[] = MARBO_SCRATCH_DIR "/marbo_golden_XXXXXX";
    // A failure returns from SetUp with scratch_ still empty, which is why TearDown tests it
    // before removing anything.
    ASSERT_NE(mkdtemp(name), nullptr);
    scratch_ = name;
    fs::copy(MARBO_TESTDATA_DIR "/lse", scratch_, fs::copy_options::recursive);
    // Included files are named relative to the working folder.
    fs::current_path(scratch_);
  }
  void TearDown() override {
    lse_free_event(&event);
    // The overloads that take an error code report a failed call there instead of throwing, so the
    // later steps and the base TearDown still run.
    std::error_code ignored;
    // The process leaves the folder before it is deleted; otherwise the next test would start in a
    // working folder that no longer exists.
    std::filesystem::current_path(home_, ignored);
    if (!scratch_.empty()) std::filesystem::remove_all(scratch_, ignored);
    LogCaptureTest::TearDown();
  }
  std::string main(int slot) const { return shape(event.registry, event.slots[slot].main); }
  std::string list(const AssignmentList& l) const {
    std::string s;
    for (int n = 0; n < l.count; ++n)
      s += shape_variable(event.registry, l.target_vars[n], l.target_elems[n]) +
           " := " + shape(event.registry, l.expressions[n]) + "\n";
    return s;
  }
  // Value-initialised, so TearDown passes zeroed members to lse_free_event when a test never
  // reached its parse.
  LandscapeEvent event{};

 private:
  std::filesystem::path home_;
  std::filesystem::path scratch_;
};

TEST_F(Golden, FireEvent) {
  ASSERT_EQ(parse_lse_event_file("fire.lse", &event, 50, 40, 1, 0, nullptr), 1) << take_log();
  EXPECT_EQ(take_log(), "");
  EXPECT_EQ(event.type, LSE_TYPE_EVENT);
  EXPECT_STREQ(event.name, "growth");  // an included cell expression names the event
  // The linear form reads as 1.1 * fuel + 0.
  EXPECT_EQ(main(LSE_INITIAL_STATE), "L(fuel;1.1,0)");
  EXPECT_EQ(main(LSE_RETURN_TIME), "10");
  EXPECT_EQ(main(LSE_PROB_INIT), "L(fuel;0.001,0)");
  EXPECT_EQ(event.options[LSE_PROB_INIT], LSE_ORDER_RANDOM);
  EXPECT_EQ(main(LSE_NUMBER_OF_CLUSTERS), "L(ignitions;1,1)");
  EXPECT_EQ(list(event.slots[LSE_NUMBER_OF_CLUSTERS].preliminary), "size := 0\n");
  EXPECT_EQ(event.options[LSE_NUMBER_OF_CLUSTERS], LSE_OPTION_WITH_REPLACEMENT);
  EXPECT_EQ(list(event.slots[LSE_SPREAD_PROB_INIT].preliminary),
            "local0 := VARIABLE(spreadRate<fuel>)\n");
  EXPECT_EQ(main(LSE_SPREAD_PROB_INIT),
            "PRODUCT(local0,RELATION(burnt,0)[1,0],RELATION(size,50)[3,0])");
  EXPECT_EQ(main(LSE_SPREAD_OPENINGS), "8");
  EXPECT_EQ(main(LSE_SPREAD_TIMESTEP), "1");
  EXPECT_EQ(event.options[LSE_SPREAD_TIMESTEP], LSE_OPTION_ABSOLUTE);
  EXPECT_EQ(event.spread_flag, 1);
  EXPECT_EQ(list(event.slots[LSE_TRANSITIONS].preliminary), "burnt := 1\nsize := L(size;1,1)\n");
  EXPECT_EQ(main(LSE_TRANSITIONS), "1");
  const int log = registry_find(event.registry, "fireLog");
  // This has to stop the test, because the next line uses log as an index.
  ASSERT_GE(log, 0);
  EXPECT_STREQ(static_cast<const char*>(event.registry->entries[log].data), "fire_log.txt");
  EXPECT_EQ(registry_find(event.registry, "maxSize"), -1);
}

TEST_F(Golden, HerdAgent) {
  ASSERT_EQ(parse_lse_event_file("herd.lse", &event, 50, 40, 1, 0, nullptr), 1) << take_log();
  EXPECT_EQ(take_log(), "");
  EXPECT_EQ(event.type, LSE_TYPE_AGENT);
  EXPECT_STREQ(event.name, "herd");
  EXPECT_EQ(main(LSE_NUMBER_OF_EVENTS), "1");
  EXPECT_EQ(event.options[LSE_NUMBER_OF_EVENTS], 1);
  EXPECT_EQ(main(LSE_NUMBER_OF_CLUSTERS), "2");
  EXPECT_EQ(event.options[LSE_NUMBER_OF_CLUSTERS], 1);
  EXPECT_EQ(main(LSE_NUMBER_OF_ACTIVE_CELLS), "20");
  EXPECT_EQ(event.options[LSE_NUMBER_OF_ACTIVE_CELLS], 0);
  EXPECT_EQ(main(LSE_SPREAD_PROB_INIT), "L(forage;0.01,0)");
  EXPECT_EQ(event.options[LSE_SPREAD_PROB_INIT], LSE_ORDER_RECOMPUTE);
  EXPECT_EQ(main(LSE_SPREAD_TIMESTEP), "0.5");
  // L(count;1,-1) is count - 1. TERMINATE has no target of its own in the list and is stored as an
  // assignment to _gTMP.
  EXPECT_EQ(list(event.slots[LSE_END_AGENT].preliminary),
            "count := L(count;1,-1)\n_gTMP := TERMINATE(path,VARIABLE(path))\n");
  // The structured agent variable is set up where agents are made.
  EXPECT_EQ(list(event.slots[LSE_NUMBER_OF_ACTIVE_CELLS].consequent),
            "_gTMP := INITIALIZE(path)\n");
  EXPECT_EQ(event.registry->entries[registry_find(event.registry, "path")].elementWidth, 2);
}

}  // namespace
