#!/usr/bin/env python3
"""The expressions of bench_block_eval in numpy, for comparison, on the same cells: layers of
1000 x 1000 and 4000 x 4000 random values (int8 c in -128 .. 127, int16 a in 0 .. 999 and b
in -1000 .. 999), each written two ways that store the same values: numpy's fastest, into
arrays that exist (as Marbo writes into a target layer that exists), and the one-line form:
  Linear     3c + 2 of int8 c into int16    multiply with dtype=int16 into t, add 2 in place
                                             | c.astype(int16) * 3 + 2
  LinearF32  3c + 2 of int8 c into float32  multiply with dtype=float32 into f, add 2 in place
                                             | c.astype(float32) * 3 + 2
  Add        c + b of int8 and int16 into int16  np.add(c, b, out=t) | c + b
  If         IF(a > 50, a * 2, 0) into int16     the mask: np.greater(a, 50, out=m),
                                             np.multiply(a, 2, out=t), np.multiply(t, m, out=t)
                                             | np.where(a > 50, a * 2, 0)
  Sin        SIN((a + 10) * 0.5) degrees into float64: in place into d, step by step
                                             | np.sin((a + 10) * 0.5 * PI / 180)
Cells per second from CPU time, each figure the mean over repeated runs for at least 0.1 s.

With --marbo BENCH (the bench_block_eval program) the block path's figure of the same case
(its alone:1 benchmark, also the mean over repeated runs by CPU time) is taken beside numpy's
two in rounds, one of each in turn, so that a change in the machine's load meets all alike;
the medians over the rounds and the ratios are printed, and at the end how many cases the
block path is ahead of each numpy form in.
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
CASES = ("Linear", "LinearF32", "Add", "If", "Sin")


def layers(side):
    n = side * side
    rng = np.random.default_rng(20261217)
    return {
        "c": rng.integers(-128, 128, n).astype(np.int8),
        "a": rng.integers(0, 1000, n).astype(np.int16),
        "b": rng.integers(-1000, 1000, n).astype(np.int16),
        "t": np.empty(n, np.int16),
        "f": np.empty(n, np.float32),
        "d": np.empty(n, np.float64),
        "m": np.empty(n, np.bool_),
    }


def case_fns(name, g):
    """The fastest form and the one-line form of the case."""
    c, a, b, t, f, d, m = g["c"], g["a"], g["b"], g["t"], g["f"], g["d"], g["m"]
    if name == "Linear":
        def linear():
            np.multiply(c, 3, out=t, dtype=np.int16)
            np.add(t, 2, out=t)
        return linear, lambda: c.astype(np.int16) * 3 + 2
    if name == "LinearF32":
        def linear_f32():
            np.multiply(c, 3, out=f, dtype=np.float32)
            np.add(f, 2, out=f)
        return linear_f32, lambda: c.astype(np.float32) * 3 + 2
    if name == "Add":
        return lambda: np.add(c, b, out=t), lambda: c + b
    if name == "If":
        def if_mask():
            np.greater(a, 50, out=m)
            np.multiply(a, 2, out=t)
            np.multiply(t, m, out=t)
        return if_mask, lambda: np.where(a > 50, a * 2, 0)

    def sin():
        np.add(a, 10.0, out=d)
        np.multiply(d, 0.5, out=d)
        np.multiply(d, PI, out=d)
        np.divide(d, 180.0, out=d)
        np.sin(d, out=d)
    return sin, lambda: np.sin((a + 10) * 0.5 * PI / 180)


def same_values(name, g):
    """Whether the two forms store the same values."""
    fast, line = case_fns(name, g)
    fast()
    out = {"Linear": g["t"], "LinearF32": g["f"], "Add": g["t"], "If": g["t"], "Sin": g["d"]}[name]
    return np.array_equal(out, line())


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
    ahead_fast = ahead_line = cases = 0
    for side in SIDES:
        g = layers(side)
        for name in CASES:
            fast, line = case_fns(name, g)
            if not same_values(name, g):
                raise SystemExit(f"bench_block_numpy: the two forms of {name} differ")
            label = f"{name}/side:{side}"
            if not args.marbo:
                print(f"numpy {label}: fastest {numpy_mcps(fast, side * side):.1f} Mcells/s, "
                      f"one-line {numpy_mcps(line, side * side):.1f} Mcells/s")
                continue
            ours, fasts, lines = [], [], []
            for _ in range(args.rounds):
                ours.append(marbo_mcps(args.marbo, name, side))
                fasts.append(numpy_mcps(fast, side * side))
                lines.append(numpy_mcps(line, side * side))
            m = statistics.median(ours)
            f, n = statistics.median(fasts), statistics.median(lines)
            cases += 1
            ahead_fast += m >= f
            ahead_line += m >= n
            print(f"{label}: block path {m:.1f} Mcells/s (rounds {min(ours):.0f} .. "
                  f"{max(ours):.0f}), numpy fastest {f:.1f} (rounds {min(fasts):.0f} .. "
                  f"{max(fasts):.0f}), one-line {n:.1f}; block/fastest {m / f:.2f}, "
                  f"block/one-line {m / n:.2f}", flush=True)
    if cases:
        print(f"block path at least numpy's fastest form in {ahead_fast} of {cases} cases, "
              f"its one-line form in {ahead_line} of {cases}")


if __name__ == "__main__":
    main()
