// The fire event of the firedemo example parses into the nodes its model runs on. Its OUTPUT
// RECORD block is cut out here: output statements are read by a grammar part of their own.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/lang/lse_shape.h"
#include "tests/lang/lse_text_fixture.h"

namespace {

// Reads the fire example from the source tree, cuts one block out of its text, writes the rest to
// a scratch file and parses that into event. The checks render the slots' main expressions and
// assignment lists as strings through shape(), so nodes are compared as text. main() and list()
// read event, so they mean something only after a successful parse.
class FireDemo : public LseTextTest {
 protected:
  static std::string example() {
    // A file that can't be opened gives an empty string, and the test then stops at its search for
    // the block.
    std::ifstream in(MARBO_SOURCE_DIR "/examples/firedemo/fire.lse", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string main(int slot) const { return shape(event.registry, event.slots[slot].main); }
  std::string list(const AssignmentList& l) const {
    std::string s;
    for (int n = 0; n < l.count; ++n)
      s += shape_variable(event.registry, l.target_vars[n], l.target_elems[n]) +
           " := " + shape(event.registry, l.expressions[n]) + "\n";
    return s;
  }
};

TEST_F(FireDemo, FireEventParsesIntoItsNodes) {
  std::string text = example();
  const size_t from = text.find("   OUTPUT RECORD");
  const size_t to = text.find("   END\n", from);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  // The 7 is the length of the closing END line with its indent and newline, so that line goes
  // too.
  text.erase(from, to + 7 - from);
  const std::string path = unique("fire.lse");
  write_file(path, text);
  // The log is taken for the message only if this assertion fails, so after a success the next
  // check still sees it.
  ASSERT_EQ(parse_lse_event_file(path.c_str(), &event, 40, 60, 1, 0, nullptr), 1) << take_log();
  EXPECT_EQ(take_log(), "");
  EXPECT_STREQ(event.name, "fire");
  EXPECT_EQ(list(event.slots[LSE_INITIAL_STATE].preliminary),
            "_gTMP := SEED(L(Run;1,41))\nfuel := RELATION(UNIFORM()[0,1],fuelShare)[3,0]\n");
  EXPECT_EQ(main(LSE_INITIAL_STATE), "1");
  EXPECT_EQ(main(LSE_RETURN_TIME), "1");
  EXPECT_EQ(main(LSE_EVENT_LOCATION), "REGION_WHOLE_MAP(RELATION(fuel,0)[5,0])");
  EXPECT_EQ(main(LSE_NUMBER_OF_CLUSTERS), "2");
  EXPECT_EQ(list(event.slots[LSE_NUMBER_OF_CLUSTERS].consequent), "cells := 0\n");
  EXPECT_EQ(main(LSE_TRANSITIONS), "RELATION(fuel,0)[5,0]");
  // L(cells;1,1) is the linear form 1 * cells + 1, so it counts up by one.
  EXPECT_EQ(list(event.slots[LSE_TRANSITIONS].consequent),
            "fuel := 0\nburnt := Time\ncells := L(cells;1,1)\n");
  EXPECT_EQ(main(LSE_SPREAD_TIMESTEP), "-1");
  EXPECT_EQ(main(LSE_SPREAD_LOCATION), "REGION_CENTRED(RELATION(fuel,0)[5,0])[1,1,0]");
  EXPECT_EQ(main(LSE_SPREAD_PROB_INIT), "spreadProb");
  EXPECT_EQ(list(event.slots[LSE_END_CLUSTER].preliminary),
            "_gTMP := DECISION_IF(RELATION(cells,0)[5,0]){fireCount=L(fireCount;1,1)}\n");
  EXPECT_EQ(main(LSE_END_CLUSTER), "0");
}

}  // namespace
