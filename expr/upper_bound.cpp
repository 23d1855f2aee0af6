// Upper bounds of expressions, by kind. One unknown bound among the operands of a kind that
// combines several makes the result unknown.

#include "expr/upper_bound.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.1415926535898;
// Stands in for a logarithm argument that is zero or negative, so that the result stays finite, at
// about -15.94.
constexpr double kLogFloor = 1.2e-7;

// Counts are taken by magnitude: -3 stands for three items.
inline int32_t count_of(int32_t n) { return n < 0 ? -n : n; }

// Turns a layer code into its registry entry, or null when the code is no layer. With
// firstLayerCode 100 and layerStart 5, code 102 is entry 7, provided there are at least three
// layers.
const RegistryEntry* layer_entry(const Registry* reg, int32_t code) {
  if (code < reg->firstLayerCode || code - reg->firstLayerCode >= reg->numLayers) return nullptr;
  return &reg->entries[reg->layerStart + (code - reg->firstLayerCode)];
}

bool layer_bound(const Registry* reg, int32_t code, double* b) {
  const RegistryEntry* e = layer_entry(reg, code);
  if (!e) return false;
  *b = e->upperBound;
  return true;
}

// An absent coefficient makes the bound unknown rather than counting as 0. Only the upper end is
// checked, so i must not be negative.
bool coef(const Func* node, int32_t i, double* v) {
  if (!node->coefs || i >= node->coef_count) return false;
  *v = node->coefs[i];
  return true;
}

bool has_subs(const Func* node) { return node->subs && node->sub_count != 0; }

// Declared ahead because it and sub_bound call each other; the recursion goes as deep as the
// expression is nested.
bool bound_of(const Func* node, const Registry* reg, double* b);

bool sub_bound(const Func* node, int32_t i, const Registry* reg, double* b) {
  if (!node->subs || i >= count_of(node->sub_count)) return false;
  return bound_of(&node->subs[i], reg, b);
}

// The operand: sub-expression 0 when there are sub-expressions, else the first variable read
// as a layer. *from_sub tells which.
bool operand_bound(const Func* node, const Registry* reg, double* b, bool* from_sub) {
  *from_sub = has_subs(node);
  return *from_sub ? sub_bound(node, 0, reg, b) : layer_bound(reg, node->first_var, b);
}

// The two operands of the two-operand kinds: sub-expressions 0 and 1, or the two variables.
bool pair_bounds(const Func* node, const Registry* reg, double* a, double* b) {
  // A node with a single sub-expression still takes both operands from the variables.
  if (count_of(node->sub_count) >= 2 && node->subs)
    return sub_bound(node, 0, reg, a) && sub_bound(node, 1, reg, b);
  return layer_bound(reg, node->first_var, a) && layer_bound(reg, node->second_var, b);
}

// Folds every sub-expression bound with op from init; false when any is unknown.
template <typename Op>
bool fold_subs(const Func* node, const Registry* reg, double init, Op op, double* out) {
  // With no sub-expressions the result is init itself, so an empty sum is 0 and an empty product
  // 1.
  double acc = init;
  for (int32_t i = 0; i < count_of(node->sub_count); ++i) {
    double b = 0.0;
    if (!sub_bound(node, i, reg, &b)) return false;
    // A NaN init makes the first bound the starting value. Passing NaN on to std::max or std::min
    // would keep it as the result, since comparisons with NaN are false.
    acc = i == 0 && std::isnan(init) ? b : op(acc, b);
  }
  *out = acc;
  return true;
}

constexpr double kFirst = NAN;  // fold_subs: start from the first bound

