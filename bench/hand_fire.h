// References for benchmarks of the random generator and of the fire example: the program's
// generator written the plain way (one Schrage step and one move of the shuffle table per
// draw), a fast generator (xoshiro256+), and the firedemo rules written by hand on either;
// the burnt cells of the example's fires table.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

// The minimal-standard generator behind its 32-entry shuffle, seeded as random_set_seed
// seeds the program's (seed 5 and -5 alike, 0 as 1).
struct PlainGenerator {
  int32_t state = 1, last = 0, table[32] = {};
  explicit PlainGenerator(int32_t seed = 1) { reseed(seed); }
  void reseed(int32_t seed) {
    int64_t s = seed < 0 ? -int64_t{seed} : seed;
    s %= 2147483647;
    state = s == 0 ? 1 : static_cast<int32_t>(s);
    for (int j = 39; j >= 0; --j) {
      step();
      if (j < 32) table[j] = state;
    }
    last = table[0];
  }
  void step() {
    const int32_t k = state / 127773;
    state = 16807 * (state - k * 127773) - 2836 * k;
    if (state < 0) state += 2147483647;
  }
  double uniform() {
    step();
    const int j = last / 67108864;
    last = table[j];
    table[j] = state;
    const double u = last * (1.0 / 2147483647);
    return u > 0.99999988 ? 0.99999988 : u;
  }
  void fill(double* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = uniform();
  }
};

// xoshiro256+, its top 53 bits as a double in [0, 1).
struct FastGenerator {
  uint64_t s[4];
  explicit FastGenerator(int32_t seed = 1) { reseed(seed); }
  void reseed(int32_t seed) {
    uint64_t z = static_cast<uint64_t>(seed) + 0x9E3779B97F4A7C15ull;
    for (uint64_t& w : s) {  // splitmix64
      z += 0x9E3779B97F4A7C15ull;
      uint64_t x = z;
      x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
      x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
      w = x ^ (x >> 31);
    }
  }
  double uniform() {
    const uint64_t r = s[0] + s[3];
    const uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = (s[3] << 45) | (s[3] >> 19);
    return static_cast<double>(r >> 11) * 0x1.0p-53;
  }
};

// The firedemo rules on a side x side map for one run: fuel where a draw is below fuel_share;
// each year two ignitions drawn without replacement among the cells with fuel (by drawing
// cells until one with fuel comes up, which is as uniform), each burning cell trying its
// four neighbours once with the spread probability; burnt holds the year a cell burnt.
// Returns the cells burnt.
template <class Generator>
int64_t hand_fire_run(Generator& g, int side, int years, double fuel_share, double spread,
                      std::vector<uint8_t>& fuel, std::vector<int16_t>& burnt,
                      std::vector<int32_t>& stack) {
  const int64_t n = int64_t{side} * side;
  fuel.resize(static_cast<size_t>(n));
  burnt.assign(static_cast<size_t>(n), 0);
  int64_t with_fuel = 0;
  for (int64_t c = 0; c < n; ++c) with_fuel += fuel[c] = g.uniform() < fuel_share;
  int64_t total = 0;
  for (int year = 1; year <= years; ++year) {
    // The ignitions: cells drawn until one with fuel comes up, the second unlike the first.
    int32_t ignitions[2];
    int k = 0;
    for (; k < 2 && k < with_fuel; ++k) {
      int32_t c;
      do {
        c = static_cast<int32_t>(g.uniform() * static_cast<double>(n));
      } while (!fuel[c] || (k == 1 && c == ignitions[0]));
      ignitions[k] = c;
    }
    for (int f = 0; f < k; ++f) {
      if (!fuel[ignitions[f]]) continue;
      fuel[ignitions[f]] = 0;
      --with_fuel;
      stack.assign(1, ignitions[f]);
      while (!stack.empty()) {
        const int32_t c = stack.back();
        stack.pop_back();
        burnt[c] = static_cast<int16_t>(year);
        ++total;
        const int r = c / side, col = c % side;
        const int32_t next[4] = {r + 1 < side ? c + side : -1, col > 0 ? c - 1 : -1,
                                 col + 1 < side ? c + 1 : -1, r > 0 ? c - side : -1};
        for (int32_t m : next)
          if (m >= 0 && fuel[m] && g.uniform() < spread) {
            fuel[m] = 0;
            --with_fuel;
            stack.push_back(m);
          }
      }
    }
  }
  return total;
}

// The burnt cells of a fires table (the text of fires.txt): the sum of the column headed
// "area".
inline int64_t fires_table_burnt(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  int column = 0;
  for (size_t at = 0, tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1) {
    if (line.compare(at, tab - at, "area") == 0) break;
    ++column;
  }
  int64_t total = 0;
  while (std::getline(in, line)) {
    size_t at = 0;
    for (int i = 0; i < column && at != std::string::npos; ++i) {
      at = line.find('\t', at);
      if (at != std::string::npos) ++at;
    }
    if (at != std::string::npos) total += std::stoll(line.substr(at));
  }
  return total;
}
