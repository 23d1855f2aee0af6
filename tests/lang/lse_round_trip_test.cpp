// Expressions printed by the expression printer read back into the same nodes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "expr/printer.h"
#include "tests/lang/lse_shape.h"
#include "tests/lang/lse_text_fixture.h"

namespace {

const char* const kDefinitions =
    "DEFINITIONS\n"
    "GLOBAL VAR: a, b, c, x, y, z, i, j\n"
    "GLOBAL VAR: v[5], t[3,4]\n"
    "LAYER: elev, L[3]\n"
    "ENDDEF\n";

class RoundTrip : public LseTextTest {
 protected:
  // Parses "= text"; the printed main expression and the node shape.
  bool read(const std::string& text, std::string* printed, std::string* nodes) {
    if (parse_ce(std::string("CELLEXPR: t\n") + kDefinitions + "= " + text + "\n") != 1)
      return false;
    char* buf = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&buf, &len);
    func_print(ce.registry, out, &ce.main, 0, ce.local_names, ce.local_count);
    std::fclose(out);
    *printed = std::string(buf, len);
    std::free(buf);
    *nodes = shape(ce.registry, ce.main);
    return true;
  }
};

// Not in the table: a term with a multiplier (x - y, or the row term of t[i, j]) prints as
// "(-1 * y)", which reads back as a folded LINEAR of the same value; the conditional prints as
// an IF ... THEN ... ELSE block, a construct of its own.
TEST_F(RoundTrip, PrintedExpressionsReadBackIntoTheSameNodes) {
  const char* const texts[] = {
      "x * 2 + 1",
      "3 - x",
      "x * y * z",
      "x / y / z",
      "x / (y + 1)",
      "x ^ 2",
      "(x + 1) ^ y",
      "(2 * x) % 5",
      "x % y",
      "a < b <= c",
      "(a < b) <= c",
      "a == b != c",
      "NOT a < b",
      "x OR y OR z",
      "a AND b AND c",
      "v[3] + v[i] + v[i + 1]",
      "t[1, 2] + t[2, j] + t[i, 2]",
      "SOURCE elev + elev",
      "L[2] + L[i]",
      "0.25 * x + 1000000",
      "Time + Run",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    std::string printed, first, again, reprinted;
    ASSERT_TRUE(read(text, &printed, &first)) << take_log();
    ASSERT_TRUE(read(printed, &reprinted, &again)) << printed << "\n" << take_log();
    EXPECT_EQ(again, first) << printed;
    EXPECT_EQ(reprinted, printed);
  }
}

}  // namespace