bool trig_bound(const Func* node, const Registry* reg, double* out) {
  bool from_sub = false;
  double x = 0.0;
  if (!operand_bound(node, reg, &x, &from_sub)) return false;
  // A layer operand is first scaled, offset in coefficient 0 and factor in coefficient 1: a layer
  // bound of 40 with coefficients 10 and 2 gives 90 degrees. A sub-expression is used as it is.
  if (!from_sub) {
    double c0 = 0.0;
    double c1 = 0.0;
    if (!coef(node, 0, &c0) || !coef(node, 1, &c1)) return false;
    x = c0 + x * c1;
  }
  switch (node->kind) {
    case FUNC_SIN: *out = std::sin(x * kPi / 180.0); return true;
    case FUNC_COS: *out = std::cos(x * kPi / 180.0); return true;
    case FUNC_TAN:
      if (x == 90.0 || x == -90.0) x += 1.2e-7;
      *out = std::tan(x * kPi / 180.0);
      return true;
    default: break;
  }
  // Outside -1 to 1, asin and acos return NaN. An operand bound of 3 becomes 1 here, and ARCSIN
  // then yields 90 degrees.
  x = std::clamp(x, -1.0, 1.0);
  switch (node->kind) {
    case FUNC_ARCSIN: *out = std::asin(x) * 180.0 / kPi; return true;
    case FUNC_ARCCOS: *out = std::acos(x) * 180.0 / kPi; return true;
    default: *out = std::atan(x) * 180.0 / kPi; return true;
  }
}

bool abs_bound(const Func* node, const Registry* reg, double* out) {
  if (has_subs(node)) {
    double a = 0.0;
    if (!sub_bound(node, 0, reg, &a)) return false;
    *out = std::fabs(a);
    return true;
  }
  // The registry knows both ends of a layer's range, and the larger magnitude counts: -8 to 5
  // gives 8.
  const RegistryEntry* e = layer_entry(reg, node->first_var);
  if (!e) return false;
  *out = std::max(std::fabs(e->lowerBound), std::fabs(e->upperBound));
  return true;
}

bool exp_log_bound(const Func* node, const Registry* reg, double* out) {
  double c = 0.0;
  bool from_sub = false;
  if (!operand_bound(node, reg, &c, &from_sub)) return false;
  if (from_sub) {
    *out = node->kind == FUNC_EXP ? std::exp(c) : std::log(c > 0.0 ? c : kLogFloor);
    return true;
  }
  double c0 = 0.0;
  double c1 = 0.0;
  double c2 = 0.0;
  if (!coef(node, 0, &c0) || !coef(node, 1, &c1) || !coef(node, 2, &c2)) return false;
  // Coefficient 0 scales the layer value, 2 multiplies the result and 1 is added last. For EXP,
  // coefficients 0, 3 and 4 give 1 * 4 + 3 = 7 whatever the layer's finite bound.
  if (node->kind == FUNC_EXP) {
    *out = std::exp(c0 * c) * c2 + c1;
  } else {
    const double p = c0 * c;
    *out = p > 0.0 ? std::log(p) * c2 + c1 : std::log(kLogFloor);
  }
  return true;
}

bool power_bound(const Func* node, const Registry* reg, double* out) {
  double a = 0.0;
  double b = 0.0;
  // Sub-expression 1 is the exponent. In the layer form it is coefficient 0, with the same
  // multiplier and offset as above: a bound of 3 with coefficients 2, 1 and 5 gives 9 * 5 + 1 =
  // 46.
  if (has_subs(node)) {
    if (!sub_bound(node, 0, reg, &a) || !sub_bound(node, 1, reg, &b)) return false;
    *out = std::pow(a, b);
    return true;
  }
  double c = 0.0;
  double c0 = 0.0;
  double c1 = 0.0;
  double c2 = 0.0;
  if (!layer_bound(reg, node->first_var, &c) || !coef(node, 0, &c0) || !coef(node, 1, &c1) ||
      !coef(node, 2, &c2))
    return false;
  *out = std::pow(c, c0) * c2 + c1;
  return true;
}

