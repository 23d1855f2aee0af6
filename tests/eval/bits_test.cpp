/*
 * Checks the kinds that treat a number as a 32-bit pattern: setting, clearing and toggling bits,
 * shifts, logic and bit positions. The table test builds a node for each row from coefficients,
 * sub-expressions and the variable "G", and compares the result exactly. Two further tests cover
 * the random variant, replaying recorded draws from the same seed to show how many are taken and
 * in which order.
 */
#include <cstdint>
#include <limits>
#include <vector>

#include "eval/evaluator.h"
#include "kind_fixture.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kAll = 4294967295.0;  // 2^32 - 1

// A sub-expression: a CONSTANT, the ONE kind, or a computed value (a VARIABLE read of "V").
enum SubKind { kConstant, kOne, kComputed };
struct Sub {
  // Not used for kOne, whose node carries no value of its own.
  double value;
  // A row that gives just a number, as {{3}}, gets a computed value. The distinction matters for
  // masks: a computed 3 means bit 3, the mask 8, while a constant 3 is the mask 3 itself.
  SubKind kind = kComputed;
};

class BitsTest : public KindTest {
 protected:
  // The node's value operand is "G" = x unless a sub-expression gives it.
  double run(FuncKind kind, std::vector<double> coefs, std::vector<Sub> subs, double x) {
    Tree node;
    EXPECT_EQ(func_create(node.get(), kind, static_cast<int>(coefs.size()),
                          static_cast<int>(subs.size())),
              1);
    // The kind decides how many coefficients the node has, so the copy stops at whichever count is
    // smaller.
    for (size_t i = 0; i < coefs.size() && static_cast<int32_t>(i) < node->coef_count; ++i)
      node->coefs[i] = coefs[i];
    for (size_t i = 0; i < subs.size(); ++i) {
      Func* s = &node->subs[i];
      if (subs[i].kind == kConstant) {
        constant(s, subs[i].value);
      } else if (subs[i].kind == kOne) {
        build(s, FUNC_ONE);
      } else {
        // Element i keeps the computed operands of one node apart.
        variable(s, kV, static_cast<int32_t>(i));
        v[i] = subs[i].value;
      }
    }
    // Set even when a sub-expression supplies the value, which then wins: MIN POSITION of a
    // sub-expression 0 gives -1 although x is 5.
    refer(node.get(), kG);
    g[0] = x;
    return eval(node.get());
  }
};

