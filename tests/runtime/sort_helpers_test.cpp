/*
 * Tests the heap sorts and the shuffles on small tables and seeded random data. The index array
 * starts as 0, 1, 2, ... and moves in step with the values, so afterwards index[i] tells where the
 * element at i came from. The shuffle tests reseed before each run to replay the same draws.
 */
#include "runtime/sort_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "runtime/random.h"

namespace {

TEST(HeapSort, Cases) {
  struct Case {
    int n, k;
    std::vector<double> values;
    std::vector<int> sorted_index;  // index[] afterwards, from 0, 1, 2, ...
  };
  // Sorting {3, 1, 2} gives {1, 2, 3}, taken from positions 1, 2, 0. A k of -1 or an n of 1 leaves
  // the array as it was.
  const std::vector<Case> cases = {
      {3, 0, {3, 1, 2}, {1, 2, 0}}, {3, -1, {3, 1, 2}, {0, 1, 2}},
      {1, 0, {3, 1, 2}, {0, 1, 2}}, {5, 1000, {5, 4, 3, 2, 1}, {4, 3, 2, 1, 0}},
      {3, 1, {1, 1, 1}, {1, 2, 0}},  // ties move: not stable
      {2, 0, {2, 1}, {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " k=" << c.k);
    std::vector<double> v = c.values, plain = c.values;
    std::vector<int> idx(v.size());
    std::iota(idx.begin(), idx.end(), 0);
    EXPECT_EQ(heap_sort_doubles_index(c.n, c.k, v.data(), idx.data()), 1);
    EXPECT_EQ(idx, c.sorted_index);
    for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i], c.values[idx[i]]);
    EXPECT_EQ(heap_sort_doubles(c.n, c.k, plain.data()), 1);
    EXPECT_EQ(plain, v);
  }
}

TEST(HeapSort, SortsRandomArraysKeepingPairs) {
  std::mt19937 gen(4);
  for (int n = 2; n < 70; ++n) {
    std::vector<double> v(n);
    // Only 20 distinct values, so arrays longer than 20 must hold duplicates.
    for (double& x : v) x = static_cast<double>(gen() % 20);
    std::vector<int> idx(n);
    std::iota(idx.begin(), idx.end(), 0);
    const std::vector<double> orig = v;
    heap_sort_doubles_index(n, 0, v.data(), idx.data());
    ASSERT_TRUE(std::is_sorted(v.begin(), v.end()));
    // Sorted, the indices must read 0 to n - 1, which shows that none was lost or doubled.
    std::vector<int> seen = idx;
    std::sort(seen.begin(), seen.end());
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(seen[i], i);
      ASSERT_EQ(v[i], orig[idx[i]]);
    }
  }
}

TEST(Shuffle, DrawsExactlyNDeviates) {
  for (int n : {0, 1, 2, 17}) {
    SCOPED_TRACE(n);
    random_set_seed(8);
    std::vector<double> draws;
    // One draw more than n: draws[n] is what the generator must give next if a shuffle used
    // exactly n, even for n = 1.
    for (int i = 0; i <= n; ++i) draws.push_back(random_uniform());
    std::vector<int> ints(n);
    std::iota(ints.begin(), ints.end(), 0);
    std::vector<double> values(ints.begin(), ints.end());
    std::vector<int> index = ints;

    random_set_seed(8);
    shuffle_ints(n, ints.data());
    EXPECT_EQ(random_uniform(), draws[n]);
    random_set_seed(8);
    shuffle_pairs(n, values.data(), index.data());
    EXPECT_EQ(random_uniform(), draws[n]);

    // The same draws give the same permutation in both forms, pairs kept together.
    EXPECT_EQ(index, ints);
    for (int i = 0; i < n; ++i) EXPECT_EQ(values[i], index[i]);
    std::vector<int> sorted = ints;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < n; ++i) EXPECT_EQ(sorted[i], i);
  }
}

TEST(Shuffle, FirstDrawChoosesTheLastPosition) {
  // With two elements the first draw picks trunc(u * 2): a swap exactly when u < 0.5.
  for (int32_t seed = 1; seed < 40; ++seed) {
    random_set_seed(seed);
    const bool low = random_uniform() < 0.5;
    // Reseeding hands the shuffle the draw just read: 0.3 picks trunc(0.6) = 0 and swaps, 0.7
    // picks 1 and keeps the order.
    random_set_seed(seed);
    int v[2] = {10, 20};
    shuffle_ints(2, v);
    EXPECT_EQ(v[0] == 20, low) << seed;
  }
}

}  // namespace