// SUM, PRODUCT, GEOMETRIC MEAN and MEAN of the operands' bounds.
bool aggregate_bound(const Func* node, const Registry* reg, int32_t nsubs, double* out) {
  const auto plus = [](double x, double y) { return x + y; };
  const auto times = [](double x, double y) { return x * y; };
  double a = 0.0;
  switch (node->kind) {
    case FUNC_SUM:
      // Form 1 is bounded by 1 without looking at the operands, so the bound is known even where
      // theirs are not.
      if (node->form == 1) {
        *out = 1.0;
        return true;
      }
      return fold_subs(node, reg, 0.0, plus, out);
    case FUNC_PRODUCT:
      if (node->form == 1) {
        *out = 1.0;
        return true;
      }
      return fold_subs(node, reg, 1.0, times, out);
    case FUNC_GEOMETRIC_MEAN:
      // The count is tested first because it is a divisor, here and for the mean. Bounds 2 and 8
      // give a geometric mean of 4 and a mean of 5.
      if (nsubs == 0 || !fold_subs(node, reg, 1.0, times, &a)) return false;
      *out = std::pow(a, 1.0 / nsubs);
      return true;
    default:
      if (nsubs == 0 || !fold_subs(node, reg, 0.0, plus, &a)) return false;
      *out = a / nsubs;
      return true;
  }
}

