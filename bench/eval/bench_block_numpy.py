#!/usr/bin/env python3
"""The expressions of bench_block_eval in numpy, for comparison: cells per second of
3a + 2, a + b, IF(a > 50, a * 2, 0) into int16 and SIN((a + 10) * 0.5 degrees) into float64,
over int16 layers of 1000 x 1000 and 4000 x 4000 cells of random values, a in 0 .. 999 and
b in -1000 .. 999 (best of 5 runs, CPU time).
Skipped, with a message, when numpy is not installed."""
import sys
import time

try:
    import numpy as np
except ImportError:
    print("bench_block_numpy: numpy is not installed, skipped")
    sys.exit(0)

PI = 3.1415926535898


def best_of(fn, runs=5):
    best = float("inf")
    for _ in range(runs):
        t0 = time.process_time()
        fn()
        best = min(best, time.process_time() - t0)
    return best


def main():
    for side in (1000, 4000):
        n = side * side
        rng = np.random.default_rng(20261217)
        a = rng.integers(0, 1000, n).astype(np.int16)
        b = rng.integers(-1000, 1000, n).astype(np.int16)
        cases = {
            "Linear": lambda: (3.0 * a + 2.0).astype(np.int16),
            "Add": lambda: (a.astype(np.float64) + b).astype(np.int16),
            "If": lambda: np.where(a > 50, a * 2.0, 0.0).astype(np.int16),
            "Sin": lambda: np.sin((a + 10.0) * 0.5 * PI / 180.0),
        }
        for name, fn in cases.items():
            seconds = best_of(fn)
            print(f"numpy {name}/side:{side}: {n / seconds / 1e6:.1f} Mcells/s")


if __name__ == "__main__":
    main()
