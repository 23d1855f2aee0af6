#include "runtime/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

namespace {

// A plain 64-bit model of the generator: the congruential step by modular multiplication,
// the warm-up and the shuffle table.
struct Model {
  int64_t x;
  int64_t table[32];
  int64_t last;
  int64_t next() { return x = x * 16807 % 2147483647; }
  explicit Model(int64_t seed) : x(seed) {
    for (int j = 39; j >= 0; --j) {
      next();
      if (j < 32) table[j] = x;
    }
    last = table[0];
  }
  double uniform() {
    next();
    int j = static_cast<int>(last / 67108864);
    last = table[j];
    table[j] = x;
    double u = static_cast<double>(last) / 2147483647.0;
    return u > 0.99999988 ? 0.99999988 : u;
  }
};

TEST(Random, CoreStepKnownAnswer) {
  // The 10,000th value of the minimal-standard sequence from 1: the warm-up takes 40 steps
  // and each draw one more.
  random_set_seed(1);
  for (int i = 0; i < 10000 - 40; ++i) random_uniform();
  EXPECT_EQ(random_get_seed(), 1043618065);
}

TEST(Random, MatchesModelFromSeeds) {
  for (int32_t seed : {1, 5, 16807, 123456789, 2147483646}) {
    SCOPED_TRACE(seed);
    random_set_seed(seed);
    Model m(seed);
    for (int i = 0; i < 2000; ++i) ASSERT_DOUBLE_EQ(random_uniform(), m.uniform()) << i;
  }
}

// A fill draws what as many calls draw, from a fresh seed (the first draw sets the
// generator up) or midway, and leaves the generator where they leave it.
TEST(Random, FillDrawsWhatCallsDraw) {
  for (int32_t seed : {0, 7, -7, INT32_MIN}) {
    for (int before : {0, 3}) {
      for (int n : {0, 1, 37, 256}) {
        SCOPED_TRACE(testing::Message() << seed << " " << before << " " << n);
        random_set_seed(seed);
        for (int i = 0; i < before; ++i) random_uniform();
        std::vector<double> filled(static_cast<size_t>(n) + 1);
        random_uniform_fill(filled.data(), n);
        filled[static_cast<size_t>(n)] = random_uniform();
        random_set_seed(seed);
        for (int i = 0; i < before; ++i) random_uniform();
        std::vector<double> called;
        for (int i = 0; i <= n; ++i) called.push_back(random_uniform());
        EXPECT_EQ(filled, called);
      }
    }
  }
}

// The generator written the plain way, one Schrage step per draw, with the same state words,
// re-initialisation and normal cache.
struct Plain {
  int32_t state = 0, last = 0, table[32] = {};
  double cached_normal = 0;
  bool cached = false;
  void step() {
    const int32_t k = state / 127773;
    state = 16807 * (state - k * 127773) - 2836 * k;
    if (state < 0) state += 2147483647;
  }
  void seed(int32_t v) { state = v <= 0 ? v : -v; }
  double uniform() {
    if (state <= 0 || last == 0) {
      int64_t s = -int64_t{state};
      if (s < 1) s = 1;
      s %= 2147483647;
      if (s == 0) s = 1;
      state = static_cast<int32_t>(s);
      for (int j = 39; j >= 0; --j) {
        step();
        if (j < 32) table[j] = state;
      }
      last = table[0];
    }
    step();
    const int j = last / 67108864;
    last = table[j];
    table[j] = state;
    const double u = last * (1.0 / 2147483647);
    return u > 0.99999988 ? 0.99999988 : u;
  }
  double gaussian() {
    if (cached) {
      cached = false;
      return cached_normal;
    }
    double x, y, r;
    do {
      x = 2.0 * uniform() - 1.0;
      y = 2.0 * uniform() - 1.0;
      r = x * x + y * y;
    } while (r >= 1.0 || r == 0.0);
    const double f = std::sqrt(-2.0 * std::log(r) / r);
    cached_normal = x * f;
    cached = true;
    return y * f;
  }
};

// Over a million draws, single and by fills of every size from 0 to past two of the fill's
// blocks, mixed with normal deviates (whose cache survives re-seeding), re-seeding with the
// seed forms, and SEED's read of the state word and re-seeding from it: the generator gives
// the plain loop's values and state word at every step.
TEST(Random, MillionDrawsMatchPlainLoop) {
  // Empty the normal cache, so that both sides start without a pending value.
  int32_t s = random_get_seed();
  random_gaussian();
  if (random_get_seed() != s) random_gaussian();
  Plain plain;
  random_set_seed(12345);
  plain.seed(12345);
  uint64_t pick = 88172645463325252ull;  // xorshift64: the order of operations
  auto next = [&pick]() {
    pick ^= pick << 13;
    pick ^= pick >> 7;
    pick ^= pick << 17;
    return pick;
  };
  const int32_t seeds[] = {0, 1, -1, 7, -7, 16807, 2147483646, 2147483647, INT32_MIN, 9689735};
  std::vector<double> filled(700), expected(700);
  int64_t draws = 0;
  for (int op = 0; draws < 1000000; ++op) {
    SCOPED_TRACE(op);
    const uint64_t r = next();
    switch (r % 16) {
      case 0: {
        const int32_t v = seeds[(r >> 8) % 10];
        random_set_seed(v);
        plain.seed(v);
        break;
      }
      case 1: {  // SEED(x): reads the state word, then re-seeds; later from the word read
        ASSERT_EQ(random_get_seed(), plain.state);
        const int32_t word = random_get_seed();
        random_set_seed(word);
        plain.seed(word);
        break;
      }
      case 2:
      case 3:
        ASSERT_EQ(random_gaussian(), plain.gaussian());
        draws += 2;
        break;
      case 4:
      case 5:
        ASSERT_EQ(random_uniform(), plain.uniform());
        ++draws;
        break;
      default: {
        const int n = static_cast<int>((r >> 8) % 700);
        random_uniform_fill(filled.data(), n);
        for (int k = 0; k < n; ++k) expected[static_cast<size_t>(k)] = plain.uniform();
        for (int k = 0; k < n; ++k)
          ASSERT_EQ(filled[static_cast<size_t>(k)], expected[static_cast<size_t>(k)]) << k;
        draws += n;
        break;
      }
    }
    ASSERT_EQ(random_get_seed(), plain.state);
  }
  // A fill of a million at once.
  std::vector<double> big(1000000);
  random_set_seed(41);
  plain.seed(41);
  random_uniform_fill(big.data(), static_cast<int>(big.size()));
  for (size_t k = 0; k < big.size(); ++k) ASSERT_EQ(big[k], plain.uniform()) << k;
  EXPECT_EQ(random_get_seed(), plain.state);
  EXPECT_EQ(random_uniform(), plain.uniform());
}

TEST(Random, SeedForms) {
  // Pairs of seeds that give the same sequence.
  const std::vector<std::pair<int32_t, int32_t>> same = {
      {5, -5}, {0, 1}, {-1, 1}, {2147483647, 1}, {INT32_MIN, 1}};
  for (auto [a, b] : same) {
    SCOPED_TRACE(a);
    std::vector<double> sa, sb;
    random_set_seed(a);
    for (int i = 0; i < 50; ++i) sa.push_back(random_uniform());
    random_set_seed(b);
    for (int i = 0; i < 50; ++i) sb.push_back(random_uniform());
    EXPECT_EQ(sa, sb);
  }
  random_set_seed(7);
  EXPECT_EQ(random_get_seed(), -7);
  random_set_seed(-7);
  EXPECT_EQ(random_get_seed(), -7);
}

TEST(Random, UniformRange) {
  // This seed's first draw lies above the cap.
  random_set_seed(9689735);
  EXPECT_EQ(random_uniform(), 0.99999988);
  random_set_seed(3);
  for (int i = 0; i < 200000; ++i) {
    double u = random_uniform();
    ASSERT_GE(u, 1.0 / 2147483647);
    ASSERT_LE(u, 0.99999988);
  }
}

TEST(Random, ExponentialIsMinusLogOfUniform) {
  random_set_seed(11);
  double u = random_uniform();
  random_set_seed(11);
  EXPECT_DOUBLE_EQ(random_exponential(), -std::log(u));
}

TEST(Random, GaussianPairsAndSharedCache) {
  // Empty the cache whatever ran before: a call that draws leaves one value behind.
  int32_t s = random_get_seed();
  random_gaussian();
  if (random_get_seed() != s) random_gaussian();

  random_set_seed(21);
  double x, y, r;
  do {
    x = 2 * random_uniform() - 1;
    y = 2 * random_uniform() - 1;
    r = x * x + y * y;
  } while (r >= 1 || r == 0);
  const double f = std::sqrt(-2 * std::log(r) / r);
  const int32_t after_pair = random_get_seed();

  random_set_seed(21);
  EXPECT_DOUBLE_EQ(random_gaussian(), y * f);
  EXPECT_EQ(random_get_seed(), after_pair);
  // Reseeding keeps the cached second value, and returning it draws nothing.
  random_set_seed(99);
  EXPECT_DOUBLE_EQ(random_gaussian(), x * f);
  EXPECT_EQ(random_get_seed(), -99);
}

// The clock seed: distinct for processes started in the same nanosecond and for the same
// process a nanosecond apart, always a valid positive seed, and a seed that SEED or
// random_set_seed replays.
TEST(Random, ClockSeedMixesClockAndProcess) {
  std::set<int32_t> seen;
  const uint64_t t = 1797498000123456789ull;
  for (uint64_t pid = 1; pid <= 2000; ++pid) seen.insert(random_clock_seed(t, pid));
  for (uint64_t dt = 1; dt <= 2000; ++dt) seen.insert(random_clock_seed(t + dt, 1));
  EXPECT_EQ(seen.size(), 4000u);
  for (uint64_t x : {0ull, 1ull, ~0ull, 2147483646ull, 2147483647ull})
    for (uint64_t pid : {0ull, 1ull, 4194304ull}) {
      const int32_t seed = random_clock_seed(x, pid);
      EXPECT_GE(seed, 1);
      EXPECT_LE(seed, 2147483646);
    }

  const int32_t seed = random_seed_from_time();
  std::vector<double> first, again;
  for (int i = 0; i < 50; ++i) first.push_back(random_uniform());
  random_set_seed(seed);
  for (int i = 0; i < 50; ++i) again.push_back(random_uniform());
  EXPECT_EQ(first, again);
}

}  // namespace
