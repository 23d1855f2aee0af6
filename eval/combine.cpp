// COMBINE OVER REGION: evaluates operand expressions at every location of a region, as the
// region's walk reaches it, and folds their values with one of the n-ary combinations (sum,
// OR, product, AND, quotient, geometric mean, mean, minimum, maximum, relation chain).
//
// Once the result is settled no operand is evaluated any more, but the walk runs to its end:
// its conditions and a cost spread keep their side effects.

#include <cmath>
#include <cstdint>

#include "eval/evaluator.h"
#include "eval/handlers.h"
#include "eval/kind_math.h"
#include "eval/operands.h"
#include "eval/region_walk.h"

namespace {

enum class Fold { Sum, Or, Product, Divide, Min, Max, Relation, None };

const char* divide_message(int32_t region_kind) {
  switch (region_kind) {
    case FUNC_REGION_WHOLE_MAP:
    case FUNC_REGION_RECT: return "Error: attempt to divide by zero: combine over region\n";
    case FUNC_REGION_LOCATION_LIST:
      return "Error: attempt to divide by zero: combine over region3\n";
    default: return "Error: attempt to divide by zero: combine over region2\n";
  }
}

// Carries one running result across all locations of the walk. Operands start at 1 because sub 0
// is the region itself.
class CombineVisitor final : public EvalRegionVisitor {
 public:
  CombineVisitor(Func* node, Fold fold, int32_t operands)
      : EvalRegionVisitor(EvalRegionUse::Combine), node(node), fold(fold), operands(operands) {}

  void visit(EvalContext& cx, int32_t) override {
    switch (fold) {
      case Fold::Sum:
        for (int32_t i = 1; i < operands; ++i) {
          accumulator = accumulator + fn_sub(cx, node, i);
          ++count;
        }
        break;
      case Fold::Or:
        // Stops once the total reaches 1.0 but doesn't clamp it: 0.6 and 0.7 leave 1.3. Only
        // evaluated operands are counted, so the mean of these is 0.65 whatever follows.
        for (int32_t i = 1; i < operands && accumulator < 1.0; ++i) {
          accumulator = accumulator + fn_sub(cx, node, i);
          ++count;
        }
        break;
      case Fold::Product:
        // A zero settles the product. The count then falls short, but the geometric mean is still
        // 0, as a positive power of 0.
        for (int32_t i = 1; i < operands && accumulator != 0.0; ++i) {
          accumulator = fn_sub(cx, node, i) * accumulator;
          ++count;
        }
        break;
      case Fold::Divide:
        for (int32_t i = 1; i < operands && accumulator != 0.0; ++i) {
          const double term = fn_sub(cx, node, i);
          // The first operand of the whole region, not of each location, is the numerator: 24, 3,
          // 2 gives 24 / 3 / 2 = 4.
          if (first) {
            accumulator = term;
            first = false;
          } else if (term == 0.0) {
            // Zero is also the stop value of the loop, so after a zero divisor no operand is
            // evaluated at this or any later location.
            accumulator = 0.0;
            fn_log_once(FN_ONCE_COMBINE, divide_message(node->subs[0].kind));
          } else {
            accumulator = accumulator / term;
          }
        }
        break;
      case Fold::Min:
      case Fold::Max:
        for (int32_t i = 1; i < operands; ++i) {
          const double term = fn_sub(cx, node, i);
          // The first value seeds the result, since the starting 0.0 would otherwise win over
          // positive minima or negative maxima.
          if (first) {
            accumulator = term;
            first = false;
          } else {
            accumulator =
                fold == Fold::Min ? fn_min_of(accumulator, term) : fn_max_of(accumulator, term);
          }
        }
        break;
      case Fold::Relation: {
        // The chain restarts at each location: operand 1 only sets p, and the relation stored for
        // operand k compares operands k - 1 and k. One failure clears holds for the rest of the
        // walk.
        double p = 0.0;
        for (int32_t k = 1; k < operands && holds; ++k) {
          const double t = fn_sub(cx, node, k);
          if (k > 1 && !fn_relation_of(fn_relation_code(node, k), p, t)) holds = false;
          p = t;
        }
        break;
      }
      case Fold::None: break;
    }
  }

  Func* node;
  const Fold fold;
  const int32_t operands;
  double accumulator = 0.0;
  // Operands evaluated, not locations visited: two operands at three locations count 6. Only the
  // sum, OR and product folds keep it.
  int32_t count = 0;
  bool holds = true;
  bool first = true;
};

}  // namespace

double fn_combine_over_region(EvalContext& cx, Func* node) {
  const int32_t n = fn_sub_total(node);
  const bool or_form = node->form == 1;
  Fold fold = Fold::None;
  switch (node->first_var) {
    case FUNC_SUM:
    case FUNC_MEAN: fold = or_form ? Fold::Or : Fold::Sum; break;
    case FUNC_PRODUCT:
    case FUNC_GEOMETRIC_MEAN: fold = Fold::Product; break;
    case FUNC_DIVIDE: fold = Fold::Divide; break;
    case FUNC_MIN: fold = Fold::Min; break;
    case FUNC_MAX: fold = Fold::Max; break;
    case FUNC_RELATION: fold = Fold::Relation; break;
    default: break;
  }
  CombineVisitor visitor(node, fold, n);
  // Needed for the product's first factor, and for division because its loop runs only while the
  // accumulator is nonzero. A walk that visits nothing therefore leaves 1.0 for both.
  if (fold == Fold::Product || fold == Fold::Divide) visitor.accumulator = 1.0;
  if (n >= 1 && func_kind_is_region(node->subs[0].kind)) {
    // A failed walk discards whatever was folded so far.
    if (!fn_region_walk(cx, &node->subs[0], visitor)) return 0.0;
  }
  switch (node->first_var) {
    case FUNC_GEOMETRIC_MEAN:
      return visitor.count == 0 ? 0.0 : std::pow(visitor.accumulator, 1.0 / visitor.count);
    case FUNC_MEAN: return visitor.count == 0 ? 0.0 : visitor.accumulator / visitor.count;
    // With no location visited, holds is still true and the result is 1.0.
    case FUNC_RELATION: return visitor.holds ? 1.0 : 0.0;
    default: return visitor.accumulator;
  }
}
