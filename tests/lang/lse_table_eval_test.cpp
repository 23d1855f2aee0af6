// Parsed bit functions, aggregates, comparison chains, tables and location calls evaluate to
// what they mean: the layouts the parser builds are the ones the evaluator reads.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "eval/evaluator.h"
#include "runtime/frame.h"
#include "tests/lang/lse_construct_fixture.h"

namespace {

class ParsedForms : public LseConstructTest {
 protected:
  void SetUp() override { LseConstructTest::SetUp(); }
  // The body evaluated with x and y holding the values given.
  double evaluate(const std::string& body, double x, double y) {
    EXPECT_NE(body_shape(body)[0], '!') << body;
    if (!ce.registry) return NAN;
    // The grid the model gives the registry when it binds it.
    ce.registry->rows = ce.registry->cols = 10;
    ce.registry->cells = 100;
    double values[2] = {x, y};
    const char* names[2] = {"x", "y"};
    for (int i = 0; i < 2; ++i)
      ce.registry->entries[registry_find(ce.registry, names[i])].data = &values[i];
    VariableFrame* frame = registry_make_frame(ce.registry);
    const double v = fn_evaluate(ce.registry, &ce.main, frame);
    registry_free_frame(ce.registry, frame);
    for (const char* name : names)
      ce.registry->entries[registry_find(ce.registry, name)].data = nullptr;
    return v;
  }
};

TEST_F(ParsedForms, EvaluateToTheirMeaning) {
  struct Case {
    const char* body;
    double x, y, value;
  };
  const Case cases[] = {
      // The same bits through the variable form, the sub-expression form and a bit variable.
      {"= SETAT(x, 3, 1)\n", 1, 0, 9},
      {"= SETAT(x + y, 3, 1)\n", 1, 0, 9},
      {"= SETAT(x, y, 1)\n", 1, 3, 9},
      {"= SETAT(x * 2, y, 1)\n", 0.5, 3, 9},
      {"= SETAT(x, 0-2, 2)\n", 5, 0, 2},
      {"= SETAT(x + y, 0;2, 0)\n", 7, 0, 2},
      {"= SETAT(x, 0-3, 1, 1)\n", 0, 0, 15},
      {"= SETAT(x, 0-3, 1, y)\n", 0, 1, 15},
      {"= SETAT(x, y, 1, 1)\n", 0, 4, 16},
      {"= SETAT(x * 2, 4, 1, y)\n", 0, 1, 16},
      {"= SETRANGE(x, 1, 2, 1)\n", 0, 0, 6},
      {"= SETRANGE(x, y, 2, 1)\n", 0, 1, 6},
      {"= SETRANGE(x + y, 1, 2, 0)\n", 7, 0, 1},
      {"= SELECTAT(x, 1;3)\n", 8, 0, 1},
      {"= SELECTAT(x + y, 2)\n", 3, 0, 0},
      {"= SELECTAT(x, y)\n", 4, 2, 1},
      {"= SELECTAT(x, 31)\n", 2147483648.0, 0, 1},
      {"= SHIFT LEFT(x, 2) + SHIFT RIGHT(x * 2, y)\n", 3, 1, 15},
      {"= BITWISE XOR(x, 6) + BITWISE AND(x + y, 6)\n", 5, 0, 7},
      {"= MAX POSITION(x) + MIN POSITION(x + y)\n", 12, 0, 5},
      // Aggregates and chains.
      {"= SUM\n x\n y\nEND\n", 2, 3, 5},
      {"= PRODUCT\n x\n y\n 2\nEND\n", 2, 3, 12},
      {"= MEAN\n x\n y\nEND\n", 2, 4, 3},
      {"= MAX\n x\n y\n 1\nEND\n", 2, 4, 4},
      {"= ORDERED\n 1\n x\n y\nEND\n", 2, 2, 1},
      {"= STRICT ORDERED\n 1\n x\n y\nEND\n", 2, 2, 0},
      {"= ==\n x\n y\nEND\n", 2, 2, 1},
      {"= >\n y\n x\n 0\nEND\n", 1, 2, 1},
      // Tables.
      {"= CLASSIFY(x) [3, 5; 7]\n", 1, 0, 5},
      {"= CLASSIFY(x)\n CLASS 0: 1\n CLASS 2: y * 2\nEND\n", 2, 4, 8},
      {"= LOOKUP TABLE(x)\n CLASS 3: 10\n CLASS 7: y\nEND\n", 7, 4, 4},
      {"= LOOKUP TABLE(x)\n CLASS 3: 10\n CLASS 7: 20\nEND\n", 3, 0, 10},
      {"= INTERPOLATE(x) [10, 20]\n", 0.5, 0, 15},
      // DISTANCE read from variables equals its fold on 10 columns.
      {"= DISTANCE(x, y)\n", 0, 23, std::sqrt(13.0)},
      {"= DISTANCE(x + 1, y)\n", -1, 23, std::sqrt(13.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_DOUBLE_EQ(evaluate(c.body, c.x, c.y), c.value);
  }
}

}  // namespace
