// Random expression trees give the same values before and after optimisation.
//
// Trees are built from constants, variables, UNIFORM, the linear and step kinds and the
// aggregates and relations the optimiser rewrites; the generator is re-seeded before each
// evaluation. NORMAL is left out because the generator keeps the second normal deviate of a
// pair across re-seeding. Also left out: AND (PRODUCT form 1), whose
// rewrite into BIVARIATE MULT gives 1 for two non-zero operands; and random draws in a
// divisor, since the two-operand DIVIDE always evaluates its divisor and so may draw where a
// zero dividend skipped it. Variables and constants are integers, so that no compared value
// lies within the margin of a strict comparison.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <random>
#include <vector>

#include "eval/evaluator.h"
#include "eval_context.h"
#include "expr/optimize.h"
#include "expr/printer.h"
#include "runtime/random.h"

namespace {

class TreeMaker {
 public:
  TreeMaker(uint32_t seed, std::vector<int32_t> codes) : rng_(seed), codes_(std::move(codes)) {}

  void make(Func* node, int depth, bool random_ok) {
    func_init(node);
    const int leaf_kinds = random_ok ? 6 : 4;
    const int choice = depth <= 0 ? pick(leaf_kinds) : pick(leaf_kinds + 9);
    switch (choice) {
      case 0: make_constant(node, small(), multiplier()); break;
      case 1:
      case 2:
        make_variable(node, code());
        node->multiplier = multiplier();
        break;
      case 3: {
        make_variable(node, code());
        node->kind = FUNC_LINEAR;
        set_coefs(node, {double(small()), pick(2) ? 0.0 : double(small())});
        node->multiplier = multiplier();
        break;
      }
      case 4:
      case 5: create(node, FUNC_UNIFORM, 0, {double(small()), double(small() + 6)}); break;
      default: make_inner(node, depth, random_ok); break;
    }
  }

 private:
  void make_inner(Func* node, int depth, bool random_ok) {
    const int k = pick(9);
    switch (k) {
      case 0:
      case 1: {
        static constexpr FuncKind kSteps[] = {FUNC_STEP, FUNC_STEP2, FUNC_STEP3};
        const FuncKind kind = kSteps[pick(3)];
        const int ncoefs = kind == FUNC_STEP3 ? 4 : 3;
        std::vector<double> c;
        for (int i = 0; i < ncoefs; ++i) c.push_back(small());
        if (pick(2)) {
          create(node, kind, 1, c);
          make(&node->subs[0], depth - 1, random_ok);
        } else {
          create(node, kind, 0, c);
          node->first_var = code();
        }
        node->multiplier = multiplier();
        break;
      }
      case 2:
        create(node, FUNC_RELATION, 2, {double(1 + pick(6)), 0});
        operands(node, depth, random_ok);
        break;
      case 3: {
        // K0 op x op K2, with the operators in any direction.
        create(node, FUNC_RELATION, 3, {double(1 + pick(6)), double(1 + pick(6)), 0});
        make_constant(&node->subs[0], small());
        make(&node->subs[1], depth - 1, random_ok);
        make_constant(&node->subs[2], small());
        break;
      }
      case 4: {
        static constexpr FuncKind kTwo[] = {FUNC_SUM, FUNC_PRODUCT, FUNC_MIN, FUNC_MAX};
        create(node, kTwo[pick(4)], 2, {});
        if (node->kind == FUNC_SUM) node->form = static_cast<int16_t>(pick(4) == 0);
        operands(node, depth, random_ok);
        node->multiplier = multiplier();
        break;
      }
      case 5: {
        create(node, FUNC_DIVIDE, 2, {});
        make(&node->subs[0], depth - 1, random_ok);
        if (pick(2)) {
          static constexpr double kExact[] = {0.5, 1, 2, 4, 0};
          make_constant(&node->subs[1], kExact[pick(5)], pick(2) ? 1.0 : 2.0);
        } else {
          make(&node->subs[1], depth - 1, false);
        }
        break;
      }
      case 6:
        create(node, FUNC_SUM, 3, {});
        operands(node, depth, random_ok);
        break;
      case 7:
        create(node, FUNC_ABS, 1, {});
        make(&node->subs[0], depth - 1, random_ok);
        break;
      default:
        // A sum or product with a constant, the shape most rewrites look for.
        create(node, pick(2) ? FUNC_SUM : FUNC_PRODUCT, 2, {});
        {
          const int c = pick(2);
          make_constant(&node->subs[c], small(), multiplier());
          make(&node->subs[1 - c], depth - 1, random_ok);
        }
        break;
    }
  }

