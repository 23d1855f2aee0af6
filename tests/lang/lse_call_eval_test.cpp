// The variable and sub-expression forms of a call evaluate to what the call folds to when its
// operands are written as numbers.
#include <gtest/gtest.h>

#include <string>

#include "eval/evaluator.h"
#include "runtime/frame.h"
#include "tests/lang/lse_construct_fixture.h"

namespace {

class CallForms : public LseConstructTest {
 protected:
  void SetUp() override { LseConstructTest::SetUp(); }
  // The main expression evaluated with x and y holding the values given.
  double evaluate(const std::string& text, double x, double y) {
    EXPECT_NE(main_shape(text)[0], '!') << text;
    double values[2] = {x, y};
    const char* names[2] = {"x", "y"};
    for (int i = 0; i < 2; ++i) {
      const int e = registry_find(ce.registry, names[i]);
      ce.registry->entries[e].data = &values[i];
    }
    VariableFrame* frame = registry_make_frame(ce.registry);
    const double v = fn_evaluate(ce.registry, &ce.main, frame);
    registry_free_frame(ce.registry, frame);
    for (const char* name : names)
      ce.registry->entries[registry_find(ce.registry, name)].data = nullptr;
    return v;
  }
  static std::string with(std::string text, const std::string& x, const std::string& y) {
    for (size_t at; (at = text.find("<x>")) != std::string::npos;) text.replace(at, 3, x);
    for (size_t at; (at = text.find("<y>")) != std::string::npos;) text.replace(at, 3, y);
    return text;
  }
};

// Not here by design: ROUND, FLOOR and CEIL with digits and the two-operand arctangent, whose
// evaluated forms differ from their folds.
TEST_F(CallForms, EvaluatedFormsMatchTheFolds) {
  struct Case {
    const char* text;  // <x> and <y> stand for the operands
    double x, y;
  };
  const Case cases[] = {
      {"ABS(<x>)", -2.5, 0},
      {"|<x> * 2|", -2.5, 0},
      {"ROW(<x>)", 57, 0},
      {"ROW(<x> * 2)", 28.5, 0},
      {"COL(2 * <x>)", 28.5, 0},
      {"COL(<x> + <y>)", 50, 7},
      {"EXP(2 * <x>)", 0.7, 0},
      {"EXP ^ (<x> + <y>)", 0.7, 0.2},
      {"LOG(3 * <x>)", 0.7, 0},
      {"LOG(<x> + <y>)", 0.7, 2},
      {"POWER(<x>, 3)", 1.5, 0},
      {"POWER(2, <x>)", 1.5, 0},
      {"MODULO(<x> * 2, 4)", 4.5, 0},
      {"MODULO(<x>, <y>)", 17, 5},
      {"FLOOR(<x>)", -2.5, 0},
      {"ROUND(<x> * 2)", 1.3, 0},
      {"CEIL(<x>)", 2.1, 0},
      {"SIN(2 * <x> + 30)", 15, 0},
      {"COS(<x> * <y>)", 20, 3},
      {"TAN(<x>)", 30, 0},
      {"ARCSIN(<x>)", 0.5, 0},
      {"ARCCOS(2 * <x> + 0.1)", 0.2, 0},
      {"ATAN(<x>)", 1, 0},
      {"MAX(<x>, <y>)", 2, 5},
      {"MIN(<x>, <y>)", 2, 5},
      {"LOCATION(<x>, 3)", 4, 0},
      {"LOCATION(2, <y>)", 0, 6},
      {"LOCATION(<x> * <y>, <y>)", 2, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    const std::string folded = main_shape(
        with(k.text, "(0 + " + std::to_string(k.x) + ")", "(0 + " + std::to_string(k.y) + ")"));
    ASSERT_EQ(ce.main.kind, FUNC_CONSTANT) << folded;
    const double expected = ce.main.coefs[0];
    EXPECT_NEAR(evaluate(with(k.text, "x", "y"), k.x, k.y), expected, 1e-9);
  }
}

// Probability functions are not folded: their layouts by operand class evaluate alike (y is 0).
TEST_F(CallForms, ProbabilityLayoutsEvaluateAlike) {
  const char* const groups[][4] = {
      {"NORMAL PDF(x, 0, 2)", "NORMAL PDF(x, y, 2)", "NORMAL PDF(x + y, 0, 2)",
       "SKEWED NORMAL PDF(x, y, 2, 2)"},
      {"NORMAL CDF(x, 0, 1)", "NORMAL CDF(x, y, 1)", "NORMAL CDF(x + y, 0, 1)",
       "NORMAL CDF(x + y, y, 1)"},
      {"LOG NORMAL PDF(x, 0, 1)", "LOG NORMAL PDF(x, y, 1)", "LOG NORMAL PDF(x + y, 0, 1)",
       "LOG NORMAL PDF(x + y, y, 1)"},
      {"SKEWED NORMAL CDF(x, 0, 1, 3)", "SKEWED NORMAL CDF(x, y, 1, 3)",
       "SKEWED NORMAL CDF(x + y, 0, 1, 3)", "SKEWED NORMAL CDF(x + y, y, 1, 3)"},
      {"UNIFORM TEMPORAL PDF(x, 0, 5)", "UNIFORM TEMPORAL PDF(x, y, 5)",
       "UNIFORM TEMPORAL PDF(x + y, 0, 5)", "UNIFORM TEMPORAL PDF(x + y, y, 5)"},
  };
  for (const auto& group : groups) {
    const double first = evaluate(group[0], 0.7, 0);
    EXPECT_NE(first, 0.0) << group[0];
    for (int i = 1; i < 4; ++i) EXPECT_NEAR(evaluate(group[i], 0.7, 0), first, 1e-12) << group[i];
  }
}

}  // namespace
