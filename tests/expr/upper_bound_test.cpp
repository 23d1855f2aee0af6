// Upper bounds of expressions from their constants and the layers' declared bounds.
#include "expr/upper_bound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "printer_test_util.h"

namespace {

using printer_test::C;
using printer_test::K;
using printer_test::Tree;

// Builds one expression tree per table row, passes it to func_upper_bound and checks both the
// returned flag and the number written through the pointer. The base fixture creates the registry
// first; this one then declares bounds for the layers F and L, so rows reading them have a known
// result, while globals such as a have none. Rows look up variable codes as they are built, so the
// table needs that registry in place.
class UpperBoundTest : public printer_test::RegistryFixture {
 protected:
  void SetUp() override {
    RegistryFixture::SetUp();
    ASSERT_EQ(registry_set_bounds(reg, registry_find(reg, "F"), 0, 10, 0), 1);
    ASSERT_EQ(registry_set_bounds(reg, registry_find(reg, "L"), -4, 0, 0), 1);
  }
  // Makes a node that reads its variables directly instead of through sub-expressions. Without a
  // second name the second code is 0; with one, a FUNC_VARIABLE node is indexed by it and loses
  // its bound.
  Func on(int kind, std::initializer_list<double> coefs, const char* first,
          const char* second = nullptr) const {
    return K(kind, coefs, {}, {.v1 = code(first), .v2 = second ? code(second) : 0});
  }
};

TEST_F(UpperBoundTest, ByKind) {
  const double unknown = NAN;
  struct Case {
    const char* what;
    Func tree;
    double bound;  // NAN: unknown
  };
  // F ends at 10, so linear expects 2 * 10 + 1 = 21 and power 1 + 3 * 10^2 = 301. L spans -4 to 0,
  // so its absolute value reaches 4.
  std::vector<Case> cases = {
      {"constant", C(7, 3), 7},
      {"layer", var("F"), 10},
      {"layer with an index variable", on(FUNC_VARIABLE, {}, "F", "i"), unknown},
      {"global", var("a"), unknown},
      {"sum depending on a global", K(FUNC_SUM, {}, {var("F"), var("a")}), unknown},
      {"sum", K(FUNC_SUM, {}, {var("F"), C(3)}), 13},
      {"sum as OR", K(FUNC_SUM, {}, {var("F"), var("a")}, {.form = 1}), 1},
      {"product", K(FUNC_PRODUCT, {}, {var("F"), C(2)}), 20},
      {"mean", K(FUNC_MEAN, {}, {C(2), C(4)}), 3},
      {"geometric mean", K(FUNC_GEOMETRIC_MEAN, {}, {C(2), C(8)}), 4},
      {"min", K(FUNC_MIN, {}, {C(2), var("F")}), 2},
      {"max with an unknown", K(FUNC_MAX, {}, {C(2), var("a")}), unknown},
      {"if then else", K(FUNC_IF_THEN_ELSE, {}, {var("a"), C(3), var("F")}), 10},
      {"log of a layer bounded by 0", on(FUNC_LOG, {1, 0, 1}, "L"), std::log(1.2e-7)},
      {"log of a sub-expression", K(FUNC_LOG, {}, {C(std::exp(2.0))}), 2},
      {"abs of a layer", on(FUNC_ABS, {}, "L"), 4},
      {"round of a sub-expression", K(FUNC_ROUND, {}, {var("F")}), 20},
      {"round of a layer", on(FUNC_ROUND, {}, "F"), 10},
      {"linear", on(FUNC_LINEAR, {2, 1}, "F"), 21},
      {"power of a layer", on(FUNC_POWER, {2, 1, 3}, "F"), 301},
      {"step", K(FUNC_STEP, {3, 5, 7}), 5},
      {"step2 negative", K(FUNC_STEP2, {-2, 0, 1}), 0},
      {"modulo", on(FUNC_MODULO, {7.5, 1}, "F"), 6},
      {"sine of a mapped layer", on(FUNC_SIN, {0, 3}, "F"), 0.5},
      {"arcsine clamped", K(FUNC_ARCSIN, {}, {C(4)}), 90},
      {"arctan2 east", K(FUNC_ARCTAN2, {}, {C(1), C(0)}), 90},
      {"arctan2 of a negative angle", K(FUNC_ARCTAN2, {}, {C(-1), C(-1)}), 225},
      {"classified distribution by classes", K(FUNC_CLASSIFIED_DIST, {1, 2, 3, 4}, {}, {.form = 1}),
       3},
      {"classified distribution of another form", K(FUNC_CLASSIFIED_DIST, {1}, {}, {.form = 8}),
       unknown},
      {"lookup values", K(FUNC_LOOKUP_VALUES, {1, 9, 2, 4}), 9},
      {"direction", K(FUNC_DIRECTION), 360},
      {"bivariate add", on(FUNC_BIVARIATE_ADD, {}, "F", "F"), 20},
      {"bivariate max of a global", on(FUNC_BIVARIATE_MAX, {}, "F", "a"), unknown},
      {"relation", K(FUNC_RELATION, {3}, {var("a"), var("b")}), 1},
      {"kind without a bound", K(FUNC_NEGEXP, {1}), unknown},
  };
  for (Case& c : cases) {
    Tree t(c.tree);
    // A value no row expects, so the last check can tell that an unknown bound leaves the output
    // untouched.
    double b = -12345;
    const int known = func_upper_bound(&t.f, reg, &b);
    EXPECT_EQ(known, std::isnan(c.bound) ? 0 : 1) << c.what;
    // EXPECT does not stop the test, so this also keeps a wrongly known bound from being compared
    // with NaN.
    if (known && !std::isnan(c.bound)) {
      EXPECT_NEAR(b, c.bound, 1e-9) << c.what;
    }
    if (!known) {
      EXPECT_EQ(b, -12345) << c.what;
    }
  }
}

}  // namespace
