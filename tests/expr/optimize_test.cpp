// Rewrites and constant folds of the optimiser, shown as the shape of the tree they leave.
#include "expr/optimize.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "expr/assign_list.h"
#include "printer_test_util.h"
#include "runtime/error_report.h"

namespace {

using printer_test::C;
using printer_test::K;
using printer_test::Op;
using printer_test::Tree;

// A VARIABLE of code 20 (x) or 21 (y), element 0.
Func X(double mult = 1.0) { return K(FUNC_VARIABLE, {}, {}, {.v1 = 20, .mult = mult}); }
Func Y(double mult = 1.0) { return K(FUNC_VARIABLE, {}, {}, {.v1 = 21, .mult = mult}); }

// Fifteen significant digits print 2.0 as "2" and hide noise in the last bits, so 1.0 / 3 gives
// 0.333333333333333. Expected texts that hold an epsilon are built with this same function, so
// both sides round alike.
std::string num(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.15g", v);
  return b;
}

// Compact text of a tree: kind, form, coefficients, variables, multiplier, sub-expressions.
std::string shape(const Func& f) {
  // A field at its neutral value is left out, so its absence from an expected text is a check too:
  // no f means form 0, no v or w means variable 0 and no * means a multiplier of 1. Strides and
  // attached lists are not shown at all.
  std::string s = func_kind_name(f.kind);
  if (f.form) s += " f" + std::to_string(f.form);
  if (f.coef_count > 0) {
    s += " (";
    for (int i = 0; i < f.coef_count; ++i) s += (i ? "," : "") + num(f.coefs[i]);
    s += ")";
  }
  if (f.first_var) s += " v" + std::to_string(f.first_var);
  if (f.second_var) s += " w" + std::to_string(f.second_var);
  if (f.multiplier != 1.0) s += " *" + num(f.multiplier);
  if (f.sub_count > 0) {
    s += " [";
    for (int i = 0; i < f.sub_count; ++i) s += (i ? "; " : "") + shape(f.subs[i]);
    s += "]";
  }
  return s;
}

// Builds a comparison chain. Operator i stands between operands i and i + 1, so there is one
// operator fewer than operands. The codes are 1 for =, 2 for !=, 3 for <, 4 for <=, 5 for > and 6
// for >=, which makes rel({3, 4}, {C(1), X(), C(4)}) the chain 1 < x <= 4.
Func rel(std::initializer_list<double> ops, std::initializer_list<Func> subs) {
  return K(FUNC_RELATION, ops, subs);
}

struct Case {
  const char* what;
  Func tree;
  std::string expected;
};

TEST(Optimize, RewritesAndFolds) {
  // Strictness is put into the threshold itself: x > 5 steps up from 0 to 1 at 5 + e, while x >= 5
  // steps up at 5. In the other direction x <= 5 falls from 1 to 0 at 5 + e, and 5 > x falls at 5.
  const double e = FUNC_STEP_EPSILON;
  // A constant term goes into the coefficients of the node beside it. The normal (10, 2) times 3
  // plus 5 has mean 3 * 10 + 5 = 35 and deviation 3 * 2 = 6, and the outer 0.5 stays as the
  // multiplier. The step (0, 1, 5) times 2 plus 3 gives the values 3 and 5 with the threshold
  // still 5; it loses its form, as the values are no longer 0 and 1. A STEP2 is 0 outside its
  // range, so adding to it needs a STEP3, which holds both values.
  std::vector<Case> cases = {
      {"constant folded to ONE", C(2, 0.5), "ONE"},
      {"constant zero", C(0, 7), "ZERO"},
      {"constant multiplier folded", C(3, 2), "CONSTANT (6)"},
      {"linear without intercept", K(FUNC_LINEAR, {2, 0}, {}, {.v1 = 20}), "VARIABLE v20 *2"},
      {"linear with intercept stays", K(FUNC_LINEAR, {2, 1}, {}, {.v1 = 20}), "LINEAR (2,1) v20"},
      {"sum of variable and constant", K(FUNC_SUM, {}, {X(2), C(3)}), "LINEAR (2,3) v20"},
      {"sum of constant and variable", K(FUNC_SUM, {}, {C(3), X()}, {.mult = 4}),
       "LINEAR (1,3) v20 *4"},
      {"sum of plain variables", K(FUNC_SUM, {}, {X(), Y()}), "BIVARIATE ADD v20 w21"},
      {"sum OR of plain variables", K(FUNC_SUM, {}, {X(), Y()}, {.form = 1}),
       "BIVARIATE ADD f1 v20 w21"},
      {"sum of a scaled variable stays", K(FUNC_SUM, {}, {X(), Y(2)}),
       "SUM [VARIABLE v20; VARIABLE v21 *2]"},
      {"sum of variables of other strides stays",
       K(FUNC_SUM, {},
         {X(),
          [] {
            // The stride does not show in the expected text. What this case proves is that the SUM
            // did not become a BIVARIATE ADD, as it does for two variables of equal stride.
            Func y = Y();
            y.stride = 3;
            return y;
          }()}),
       "SUM [VARIABLE v20; VARIABLE v21]"},
      {"normal absorbs a term", K(FUNC_SUM, {}, {K(FUNC_NORMAL, {10, 2}), C(5)}), "NORMAL (15,2)"},
      {"scaled normal absorbs a term",
       K(FUNC_SUM, {}, {K(FUNC_NORMAL, {10, 2}, {}, {.mult = 3}), C(5)}, {.mult = 0.5}),
       "NORMAL (35,6) *0.5"},
      {"log normal stays", K(FUNC_SUM, {}, {K(FUNC_LOG_NORMAL, {1, 2}), C(5)}),
       "SUM [LOG NORMAL (1,2); CONSTANT (5)]"},
      {"negexp stays", K(FUNC_SUM, {}, {K(FUNC_NEGEXP, {2}), C(5)}),
       "SUM [NEGEXP (2); CONSTANT (5)]"},
      {"skewed normal", K(FUNC_SUM, {}, {K(FUNC_SKEWED_NORMAL, {1, 2, 3}, {}, {.mult = 2}), C(5)}),
       "SKEWED NORMAL (7,4,6)"},
      {"uniform", K(FUNC_SUM, {}, {C(5), K(FUNC_UNIFORM, {1, 2})}), "UNIFORM (6,7)"},
      {"linear absorbs", K(FUNC_SUM, {}, {K(FUNC_LINEAR, {2, 1}, {}, {.v1 = 20, .mult = 3}), C(4)}),
       "LINEAR (6,7) v20"},
      {"power absorbs",
       K(FUNC_SUM, {}, {K(FUNC_POWER, {2, 1, 3}, {}, {.v1 = 20, .mult = 2}), C(4)}),
       "POWER (2,6,6) v20"},
      {"power of sub-expressions stays", K(FUNC_SUM, {}, {K(FUNC_POWER, {}, {X(), Y()}), C(4)}),
       "SUM [POWER [VARIABLE v20; VARIABLE v21]; CONSTANT (4)]"},
      {"step absorbs and loses its form",
       K(FUNC_SUM, {}, {K(FUNC_STEP, {0, 1, 5}, {}, {.form = 2, .v1 = 20, .mult = 2}), C(3)}),
       "STEP (3,5,5) v20"},
      {"step2 becomes step3",
       K(FUNC_SUM, {}, {K(FUNC_STEP2, {2, 1, 4}, {}, {.form = 2, .v1 = 20, .mult = 3}), C(1)}),
       "STEP3 (1,7,1,4) v20"},
      {"step2 of a sub-expression moves it",
       K(FUNC_SUM, {}, {C(1), K(FUNC_STEP2, {2, 1, 4}, {X(2)})}),
       "STEP3 (1,3,1,4) [VARIABLE v20 *2]"},
      {"sum OR with a constant stays", K(FUNC_SUM, {}, {X(), C(3)}, {.form = 1}),
       "SUM f1 [VARIABLE v20; CONSTANT (3)]"},
      {"sum of constants stays", K(FUNC_SUM, {}, {C(2), C(3)}), "SUM [CONSTANT (2); CONSTANT (3)]"},
      {"product with a constant",
       K(FUNC_PRODUCT, {}, {C(4), K(FUNC_NORMAL, {1, 1}, {}, {.mult = 2})}, {.mult = 0.5}),
       "NORMAL (1,1) *4"},
      {"product of constants", K(FUNC_PRODUCT, {}, {C(2), C(3)}), "CONSTANT (3) *2"},
      {"product of plain variables", K(FUNC_PRODUCT, {}, {X(), Y()}), "BIVARIATE MULT v20 w21"},
      {"AND of plain variables", K(FUNC_PRODUCT, {}, {X(), Y()}, {.form = 1}),
       "BIVARIATE MULT f1 v20 w21"},
      {"divide of constants", K(FUNC_DIVIDE, {}, {C(6), C(3)}), "CONSTANT (6) *0.333333333333333"},
      {"divide by a constant", K(FUNC_DIVIDE, {}, {X(2), C(4)}, {.mult = 3}), "VARIABLE v20 *1.5"},
      {"divide of plain variables", K(FUNC_DIVIDE, {}, {X(), Y()}), "BIVARIATE DIVIDE v20 w21"},
      {"divide of other operands", K(FUNC_DIVIDE, {}, {X(2), Y()}),
       "BIVARIATE DIVIDE [VARIABLE v20 *2; VARIABLE v21]"},
      {"min of plain variables", K(FUNC_MIN, {}, {X(), Y()}), "BIVARIATE MIN v20 w21"},
      {"max of other operands", K(FUNC_MAX, {}, {X(), K(FUNC_NORMAL, {1, 1})}),
       "BIVARIATE MAX [VARIABLE v20; NORMAL (1,1)]"},
      {"min of three stays", K(FUNC_MIN, {}, {X(), Y(), X()}),
       "MIN [VARIABLE v20; VARIABLE v21; VARIABLE v20]"},
      {"x > 5", rel({5}, {X(), C(5)}), ("STEP f1 (0,1," + num(5 + e) + ") v20")},
      {"5 > x", rel({5}, {C(5), X()}), "STEP f3 (1,0,5) v20"},
      {"x >= 5", rel({6}, {X(), C(5)}), "STEP f2 (0,1,5) v20"},
      {"x <= 5", rel({4}, {X(), C(5)}), ("STEP f4 (1,0," + num(5 + e) + ") v20")},
      {"x = 5", rel({1}, {X(), C(5)}), "STEP2 f1 (1,5,5) v20"},
      {"x != 5", rel({2}, {X(), C(5)}), "STEP3 f1 (1,0,5,5) v20"},
      {"scaled x > 5 keeps the operand", rel({5}, {X(2), C(5)}),
       ("STEP f1 (0,1," + num(5 + e) + ") [VARIABLE v20 *2]")},
      {"3 = 3", rel({1}, {C(3), C(3)}), "CONSTANT (1)"},
      {"3 > 4", rel({5}, {C(3), C(4)}), "CONSTANT (0)"},
      {"unknown operator stays", rel({7}, {X(), C(5)}),
       "RELATION (7) [VARIABLE v20; CONSTANT (5)]"},
      {"1 < x <= 4", rel({3, 4}, {C(1), X(), C(4)}), ("STEP2 f5 (1," + num(1 + e) + ",4) v20")},
      {"4 > x > 1", rel({5, 5}, {C(4), X(), C(1)}),
       ("STEP2 f3 (1," + num(1 + e) + "," + num(4 - e) + ") v20")},
      {"1 <= x < 4", rel({4, 3}, {C(1), X(), C(4)}), ("STEP2 f4 (1,1," + num(4 - e) + ") v20")},
      {"4 >= x >= 1", rel({6, 6}, {C(4), X(), C(1)}), "STEP2 f2 (1,1,4) v20"},
      {"3 > x < 7", rel({5, 3}, {C(3), X(), C(7)}), "STEP f3 (1,0,3) v20"},
      {"7 >= x < 3", rel({6, 3}, {C(7), X(), C(3)}), "STEP f3 (1,0,3) v20"},
      {"3 >= x < 3", rel({6, 3}, {C(3), X(), C(3)}), "STEP f3 (1,0,3) v20"},
      {"2 < x > 6", rel({3, 5}, {C(2), X(), C(6)}), ("STEP f1 (0,1," + num(6 + e) + ") v20")},
      {"6 < x >= 2", rel({3, 6}, {C(6), X(), C(2)}), ("STEP f1 (0,1," + num(6 + e) + ") v20")},
      {"1 < 2 < 3", rel({3, 3}, {C(1), C(2), C(3)}), "CONSTANT (1)"},
      {"chain with EQ stays", rel({1, 3}, {C(2), X(), C(4)}),
       "RELATION (1,3) [CONSTANT (2); VARIABLE v20; CONSTANT (4)]"},
      {"chain with a variable end stays", rel({3, 3}, {X(), Y(), C(4)}),
       "RELATION (3,3) [VARIABLE v20; VARIABLE v21; CONSTANT (4)]"},
      {"rewrites run bottom-up", K(FUNC_SUM, {}, {K(FUNC_PRODUCT, {}, {C(2), X()}), C(1)}),
       "LINEAR (2,1) v20"},
  };
  for (Case& c : cases) {
    Tree t(c.tree);
    // The result is 1 for the trees that stay as they are too, so it tells that the call succeeded
    // and not that something changed.
    EXPECT_EQ(func_optimize(&t.f), 1) << c.what;
    EXPECT_EQ(shape(t.f), c.expected) << c.what;
  }
}

TEST(Optimize, AgainFoldsWhatTheFirstPassLeft) {
  // The first call moves one factor into the multiplier and leaves CONSTANT (3) *2. Only the
  // second call meets a constant with a multiplier and folds it to 6.
  Tree t(K(FUNC_PRODUCT, {}, {C(2), C(3)}));
  ASSERT_EQ(func_optimize(&t.f), 1);
  ASSERT_EQ(func_optimize(&t.f), 1);
  EXPECT_EQ(shape(t.f), "CONSTANT (6)");
}

// A constant zero divisor is reported and folded to a multiplier of 0, and the call still returns
// 1. The message depends on the dividend: a variable and a constant give different texts.
TEST(Optimize, DivisionByConstantZero) {
  std::vector<std::string> reports;
  set_message_box_sink([&](const char* text, int) {
    reports.emplace_back(text);
    return 1;
  });
  struct {
    Func tree;
    const char* shape;
    const char* message;
  } cases[] = {
      {K(FUNC_DIVIDE, {}, {X(), C(0)}), "VARIABLE v20 *0", "Error: cannot divide by zero"},
      {K(FUNC_DIVIDE, {}, {C(6), C(0)}), "CONSTANT (6) *0",
       "Error: attempt to divide by zero while optimizing expression"},
  };
  for (auto& c : cases) {
    Tree t(c.tree);
    // Each case must see its own report alone, since the whole vector is compared below.
    reports.clear();
    EXPECT_EQ(func_optimize(&t.f), 1);
    EXPECT_EQ(shape(t.f), c.shape);
    EXPECT_EQ(reports, std::vector<std::string>{c.message});
  }
  // The sink holds a reference to the local vector, so it must be removed before the test returns.
  // The loop uses EXPECT because a failing ASSERT would return early and skip this line.
  set_message_box_sink(nullptr);
}

TEST(Optimize, BlockListsAndCaseLists) {
  // OVER REGION's body, a SWITCH case list and the else list of DECISION IF are optimised.
  Tree over(K(FUNC_OVER_REGION, {}, {K(FUNC_REGION_WHOLE_MAP)}));
  // 2 * 0.5 is 1, so the expression must end as ONE if the walk reaches the list.
  over.f.list = printer_test::make_list({{20, 0, 0, C(2, 0.5)}});
  // The case operand has work in two places, its own SUM and the list hung on it, and replacing
  // the SUM by a LINEAR must not lose that list.
  Tree sw(K(FUNC_SWITCH, {1}, {X(), K(FUNC_SUM, {}, {C(1), X()})}));
  sw.f.subs[1].list = printer_test::make_list({{20, 0, 0, C(0, 3)}});
  Tree dif(K(FUNC_DECISION_IF, {}, {X(), Y()}));
  // The list on the node itself belongs to the first branch and the one on subs[1] to the else
  // branch. 1 * 3 and 3 * 3 give different results, so a mix-up would show.
  dif.f.list = printer_test::make_list({{20, 0, 0, C(1, 3)}});
  dif.f.subs[1].list = printer_test::make_list({{20, 0, 0, C(3, 3)}});
  for (Func* f : {&over.f, &sw.f, &dif.f}) ASSERT_EQ(func_optimize(f), 1);
  EXPECT_EQ(shape(over.f.list->expressions[0]), "ONE");
  EXPECT_EQ(shape(sw.f.subs[1]), "LINEAR (1,1) v20");
  ASSERT_NE(sw.f.subs[1].list, nullptr);  // the case keeps its list through the rewrite
  EXPECT_EQ(shape(sw.f.subs[1].list->expressions[0]), "ZERO");
  EXPECT_EQ(shape(dif.f.list->expressions[0]), "CONSTANT (3)");
  EXPECT_EQ(shape(dif.f.subs[1].list->expressions[0]), "CONSTANT (9)");
}

TEST(Optimize, SharedArraysAreLeftInPlace) {
  // Two OUTPUT RECORD fields sharing one operand array: the array's contents are optimised
  // once and neither field is rewritten into something that frees it.
  Tree t(K(FUNC_OUTPUT_RECORD, {0, 1}, {K(FUNC_SUM, {}, {X(), C(3)}), K(FUNC_SUM)}));
  // Field 1 starts without operands and takes over the array of field 0, so from here on both
  // fields point to the same two nodes.
  ASSERT_EQ(func_share_previous(&t.f, 1), 1);
  t.f.subs[0].subs[1].multiplier = 2;
  ASSERT_EQ(func_optimize(&t.f), 1);
  // With an array of its own this SUM would become LINEAR (1,6) v20, as in the table of the first
  // test. Here only the shared constant is folded, 2 * 3 = 6.
  EXPECT_EQ(shape(t.f.subs[0]), "SUM [VARIABLE v20; CONSTANT (6)]");
  EXPECT_EQ(t.f.subs[1].subs, t.f.subs[0].subs);
}

}  // namespace
