"""Shared by the tests of the replicates example: a copy of the example to run, the checks of
a finished set of tasks, and the program and folders the test was started with."""
import csv
import os
import shutil
import sys

MARBO = None
SOURCE = None
WORK = None


def configure(argv):
    """argv: marbo, the source tree, a scratch folder of the build tree; the rest is unittest's."""
    global MARBO, SOURCE, WORK
    if len(argv) < 4:
        sys.exit("usage: %s MARBO SOURCE-DIR WORK-DIR [unittest options]" % argv[0])
    MARBO, SOURCE, WORK = (os.path.abspath(a) for a in argv[1:4])
    os.makedirs(WORK, exist_ok=True)
    return [argv[0]] + argv[4:]


def example_copy(folder, failing_task=None, runs=None):
    """The example copied into folder; with failing_task, that task's scenario also saves a
    layer the model does not have; with runs, each task simulates that many runs."""
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(os.path.join(SOURCE, "examples", "replicates"), folder)
    if runs is not None:
        path = os.path.join(folder, "replicate.scn")
        text = read(path)
        assert "SIMSTART 20 3\n" in text
        with open(path, "w") as f:
            f.write(text.replace("SIMSTART 20 3\n", "SIMSTART 20 %d\n" % runs))
    if failing_task is not None:
        with open(os.path.join(folder, "replicate.scn"), "a") as f:
            f.write('IF $task$ == %d\n   SAVE burned "burned.asc" ARC ASCII\nEND\n' % failing_task)
    return folder


def environment(out):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "MARBO_LOG_DIR")}
    env.update(OUT=out, MARBO=MARBO)
    return env


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def sweep(example):
    rows = [line.split() for line in read(os.path.join(example, "sweep.txt")).splitlines()
            if line.strip()]
    return rows[0], rows[1:]


def check_tasks(test, example, out, tasks, failed=()):
    """Every task of tasks but those in failed has ended with status 0 and written its own
    records, with its own seeds and the parameter values of its sweep line; no two of them
    have the same fires. Returns the records of each finished task."""
    names, rows = sweep(example)
    records = {}
    for task in tasks:
        folder = os.path.join(out, "task-%d" % task)
        status = read(os.path.join(folder, "status")).strip()
        if task in failed:
            test.assertNotEqual(status, "0", "task %d" % task)
            continue
        test.assertEqual(status, "0",
                         "task %d: %s" % (task, read(os.path.join(folder, "marbo.err"))))
        settings = dict(line.split("\t")
                        for line in read(os.path.join(folder, "task.txt")).splitlines() if line)
        test.assertEqual(settings["seedBase"], str(1000 * task))
        test.assertEqual([settings[n] for n in names], rows[(task - 1) % len(rows)])
        lines = read(os.path.join(folder, "fires.txt")).splitlines()
        test.assertEqual(lines[0].split("\t"), ["RECORD_ID", "SIM_RUN", "TIME", "seed", "area"])
        test.assertGreater(len(lines), 1, "task %d wrote no fire" % task)
        for line in lines[1:]:
            _, run, _, seed, _ = line.split("\t")
            test.assertEqual(int(float(seed)), 1000 * task + int(float(run)), line)
        records[task] = lines[1:]
        test.assertTrue(os.path.isfile(os.path.join(folder, "marbo.log")), "task %d" % task)
    # Different seeds give different fires: the tasks' (run, time, area) columns differ.
    fires = {task: [l.split("\t")[1:3] + l.split("\t")[4:] for l in lines]
             for task, lines in records.items()}
    test.assertEqual(len({tuple(map(tuple, f)) for f in fires.values()}), len(fires), fires.keys())
    return records


def check_table(test, example, table_path, records):
    """The joined table holds, task by task, one line per record line with the task, its
    parameter values and the seed in front."""
    names, rows = sweep(example)
    with open(table_path, newline="") as f:
        table = list(csv.reader(f, delimiter="\t"))
    test.assertEqual(table[0], ["task"] + names + ["seed", "run", "time", "area"])
    expected = []
    for task in sorted(records):
        for line in records[task]:
            _, run, time, seed, area = line.split("\t")
            expected.append([str(task)] + rows[(task - 1) % len(rows)] + [seed, run, time, area])
    test.assertEqual(table[1:], expected)
