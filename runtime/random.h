// The program's one random generator: the minimal-standard multiplicative congruential
// generator (16807, 2^31 - 1; the values of Schrage's method, computed by a 64-bit product
// folded at the modulus) behind a 32-entry shuffle table, with an exponential and a standard
// normal deviate on top. Module state without a lock: owned by the simulation thread during
// a run.
#pragma once

#include <cstdint>

// The state becomes value when value <= 0, else -value; the next draw re-initialises from it.
void random_set_seed(int32_t value);
// Seeds from the clock in nanoseconds mixed with the process id and returns the seed, in
// 1 .. 2^31 - 2: random_set_seed (or SEED in a model) with it gives the same sequence again.
int32_t random_seed_from_time();
// The seed random_seed_from_time makes of a clock reading and a process id.
int32_t random_clock_seed(uint64_t nanoseconds, uint64_t pid);
int32_t random_get_seed();

// Uniform in [1 / 2147483647, 0.99999988].
double random_uniform();
// The next n uniform deviates into out, the same as n calls of random_uniform.
void random_uniform_fill(double* out, int n);
// Unit exponential deviate.
double random_exponential();
// Standard normal deviate; the second of each pair is cached for the next caller.
double random_gaussian();