  void operands(Func* node, int depth, bool random_ok) {
    for (int32_t i = 0; i < node->sub_count; ++i) make(&node->subs[i], depth - 1, random_ok);
  }
  void create(Func* node, FuncKind kind, int subs, std::vector<double> coefs) {
    ASSERT_EQ(func_create(node, kind, subs, subs), 1);
    set_coefs(node, coefs);
  }
  static void set_coefs(Func* node, const std::vector<double>& coefs) {
    std::free(node->coefs);
    node->coefs = nullptr;
    node->coef_count = 0;
    if (coefs.empty()) return;
    node->coefs = static_cast<double*>(std::calloc(coefs.size(), sizeof(double)));
    for (size_t i = 0; i < coefs.size(); ++i) node->coefs[i] = coefs[i];
    node->coef_count = static_cast<int32_t>(coefs.size());
  }
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  int small() { return pick(9) - 3; }
  double multiplier() {
    static constexpr double kMultipliers[] = {1, 1, 1, 2, 0.5, -1};
    return kMultipliers[pick(6)];
  }
  int32_t code() { return codes_[pick(static_cast<int>(codes_.size()))]; }

  std::mt19937 rng_;
  std::vector<int32_t> codes_;
};

TEST(OptimizeProperty, RandomTreesKeepTheirValues) {
  EvalFixture cx(1, 4);
  cx.global("g0", {2});
  cx.global("g1", {-1});
  cx.layer("L", 5);
  cx.layer("M", 5);
  cx.build();
  const double cells[2][4] = {{0, 1, 3, 5}, {2, 0, -2, 4}};
  for (int j = 0; j < 2; ++j)
    for (int c = 0; c < 4; ++c) cx.set_cell(j, c, cells[j][c]);
  TreeMaker maker(20240611,
                  {cx.global_code(0), cx.global_code(1), cx.layer_code(0), cx.layer_code(1)});

  auto values = [&](Func* tree) {
    std::vector<double> out;
    for (int32_t loc = 0; loc < 4; ++loc) {
      cx.location = loc;
      random_set_seed(17);
      out.push_back(fn_evaluate(cx.registry, tree, cx.frame));
    }
    return out;
  };
  for (int n = 0; n < 3000; ++n) {
    Func tree;
    maker.make(&tree, 1 + n % 4, true);
    const std::vector<double> before = values(&tree);
    const std::string original = text_of(cx.registry, &tree);
    ASSERT_EQ(func_optimize(&tree), 1);
    const std::vector<double> after = values(&tree);
    for (size_t i = 0; i < before.size(); ++i)
      ASSERT_NEAR(after[i], before[i], 1e-9 * (1 + std::fabs(before[i])))
          << original << "\nbecame " << text_of(cx.registry, &tree) << "\nat location " << i;
    // A second pass only folds further.
    ASSERT_EQ(func_optimize(&tree), 1);
    const std::vector<double> again = values(&tree);
    for (size_t i = 0; i < before.size(); ++i)
      ASSERT_NEAR(again[i], before[i], 1e-9 * (1 + std::fabs(before[i]))) << original;
    func_free(&tree);
  }
  cx.take_reports();
}

}  // namespace
