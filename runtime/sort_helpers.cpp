/*
 * Sorts double arrays in place with a heapsort and shuffles arrays by exchanging backwards from
 * the end. A template flag compiles the index moves in or out, and a callable lets one shuffle
 * loop swap one array or two.
 */
#include "runtime/sort_helpers.h"

#include <utility>

#include "runtime/random.h"

namespace {

// Heapsort that carries an optional parallel index array.
template <bool kWithIndex>
void heap_sort(int n, double* values, int* index) {
  // While l > 0 the loop builds a max-heap; after that it moves the maximum to values[r] and
  // shrinks the heap. Needs n >= 2: with n = 1, r would step to -1 and miss the exit test.
  int l = n / 2;
  int r = n - 1;
  for (;;) {
    double t;
    int ti = 0;
    if (l > 0) {
      --l;
      t = values[l];
      if constexpr (kWithIndex) ti = index[l];
    } else {
      t = values[r];
      values[r] = values[0];
      if constexpr (kWithIndex) {
        ti = index[r];
        index[r] = index[0];
      }
      if (--r == 0) {
        values[0] = t;
        if constexpr (kWithIndex) index[0] = ti;
        return;
      }
    }
    int i = l;
    int j = 2 * i + 1;
    while (j <= r) {
      if (j < r && values[j] < values[j + 1]) ++j;
      if (!(t < values[j])) break;
      values[i] = values[j];
      if constexpr (kWithIndex) index[i] = index[j];
      i = j;
      j = 2 * j + 1;
    }
    values[i] = t;
    if constexpr (kWithIndex) index[i] = ti;
  }
}

// Draws n deviates; swap(p, m) exchanges positions p and m.
template <typename Swap>
void shuffle(int n, Swap swap) {
  int m = n;
  for (int step = 0; step < n; ++step) {
    // With m = 3, a deviate of 0.5 gives p = 1, exchanged with position 2. The last round, m = 1,
    // moves nothing but still draws.
    const int p = static_cast<int>(random_uniform() * m);
    --m;
    if (p < m) swap(p, m);
  }
}

}  // namespace

int heap_sort_doubles(int n, int k, double* values) {
  if (k < 0 || n < 2) return 1;
  heap_sort<false>(n, values, nullptr);
  return 1;
}

int heap_sort_doubles_index(int n, int k, double* values, int* index) {
  if (k < 0 || n < 2) return 1;
  heap_sort<true>(n, values, index);
  return 1;
}

int shuffle_ints(int n, int* values) {
  shuffle(n, [values](int p, int m) { std::swap(values[p], values[m]); });
  return 1;
}

int shuffle_pairs(int n, double* values, int* index) {
  shuffle(n, [values, index](int p, int m) {
    std::swap(values[p], values[m]);
    std::swap(index[p], index[m]);
  });
  return 1;
}
