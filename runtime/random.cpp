#include "runtime/random.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>

namespace {

constexpr int32_t kMultiplier = 16807;
constexpr int32_t kModulus = 2147483647;
constexpr int32_t kQuotient = 127773;
constexpr int32_t kRemainder = 2836;
constexpr int kTableSize = 32;
constexpr int32_t kTableDivisor = 1 + (kModulus - 1) / kTableSize;
constexpr double kScale = 1.0 / kModulus;
constexpr double kLargest = 1.0 - 1.2e-7;

int32_t g_state = 0;
int32_t g_table[kTableSize] = {};
int32_t g_last = 0;
double g_cached_normal = 0.0;
int32_t g_cached = 0;

// One step of the congruential generator without overflow in 32 bits (Schrage).
inline void step() {
  const int32_t k = g_state / kQuotient;
  g_state = kMultiplier * (g_state - k * kQuotient) - kRemainder * k;
  if (g_state < 0) g_state += kModulus;
}

void reinitialise() {
  // Negated in 64 bits and kept inside 1 .. modulus - 1, so that the most negative word and
  // the modulus itself do not overflow or lock the generator at 0.
  int64_t s = -static_cast<int64_t>(g_state);
  if (s < 1) s = 1;
  s %= kModulus;
  if (s == 0) s = 1;
  g_state = static_cast<int32_t>(s);
  for (int j = kTableSize + 7; j >= 0; --j) {
    step();
    if (j < kTableSize) g_table[j] = g_state;
  }
  g_last = g_table[0];
}

}  // namespace

void random_set_seed(int32_t value) { g_state = value <= 0 ? value : -value; }

int32_t random_clock_seed(uint64_t nanoseconds, uint64_t pid) {
  // splitmix64 finaliser over the clock with the process id in the high word: processes
  // started in the same nanosecond still differ, and neighbouring pids or instants spread
  // over the whole range.
  uint64_t z = nanoseconds ^ (pid * 0x9E3779B97F4A7C15ull) ^ (pid << 40);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<int32_t>(1 + z % static_cast<uint64_t>(kModulus - 1));
}

int32_t random_seed_from_time() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  const int32_t seed = random_clock_seed(static_cast<uint64_t>(ns), static_cast<uint64_t>(getpid()));
  random_set_seed(seed);
  return seed;
}

int32_t random_get_seed() { return g_state; }

double random_uniform() {
  if (g_state <= 0 || g_last == 0) reinitialise();
  step();
  const int j = g_last / kTableDivisor;
  g_last = g_table[j];
  g_table[j] = g_state;
  const double u = g_last * kScale;
  return u > kLargest ? kLargest : u;
}

void random_uniform_fill(double* out, int n) {
  for (int k = 0; k < n; ++k) out[k] = random_uniform();
}

double random_exponential() {
  double u;
  do {
    u = random_uniform();
  } while (u == 0.0);
  return -std::log(u);
}

double random_gaussian() {
  if (g_cached) {
    g_cached = 0;
    return g_cached_normal;
  }
  double x, y, r;
  do {
    x = 2.0 * random_uniform() - 1.0;
    y = 2.0 * random_uniform() - 1.0;
    r = x * x + y * y;
  } while (r >= 1.0 || r == 0.0);
  const double f = std::sqrt(-2.0 * std::log(r) / r);
  g_cached_normal = x * f;
  g_cached = 1;
  return y * f;
}
