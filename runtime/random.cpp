#include "runtime/random.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>

#include "runtime/runtime_state.h"

namespace {

constexpr int32_t kMultiplier = 16807;
constexpr int32_t kModulus = 2147483647;
constexpr int kTableSize = 32;
constexpr int32_t kTableDivisor = 1 + (kModulus - 1) / kTableSize;
constexpr int kTableShift = 26;
static_assert(kTableDivisor == 1 << kTableShift);
constexpr double kScale = 1.0 / kModulus;
constexpr double kLargest = 1.0 - 1.2e-7;

// This file's group of the runtime record.
constexpr RuntimeState::Random& rng = runtime_state.random;
static_assert(sizeof(rng.table) / sizeof(rng.table[0]) == kTableSize);

// a x mod 2^31 - 1 for a, x in 1 .. 2^31 - 2, by a 64-bit product folded at bit 31: the fold
// lies in 1 .. 2 (2^31 - 1) and is never a multiple of the modulus (which is prime), so one
// subtraction ends it. With a the multiplier, the value of Schrage's 32-bit step.
inline uint32_t mul_mod(uint32_t a, uint32_t x) {
  const uint64_t p = uint64_t{a} * x;
  const uint32_t r = static_cast<uint32_t>(p & kModulus) + static_cast<uint32_t>(p >> 31);
  return r >= static_cast<uint32_t>(kModulus) ? r - static_cast<uint32_t>(kModulus) : r;
}

// One step of the congruential generator; the state is in 1 .. 2^31 - 2.
inline void step() {
  rng.state = static_cast<int32_t>(mul_mod(kMultiplier, static_cast<uint32_t>(rng.state)));
}

// The chains of states a fill advances at once, each kLanes steps apart.
constexpr int kLanes = 8;

constexpr uint32_t power_mod(uint32_t a, int e) {
  uint64_t r = 1;
  for (int i = 0; i < e; ++i) r = r * a % kModulus;
  return static_cast<uint32_t>(r);
}
constexpr uint32_t kLaneMultiplier = power_mod(kMultiplier, kLanes);

void reinitialise() {
  // Negated in 64 bits and kept inside 1 .. modulus - 1, so that the most negative word and
  // the modulus itself do not overflow or lock the generator at 0.
  int64_t s = -static_cast<int64_t>(rng.state);
  if (s < 1) s = 1;
  s %= kModulus;
  if (s == 0) s = 1;
  rng.state = static_cast<int32_t>(s);
  for (int j = kTableSize + 7; j >= 0; --j) {
    step();
    if (j < kTableSize) rng.table[j] = rng.state;
  }
  rng.last = rng.table[0];
}

}  // namespace

void random_set_seed(int32_t value) { rng.state = value <= 0 ? value : -value; }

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

int32_t random_get_seed() { return rng.state; }

double random_uniform() {
  if (rng.state <= 0 || rng.last == 0) reinitialise();
  step();
  const int j = rng.last / kTableDivisor;
  rng.last = rng.table[j];
  rng.table[j] = rng.state;
  const double u = rng.last * kScale;
  return u > kLargest ? kLargest : u;
}

void random_uniform_fill(double* out, int n) {
  if (n <= 0) return;
  if (rng.state <= 0 || rng.last == 0) reinitialise();
  // The congruential states do not depend on the shuffle: kLanes chains, each kLanes steps
  // apart, advance beside the walk of the table, whose chain is the one serial part. Beside
  // each table word the walk keeps the index it leads to (every word is positive, so the
  // index is a shift), which leaves one load per draw on that chain.
  uint32_t table[kTableSize];
  uint8_t next[kTableSize];
  for (int i = 0; i < kTableSize; ++i) {
    table[i] = static_cast<uint32_t>(rng.table[i]);
    next[i] = static_cast<uint8_t>(table[i] >> kTableShift);
  }
  uint32_t lane[kLanes];
  uint32_t x = static_cast<uint32_t>(rng.state);
  for (int q = 0; q < kLanes; ++q) lane[q] = x = mul_mod(kMultiplier, x);
  uint32_t last = static_cast<uint32_t>(rng.last);
  uint32_t j = last >> kTableShift;
  auto draw = [&](uint32_t state, double* to) {
    x = state;
    const uint32_t after = next[j];
    last = table[j];
    table[j] = state;
    next[j] = static_cast<uint8_t>(state >> kTableShift);
    j = after;
    const double u = static_cast<int32_t>(last) * kScale;
    *to = u > kLargest ? kLargest : u;
  };
  int k = 0;
  for (; k + kLanes <= n; k += kLanes) {
    for (int q = 0; q < kLanes; ++q) {
      draw(lane[q], out + k + q);
      lane[q] = mul_mod(kLaneMultiplier, lane[q]);
    }
  }
  for (int q = 0; k + q < n; ++q) draw(lane[q], out + k + q);
  for (int i = 0; i < kTableSize; ++i) rng.table[i] = static_cast<int32_t>(table[i]);
  rng.state = static_cast<int32_t>(x);
  rng.last = static_cast<int32_t>(last);
}

double random_exponential() {
  double u;
  do {
    u = random_uniform();
  } while (u == 0.0);
  return -std::log(u);
}

double random_gaussian() {
  if (rng.cached) {
    rng.cached = 0;
    return rng.cached_normal;
  }
  double x, y, r;
  do {
    x = 2.0 * random_uniform() - 1.0;
    y = 2.0 * random_uniform() - 1.0;
    r = x * x + y * y;
  } while (r >= 1.0 || r == 0.0);
  const double f = std::sqrt(-2.0 * std::log(r) / r);
  rng.cached_normal = x * f;
  rng.cached = 1;
  return y * f;
}
