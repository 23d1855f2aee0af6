// DISPLAY and OUTPUT RECORD statements: the nodes, labels and element indexes they build, and
// the field names they give the output variable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/record_files.h"
#include "tests/lang/lse_text_fixture.h"

namespace {

class OutputStatements : public LseTextTest {
 protected:
  // An event whose END EVENT block holds the statement.
  int parse_statement(const std::string& statement) {
    return parse(
        "LSEVENT: e\nDEFINITIONS\n   LAYER: landcover\n   GLOBAL VAR: x, y[3], z\n"
        "   RAW OUTPUT VAR: out = \"out.txt\"\nENDDEF\nENDEVENT\n" +
        statement + "   = 0\nENDEE\n");
  }
  // The statement's node: the first preliminary assignment of END EVENT.
  const Func& node() const { return event.slots[LSE_END_EVENT].preliminary.expressions[0]; }
  std::vector<double> coefs() const {
    const Func& n = node();
    return std::vector<double>(n.coefs, n.coefs + n.coef_count);
  }
  std::vector<std::string> fields() const {
    const RegistryEntry* e = entry("out");
    std::vector<std::string> v;
    for (int f = 1; f <= lse_record_field_count(e); ++f) v.push_back(lse_record_field(e, f));
    return v;
  }
};

TEST_F(OutputStatements, DisplayBuildsItsItemsLabelsAndDecision) {
  for (const char* head : {"DISPLAY\n", "DISPLAY RECORD\n"}) {
    SCOPED_TRACE(head);
    ASSERT_EQ(parse_statement(std::string("   ") + head + "      a: x\n      b: y\n   END\n"), 1)
        << take_log();
    const Func& d = node();
    EXPECT_EQ(d.kind, FUNC_DISPLAY);
    ASSERT_EQ(d.sub_count, 3);
    EXPECT_EQ(d.subs[0].kind, FUNC_ONE);
    EXPECT_EQ(coefs(), (std::vector<double>{0, -1, -1}));
    EXPECT_STREQ(d.names[1], "a");
    EXPECT_STREQ(d.names[2], "b");
    EXPECT_EQ(d.second_elem, 0);
  }
  ASSERT_EQ(parse_statement("   DISPLAY\n      DECISION x > 1\n      $ landcover\n   END\n"), 1)
      << take_log();
  EXPECT_NE(node().subs[0].kind, FUNC_ONE);
  EXPECT_EQ(node().subs[1].kind, FUNC_VARIABLE);
  EXPECT_EQ(node().subs[1].form, 1);
  EXPECT_STREQ(node().names[1], "landcover");
}

TEST_F(OutputStatements, RecordLabelsBecomeTheOutputVariablesFields) {
  ASSERT_EQ(parse("LSEVENT: e\nDEFINITIONS\n   GLOBAL VAR: z\n"
                  "   RAW OUTPUT VAR: out = \"out.txt\"\nENDDEF\nENDEVENT\n"
                  "   OUTPUT RECORD (out)\n      n # 1 : 3 : z\n   END\n"
                  "   OUTPUT (out)\n      ? z > 0\n      only: z * 2\n   END\n   = 0\nENDEE\n"),
            1)
      << take_log();
  const Func& first = event.slots[LSE_END_EVENT].preliminary.expressions[0];
  EXPECT_EQ(first.kind, FUNC_OUTPUT_RECORD);
  ASSERT_EQ(first.sub_count, 4);
  EXPECT_EQ(std::vector<double>(first.coefs, first.coefs + 4), (std::vector<double>{0, 1, 2, 3}));
  EXPECT_EQ(first.first_var, VAR_CODE_OUTPUTS);
  EXPECT_EQ(first.multiplier, 1.0);
  // The later statement rebuilt the labels after the file name.
  const RegistryEntry* e = entry("out");
  EXPECT_EQ(e->ownsData, 2);
  EXPECT_STREQ(lse_record_path(e), "out.txt");
  EXPECT_EQ(fields(), (std::vector<std::string>{"only"}));
}

TEST_F(OutputStatements, MultiValueLabelsAndTheirCopies) {
  ASSERT_EQ(parse_statement("   OUTPUT RECORD (out)\n      n # 1 : 3 : z\n      lo # 0 : -1 : x\n"
                            "   END\n"),
            1)
      << take_log();
  EXPECT_EQ(fields(), (std::vector<std::string>{"n_1", "n_2", "n_3"}));
  EXPECT_EQ(entry("out")->ownsData, 4);
  EXPECT_EQ(node().sub_count, 4);
}

TEST_F(OutputStatements, RefusedStatementsNameTheirFault) {
  struct Case {
    const char* statement;
    const char* message;
  };
  const Case cases[] = {
      {"   OUTPUT RECORD (out)\n      n # -1 : 2 : z\n   END\n",
       "Invalid lower bound for multi-value output specification: -1"},
      {"   OUTPUT RECORD (x)\n      a: z\n   END\n",
       "Only Output variables can be used in output record functions"},
      {"   DISPLAY\n      nothere\n   END\n",
       "Implicit label of record function must be a variable: nothere"},
      {"   DISPLAY\n      a: $ x {y[1]}\n   END\n",
       "Indexes for legend only permitted for raster vectors"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    EXPECT_NE(parse_statement(c.statement), 1);
    EXPECT_EQ(first_error(), c.message);
  }
}

// The copies of a repeated item share their arrays: a parse that fails after them (ASan
// watches) frees each array once, whatever follows.
TEST_F(OutputStatements, FaultsAfterRepeatedItemsFreeEachNodeOnce) {
  const char* const tails[] = {
      "      oops oops ( )\n   END\n",                 // a syntax error in the next item
      "      b: nothere + 1\n   END\n",                // an unknown name in the next item
      "      m # 0 : 2 : x + \n   END\n",              // a second repeated item cut short
      "   END\n   = 1 +\n",                           // after the statement
      "      c # 1 : 2 : y[1] * (z + 1)\n      d: (\n",  // the file ends inside the statement
  };
  for (const char* tail : tails) {
    SCOPED_TRACE(tail);
    EXPECT_NE(parse_statement(std::string("   OUTPUT RECORD (out)\n      a: z\n"
                                          "      part # 1 : 3 : z * x + 2\n") +
                              tail),
              1);
  }
}

}  // namespace