bool bound_of(const Func* node, const Registry* reg, double* out) {
  double a = 0.0;
  double b = 0.0;
  double c = 0.0;
  bool from_sub = false;
  // Zero when the array is absent, whatever sub_count says.
  const int32_t nsubs = node->subs ? count_of(node->sub_count) : 0;
  switch (node->kind) {
    case FUNC_ZERO: *out = 0.0; return true;
    case FUNC_ONE: *out = 1.0; return true;
    case FUNC_CONSTANT: return coef(node, 0, out);
    case FUNC_UNIFORM: return !has_subs(node) && coef(node, 1, out);
    case FUNC_CLASSIFIED_DIST_SIMPLE: *out = count_of(node->coef_count) - 1.0; return true;
    case FUNC_CLASSIFIED_DIST:
      // Even forms count sub-expressions and odd ones coefficients; the bound is that count less
      // one, so four entries give 3.
      if (node->form < 0 || node->form > 7) return false;
      *out = (node->form % 2 == 0 ? count_of(node->sub_count) : count_of(node->coef_count)) - 1.0;
      return true;
    case FUNC_IF_THEN_ELSE:
      // The result may come from either branch, so both bounds must be known. The condition,
      // sub-expression 0, plays no part.
      if (!sub_bound(node, 1, reg, &a) || !sub_bound(node, 2, reg, &b)) return false;
      *out = std::max(a, b);
      return true;
    // A reference with an index variable has no known bound.
    case FUNC_VARIABLE: return node->second_var == 0 && layer_bound(reg, node->first_var, out);
    case FUNC_ROUND:
    case FUNC_CEILING:
      if (!operand_bound(node, reg, &a, &from_sub)) return false;
      *out = from_sub ? 2.0 * a : a;
      return true;
    case FUNC_FLOOR: return operand_bound(node, reg, out, &from_sub);
    case FUNC_ABS: return abs_bound(node, reg, out);
    case FUNC_LINEAR:
      // Here coefficient 0 is the factor and 1 the offset, the reverse of the trigonometric kinds:
      // 2 and 1 with an operand bound of 10 give 21.
      if (!operand_bound(node, reg, &c, &from_sub) || !coef(node, 0, &a) || !coef(node, 1, &b))
        return false;
      *out = a * c + b;
      return true;
    case FUNC_EXP:
    case FUNC_LOG: return exp_log_bound(node, reg, out);
    case FUNC_POWER: return power_bound(node, reg, out);
    case FUNC_STEP:
    case FUNC_STEP3:
      if (!coef(node, 0, &a) || !coef(node, 1, &b)) return false;
      *out = std::max(a, b);
      return true;
    case FUNC_STEP2:
      if (!coef(node, 0, &a)) return false;
      *out = a < 0.0 ? 0.0 : a;
      return true;
    case FUNC_MODULO:
      // The divisor is sub-expression 1 or coefficient 0. It is truncated before one is taken off,
      // so 10.7 gives 9.
      if (nsubs == 2) {
        if (!sub_bound(node, 1, reg, &a)) return false;
      } else if (!coef(node, 0, &a)) {
        return false;
      }
      *out = std::trunc(a) - 1.0;
      return true;
    case FUNC_CLAMP: return nsubs == 3 ? sub_bound(node, 0, reg, out) : coef(node, 1, out);
    case FUNC_SIN:
    case FUNC_COS:
    case FUNC_TAN:
    case FUNC_ARCSIN:
    case FUNC_ARCCOS:
    case FUNC_ARCTAN: return trig_bound(node, reg, out);
    case FUNC_ARCTAN2: {
      if (!pair_bounds(node, reg, &a, &b)) return false;
      // Turns an angle measured counterclockwise from the first operand's axis into one measured
      // clockwise from the second's, from 0 up to 360: 0 becomes 90, 90 becomes 0 and 180 becomes
      // 270.
      const double angle = std::atan2(b, a) * 180.0 / kPi;
      *out = angle > 90.0 ? 450.0 - angle : 90.0 - angle;
      return true;
    }
    case FUNC_CLASSIFY_VALUES:
    case FUNC_INTERPOLATE_VALUES:
    case FUNC_LOOKUP_VALUES:
      // Without this test an empty range would have its end dereferenced below.
      if (!node->coefs || node->coef_count <= 0) return false;
      *out = *std::max_element(node->coefs, node->coefs + node->coef_count);
      return true;
    case FUNC_CLASSIFY_FUNCTIONS:
    case FUNC_INTERPOLATE_FUNCTIONS:
    case FUNC_LOOKUP_FUNCTIONS:
    case FUNC_MAX:
      // The count test is needed because a fold from kFirst over nothing would report NaN as a
      // known bound.
      return nsubs > 0 &&
             fold_subs(
                 node, reg, kFirst, [](double x, double y) { return std::max(x, y); }, out);
    // A minimum cannot exceed its smallest operand, so the smallest upper bound holds: 3 and 7
    // give 3.
    case FUNC_MIN:
      return nsubs > 0 &&
             fold_subs(
                 node, reg, kFirst, [](double x, double y) { return std::min(x, y); }, out);
    case FUNC_UNIFORM_TEMPORAL_PDF:
      // The upper limit is coefficient 1 with fewer than two sub-expressions, sub-expression 1
      // with exactly two and sub-expression 2 with more.
      if (nsubs < 2) return coef(node, 1, out);
      return sub_bound(node, nsubs == 2 ? 1 : 2, reg, out);
    // The diagonal of the map in cells: 30 rows and 40 columns give 50. The products are formed in
    // double, so large maps do not overflow an integer.
    case FUNC_DISTANCE:
      *out = std::sqrt(static_cast<double>(reg->rows) * reg->rows +
                       static_cast<double>(reg->cols) * reg->cols);
      return true;
    case FUNC_DIRECTION: *out = 360.0; return true;
    case FUNC_BIVARIATE_ADD:
    case FUNC_BIVARIATE_MULT:
      if (node->form == 1) {
        *out = 1.0;
        return true;
      }
      // Unlike the minimum and maximum below, these two read their operands from layers alone.
      if (!layer_bound(reg, node->first_var, &a) || !layer_bound(reg, node->second_var, &b))
        return false;
      *out = node->kind == FUNC_BIVARIATE_ADD ? a + b : a * b;
      return true;
    case FUNC_BIVARIATE_MIN:
    case FUNC_BIVARIATE_MAX:
      if (!pair_bounds(node, reg, &a, &b)) return false;
      *out = node->kind == FUNC_BIVARIATE_MIN ? std::min(a, b) : std::max(a, b);
      return true;
    case FUNC_SUM:
    case FUNC_PRODUCT:
    case FUNC_GEOMETRIC_MEAN:
    case FUNC_MEAN: return aggregate_bound(node, reg, nsubs, out);
    case FUNC_RELATION: *out = 1.0; return true;
    default: return false;
  }
}

}  // namespace

int func_upper_bound(const Func* node, const Registry* registry, double* bound) {
  if (!node || !registry || !bound) return 0;
  // The result passes through a local, so the caller's *bound is left unchanged whenever 0 is
  // returned.
  double b = 0.0;
  if (!bound_of(node, registry, &b)) return 0;
  *bound = b;
  return 1;
}
