#!/usr/bin/env python3
"""The expressions of bench_block_eval in numpy, for comparison, on the same cells: layers of
1000 x 1000 and 4000 x 4000 random values (int8 c in -128 .. 127, int16 a in 0 .. 999 and b
in -1000 .. 999), each written as numpy does it fastest with the same stored values:
  Linear  3c + 2 of int8 c into int16        np.multiply(c, 3, dtype=int16) then + 2, in place
  Add     c + b of int8 and int16 into int16 np.add(c, b, out=t)
  If      IF(a > 50, a * 2, 0) into int16    np.where(a > 50, a * 2, 0)
  Sin     SIN((a + 10) * 0.5) degrees into float64, in place: ((a + 10) * 0.5) * PI / 180
Cells per second from CPU time, each figure the mean over repeated runs for at least 0.1 s.

With --marbo BENCH (the bench_block_eval program) the block path's figure of the same case
(its alone:1 benchmark, also the mean over repeated runs by CPU time) is taken beside numpy's
in rounds, one of each in turn, so that a change in the machine's load meets both alike; the
medians over the rounds and their ratio are printed.
Skipped, with a message, when numpy is not installed."""
import argparse
import json
import statistics
import subprocess
import sys
import time

try:
    import numpy as np
except ImportError:
    print("bench_block_numpy: numpy is not installed, skipped")
    sys.exit(0)

PI = 3.1415926535898
SIDES = (1000, 4000)
CASES = ("Linear", "Add", "If", "Sin")


def layers(side):
    n = side * side
    rng = np.random.default_rng(20261217)
    return {
        "c": rng.integers(-128, 128, n).astype(np.int8),
        "a": rng.integers(0, 1000, n).astype(np.int16),
        "b": rng.integers(-1000, 1000, n).astype(np.int16),
        "t": np.empty(n, np.int16),
        "d": np.empty(n, np.float64),
    }


def case_fn(name, g):
    c, a, b, t, d = g["c"], g["a"], g["b"], g["t"], g["d"]
    if name == "Linear":
        def linear():
            np.multiply(c, 3, out=t, dtype=np.int16)
            np.add(t, 2, out=t)
        return linear
    if name == "Add":
        return lambda: np.add(c, b, out=t)
    if name == "If":
        return lambda: np.where(a > 50, np.multiply(a, 2, dtype=np.int16), np.int16(0))

    def sin():
        np.add(a, 10.0, out=d)
        np.multiply(d, 0.5, out=d)
        np.multiply(d, PI, out=d)
        np.divide(d, 180.0, out=d)
        np.sin(d, out=d)
    return sin


def numpy_mcps(fn, cells, min_seconds=0.1):
    fn()  # warm up
    runs, spent = 0, 0.0
    while spent < min_seconds:
        t0 = time.process_time()
        fn()
        spent += time.process_time() - t0
        runs += 1
    return cells * runs / spent / 1e6


def marbo_mcps(bench, name, side):
    out = subprocess.run(
        [bench, f"--benchmark_filter=^BM_Block{name}/side:{side}/alone:1$",
         "--benchmark_min_time=0.1", "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    runs = json.loads(out)["benchmarks"]
    if not runs or "block_Mcps" not in runs[0]:
        raise SystemExit(f"bench_block_numpy: no figure for {name}/side:{side} from {bench}")
    return runs[0]["block_Mcps"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--marbo", help="the bench_block_eval program, for the figures beside")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    for side in SIDES:
        g = layers(side)
        for name in CASES:
            fn = case_fn(name, g)
            label = f"{name}/side:{side}"
            if not args.marbo:
                print(f"numpy {label}: {numpy_mcps(fn, side * side):.1f} Mcells/s")
                continue
            ours, theirs = [], []
            for _ in range(args.rounds):
                ours.append(marbo_mcps(args.marbo, name, side))
                theirs.append(numpy_mcps(fn, side * side))
            m, n = statistics.median(ours), statistics.median(theirs)
            print(f"{label}: block path {m:.1f} Mcells/s (rounds {min(ours):.0f} .. "
                  f"{max(ours):.0f}), numpy {n:.1f} Mcells/s (rounds {min(theirs):.0f} .. "
                  f"{max(theirs):.0f}), block/numpy {m / n:.2f}", flush=True)


if __name__ == "__main__":
    main()
