// The library functions of the trigonometric, exponential and logarithmic kinds against the C
// library's over a million arguments each, through every instruction set the processor has:
// within 1 ulp, NaNs with the C library's bits, and the same bits for a value alone as in an
// array of any neighbours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "eval/vector_math.h"

namespace {

constexpr int kArguments = 1 << 20;

uint64_t bits_of(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}
double of_bits(uint64_t b) {
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

// The distance in ulps between two doubles that are not NaNs (-0 and +0 are 0 apart).
uint64_t ulps(double a, double b) {
  auto order = [](double v) {
    const int64_t i = static_cast<int64_t>(bits_of(v));
    return i < 0 ? std::numeric_limits<int64_t>::min() - i : i;
  };
  const int64_t d = order(a) - order(b);
  return d < 0 ? static_cast<uint64_t>(-d) : static_cast<uint64_t>(d);
}

// Edges first (zeros, denormals, the normal limit, huge values, the magnitudes around which
// sin, cos and tan reduce a vector another way, NaNs, infinities), then random bit patterns,
// then values of the range that models use, all shuffled together, so that every vector
// mixes them.
std::vector<double> arguments(double low, double high, uint32_t seed) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> x = {0.0,
                           -0.0,
                           std::numeric_limits<double>::denorm_min(),
                           -std::numeric_limits<double>::denorm_min(),
                           1e-310,
                           -3e-320,
                           std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::max(),
                           -std::numeric_limits<double>::max(),
                           1e300,
                           1e15,
                           1e14,
                           std::nextafter(1e14, 0.0),
                           -1e14,
                           1e9,
                           std::nextafter(1e9, 0.0),
                           15.0,
                           -15.0,
                           709.78,
                           -745.2,
                           1.0,
                           -1.0,
                           nan,
                           -nan,
                           of_bits(0x7ff4000000000001ull),  // signalling
                           inf,
                           -inf};
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> range(low, high);
  while (static_cast<int>(x.size()) < kArguments) {
    if (x.size() % 4 == 0) x.push_back(of_bits(rng()));
    else x.push_back(range(rng));
  }
  std::shuffle(x.begin() + 27, x.end(), rng);
  // Edges among ordinary values too.
  for (int i = 0; i < 27; ++i) x[1000 + 37 * i] = x[i];
  return x;
}

using Libm = double (*)(double);

struct Function {
  const char* name;
  VmFunction f;
  Libm libm;
  double low, high;  // the range of most arguments
};

// Compares the library function to the C library over x through every instruction set, value
// by value and as an array; returns nothing, failing at the first fault.
void check(const Function& fn, const std::vector<double>& x) {
  std::vector<double> want(x.size());
  for (size_t i = 0; i < x.size(); ++i) want[i] = fn.libm(x[i]);
  for (int l = VM_SSE2; l <= vm_best_level(); ++l) {
    const VmLevel was = vm_use_level(static_cast<VmLevel>(l));
    std::vector<double> one(x.size());
    uint64_t moved = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      one[i] = vm_one(fn.f, x[i]);
      if (std::isnan(want[i]) || std::isnan(one[i])) {
        ASSERT_EQ(bits_of(one[i]), bits_of(want[i])) << fn.name << "(" << x[i] << ")";
        continue;
      }
      ASSERT_LE(ulps(one[i], want[i]), 1u)
          << fn.name << "(" << x[i] << "): " << one[i] << " for " << want[i] << ", level " << l;
      moved += one[i] != want[i];
    }
    // Differing in the last bit now and then, not mostly.
    EXPECT_LT(moved, x.size() / 10) << fn.name;
    std::vector<double> block = x;
    // An odd length: the tail after the last whole vector too.
    vm_apply(fn.f, block.data(), static_cast<int64_t>(block.size()) - 3);
    vm_use_level(was);
    for (size_t i = 0; i + 3 < x.size(); ++i)
      ASSERT_EQ(bits_of(block[i]), bits_of(one[i]))
          << fn.name << "(" << x[i] << ") at level " << l << ", index " << i;
  }
}

TEST(VectorMath, WithinOneUlpOfTheCLibraryAndTheSameAloneAsInAVector) {
  const Function functions[] = {
      {"sin", VM_SIN, [](double v) { return std::sin(v); }, -20.0, 20.0},
      {"cos", VM_COS, [](double v) { return std::cos(v); }, -20.0, 20.0},
      {"tan", VM_TAN, [](double v) { return std::tan(v); }, -20.0, 20.0},
      {"asin", VM_ASIN, [](double v) { return std::asin(v); }, -1.0, 1.0},
      {"acos", VM_ACOS, [](double v) { return std::acos(v); }, -1.0, 1.0},
      {"atan", VM_ATAN, [](double v) { return std::atan(v); }, -50.0, 50.0},
      {"exp", VM_EXP, [](double v) { return std::exp(v); }, -750.0, 750.0},
      {"log", VM_LOG, [](double v) { return std::log(v); }, -1.0, 1e6},
  };
  uint32_t seed = 1;
  for (const Function& fn : functions) {
    SCOPED_TRACE(fn.name);
    check(fn, arguments(fn.low, fn.high, seed++));
    if (HasFatalFailure()) return;
  }
}

TEST(VectorMath, ArcTangentOfTwoWithinOneUlpAndTheSameAloneAsInAVector) {
  const std::vector<double> y = arguments(-10.0, 10.0, 11);
  std::vector<double> x = arguments(-10.0, 10.0, 12);
  // Both signs of zero against every kind of y.
  for (int i = 0; i < 64; ++i) x[2000 + 7 * i] = i % 2 ? 0.0 : -0.0;
  for (int l = VM_SSE2; l <= vm_best_level(); ++l) {
    const VmLevel was = vm_use_level(static_cast<VmLevel>(l));
    std::vector<double> one(y.size());
    for (size_t i = 0; i < y.size(); ++i) {
      const double want = std::atan2(y[i], x[i]);
      one[i] = vm_atan2_one(y[i], x[i]);
      if (std::isnan(want) || std::isnan(one[i])) {
        ASSERT_EQ(bits_of(one[i]), bits_of(want)) << "atan2(" << y[i] << ", " << x[i] << ")";
        continue;
      }
      ASSERT_LE(ulps(one[i], want), 1u) << "atan2(" << y[i] << ", " << x[i] << "), level " << l;
    }
    std::vector<double> block = y;
    vm_atan2(block.data(), x.data(), static_cast<int64_t>(block.size()) - 1);
    vm_use_level(was);
    for (size_t i = 0; i + 1 < y.size(); ++i)
      ASSERT_EQ(bits_of(block[i]), bits_of(one[i])) << "level " << l << ", index " << i;
  }
}

}  // namespace