// The operation coefficient is 0 to clear, 1 to set and 2 to toggle, so SETAT {6, 2} turns 7 into
// 7 ^ 6 = 1. SETRANGE {1, 2, 4} sets bits 2 to 4, 4 + 8 + 16 = 28. A negative lowest bit leaves
// the value as it is, but a negative highest bit reaches up to bit 31: from 30 that is 2^30 + 2^31
// = 3221225472. Shift counts wrap at 32, so 3 shifted left by 33 is 6.
TEST_F(BitsTest, PatternsMasksAndPositions) {
  const Sub c3{3, kConstant};
  struct Case {
    const char* what;
    FuncKind kind;
    std::vector<double> coefs;
    std::vector<Sub> subs;
    double x, expected;
  } cases[] = {
      {"SETAT sets", FUNC_SETAT, {2, 1}, {}, 5, 7},
      {"SETAT clears", FUNC_SETAT, {2, 0}, {}, 7, 5},
      {"SETAT toggles", FUNC_SETAT, {6, 2}, {}, 7, 1},
      {"SETAT of -1 is unsigned", FUNC_SETAT, {1, 0}, {}, -1, 4294967294.0},
      {"SETAT mask sub-expression is a bit number", FUNC_SETAT, {0, 1}, {{3}}, 0, 8},
      {"SETAT mask sub-expression beyond 31", FUNC_SETAT, {0, 1}, {{40}}, 0, 40},
      {"SETAT negative mask sub-expression", FUNC_SETAT, {0, 1}, {{-2}}, 0, 4294967294.0},
      {"SETAT constant mask", FUNC_SETAT, {0, 1}, {c3}, 0, 3},
      {"SETAT ONE is the mask 1", FUNC_SETAT, {0, 1}, {{1, kOne}}, 0, 1},
      {"SETAT value from a sub-expression", FUNC_SETAT, {0, 1}, {{2, kConstant}, {5}}, 0, 7},
      {"SETRANGE", FUNC_SETRANGE, {1, 2, 4}, {}, 0, 28},
      {"SETRANGE reversed", FUNC_SETRANGE, {1, 4, 2}, {}, 0, 0},
      {"SETRANGE to beyond 31", FUNC_SETRANGE, {1, 0, 40}, {}, 0, kAll},
      {"SETRANGE from 32", FUNC_SETRANGE, {1, 32, 40}, {}, 5, 5},
      {"SETRANGE negative lowest bit", FUNC_SETRANGE, {1, -1, 3}, {}, 5, 5},
      {"SETRANGE negative highest bit", FUNC_SETRANGE, {1, 30, -1}, {}, 0, 3221225472.0},
      {"SETRANGE clears", FUNC_SETRANGE, {0, 0, 3}, {}, 255, 240},
      {"SETRANGE toggles", FUNC_SETRANGE, {2, 0, 1}, {}, 1, 2},
      {"SETRANGE bounds from sub-expressions", FUNC_SETRANGE, {1}, {{2}, {4}}, 0, 28},
      {"SETRANGE value from a sub-expression", FUNC_SETRANGE, {1}, {{2}, {4}, {1}}, 0, 29},
      {"SELECTAT shares a bit", FUNC_SELECTAT, {4}, {}, 12, 1},
      {"SELECTAT shares none", FUNC_SELECTAT, {3}, {}, 12, 0},
      {"SELECTAT bit number", FUNC_SELECTAT, {0}, {{2}}, 12, 1},
      {"SHIFT LEFT into the top bit", FUNC_SHIFT_LEFT, {31}, {}, 1, 2147483648.0},
      {"SHIFT LEFT by 33", FUNC_SHIFT_LEFT, {33}, {}, 3, 6},
      {"SHIFT RIGHT", FUNC_SHIFT_RIGHT, {28}, {}, kAll, 15},
      {"SHIFT RIGHT is logical", FUNC_SHIFT_RIGHT, {31}, {}, -1, 1},
      {"SHIFT by 32 is by 0", FUNC_SHIFT_RIGHT, {32}, {}, 9, 9},
      {"SHIFT of sub-expressions", FUNC_SHIFT_LEFT, {}, {{2}, {1}}, 0, 4},
      {"AND", FUNC_BITWISE_AND, {10}, {}, 12, 8},
      {"OR", FUNC_BITWISE_OR, {10}, {}, 12, 14},
      {"XOR", FUNC_BITWISE_XOR, {10}, {}, 12, 6},
      {"XOR of sub-expressions", FUNC_BITWISE_XOR, {}, {{10}, {12}}, 0, 6},
      {"OR of the top bit", FUNC_BITWISE_OR, {2147483648.0}, {}, 1, 2147483649.0},
      {"NOT 0", FUNC_BITWISE_NOT, {}, {}, 0, kAll},
      {"NOT all", FUNC_BITWISE_NOT, {}, {{kAll}}, 0, 0},
      {"NOT of 2^32 keeps the low bits", FUNC_BITWISE_NOT, {}, {}, 4294967296.0, kAll},
      {"NOT of NaN", FUNC_BITWISE_NOT, {}, {}, kNaN, kAll},
      {"NOT of 2^63", FUNC_BITWISE_NOT, {}, {}, 9223372036854775808.0, kAll},
      {"MAX POSITION 0", FUNC_MAX_POSITION, {}, {}, 0, -1},
      {"MAX POSITION 1", FUNC_MAX_POSITION, {}, {}, 1, 0},
      {"MAX POSITION 12", FUNC_MAX_POSITION, {}, {{12}}, 0, 3},
      {"MAX POSITION all", FUNC_MAX_POSITION, {}, {}, kAll, 31},
      {"MIN POSITION 12", FUNC_MIN_POSITION, {}, {}, 12, 2},
      {"MIN POSITION top bit", FUNC_MIN_POSITION, {}, {}, 2147483648.0, 31},
      {"MIN POSITION 0", FUNC_MIN_POSITION, {}, {{0}}, 5, -1},
  };
  // Exact comparison is sound because a double holds each 32-bit integer exactly.
  for (const Case& c : cases) EXPECT_EQ(run(c.kind, c.coefs, c.subs, c.x), c.expected) << c.what;
}

// One draw per set bit of the mask, in rising bit order.
TEST_F(BitsTest, SetAtRandomDrawsOncePerMaskBit) {
  reseed(3);
  std::vector<double> u(20);
  for (double& x : u) x = random_uniform();

  // The mask 15 has four bits, so four draws are used even where the probability is 0 and nothing
  // changes; the next draw is then u[4].
  struct Case {
    const char* what;
    double p;
    double x;
    // Passed as the second coefficient, between the mask and the probability.
    double type;
    double expected;
  } fixed[] = {
      {"certain", 1, 0, 1, 15},
      {"never", 0, 5, 1, 5},
  };
  for (const Case& c : fixed) {
    reseed(3);
    EXPECT_EQ(run(FUNC_SETAT_RANDOM, {15, c.type, c.p}, {}, c.x), c.expected) << c.what;
    EXPECT_EQ(random_uniform(), u[4]) << c.what;
  }

  // Toggling with probability 0.5 over the mask 0b1011: bits 0, 1 and 3 take draws 0, 1, 2.
  reseed(3);
  // Rebuilt from the recorded draws: a bit changes when its draw is at most the probability.
  // Starting from 0, toggling a bit sets it.
  uint32_t expected = 0;
  const int bits[] = {0, 1, 3};
  for (int k = 0; k < 3; ++k)
    if (u[k] <= 0.5) expected |= uint32_t{1} << bits[k];
  EXPECT_EQ(run(FUNC_SETAT_RANDOM, {11, 2, 0.5}, {}, 0), expected);
  // Bit 2 is not in the mask and takes no draw, so three are used and not four.
  EXPECT_EQ(random_uniform(), u[3]);
}

TEST_F(BitsTest, SetAtRandomEvaluatesTheProbabilityBeforeEachDraw) {
  reseed(9);
  std::vector<double> u(12);
  for (double& x : u) x = random_uniform();
  // The probability is itself a draw: bit i changes when u[2i + 1] <= u[2i].
  Tree node;
  build(node.get(), FUNC_SETAT_RANDOM, {}, 1);
  // With one sub-expression only the probability is replaced; the mask and the operation still
  // come from the coefficients.
  node->coefs[0] = 15;
  node->coefs[1] = 1;
  uniform(&node->subs[0], 0, 1);
  refer(node.get(), kG);
  g[0] = 0;
  uint32_t expected = 0;
  for (int i = 0; i < 4; ++i)
    if (u[2 * i + 1] <= u[2 * i]) expected |= uint32_t{1} << i;
  reseed(9);
  EXPECT_EQ(eval(node.get()), expected);
  // Four mask bits at two draws each, one for the probability and one for the decision, use u[0]
  // to u[7].
  EXPECT_EQ(random_uniform(), u[8]);

  // Three sub-expressions: probability, a constant mask 12, the value.
  Tree three;
  build(three.get(), FUNC_SETAT_RANDOM, {}, 3);
  three->coefs[1] = 1;
  constant(&three->subs[0], 1);
  // A constant is taken as the mask itself, bits 2 and 3, so with probability 1 the value 1
  // becomes 1 + 12 = 13.
  constant(&three->subs[1], 12);
  constant(&three->subs[2], 1);
  reseed(9);
  EXPECT_EQ(eval(three.get()), 13);
  // The constant probability draws nothing, which leaves one draw for each of the two mask bits.
  EXPECT_EQ(random_uniform(), u[2]);
}

}  // namespace
