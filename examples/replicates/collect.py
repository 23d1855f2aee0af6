#!/usr/bin/env python3
"""collect.py OUT [N]: joins the record files of the replicates example's tasks into one table.

Reads OUT/task-I/ for I = 1 .. N (without N: every task-I folder in OUT) and writes to stdout
one tab-separated table with the columns task, the task's parameter values (from task.txt,
without seedBase), seed, run, time and the other fields of the task's fires.txt, one line per
record line. A task that is missing, was stopped by a signal, has not ended with status 0 or
has no readable record file is named on stderr and left out; the exit status is then 1, else 0.
"""
import csv
import os
import re
import sys


def fail(message):
    print("collect.py: " + message, file=sys.stderr)


def read_settings(folder):
    """The task's settings, in their order: (name, value) pairs from task.txt."""
    with open(os.path.join(folder, "task.txt"), newline="") as f:
        return [tuple(line.rstrip("\r\n").split("\t", 1)) for line in f if line.strip()]


def read_records(folder):
    """The header and the lines of the task's record file (the header has RECORD_ID first)."""
    with open(os.path.join(folder, "fires.txt"), newline="") as f:
        rows = [row for row in csv.reader(f, delimiter="\t") if row]
    if not rows or rows[0][:3] != ["RECORD_ID", "SIM_RUN", "TIME"] or "seed" not in rows[0]:
        raise ValueError("fires.txt has no RECORD_ID, SIM_RUN, TIME and seed columns")
    for row in rows[1:]:
        if len(row) != len(rows[0]):
            raise ValueError("fires.txt has a line of %d fields under %d columns"
                             % (len(row), len(rows[0])))
    return rows[0], rows[1:]


def main(argv):
    if len(argv) not in (2, 3) or (len(argv) == 3 and not argv[2].isdigit()):
        print("usage: collect.py OUT [NUMBER-OF-TASKS]", file=sys.stderr)
        return 2
    out = argv[1]
    if len(argv) == 3:
        tasks = list(range(1, int(argv[2]) + 1))
    else:
        try:
            names = os.listdir(out)
        except OSError as e:
            fail("cannot read %s: %s" % (out, e.strerror))
            return 1
        tasks = sorted(int(m.group(1)) for m in map(re.compile(r"task-(\d+)$").match, names) if m)

    writer = csv.writer(sys.stdout, delimiter="\t", lineterminator="\n")
    columns = None
    ok = True
    for task in tasks:
        folder = os.path.join(out, "task-%d" % task)
        try:
            with open(os.path.join(folder, "status")) as f:
                status = f.read().strip()
        except OSError:
            fail("task %d has not finished (no %s)" % (task, os.path.join(folder, "status")))
            ok = False
            continue
        if status.startswith("stopped by signal "):
            fail("task %d was %s; see %s" % (task, status, os.path.join(folder, "marbo.err")))
            ok = False
            continue
        if status != "0":
            fail("task %d failed with status %s; see %s" % (task, status,
                                                           os.path.join(folder, "marbo.err")))
            ok = False
            continue
        try:
            settings = [(k, v) for k, v in read_settings(folder) if k not in ("task", "seedBase")]
            header, records = read_records(folder)
        except (OSError, ValueError) as e:
            fail("task %d: %s" % (task, e.strerror if isinstance(e, OSError) else e))
            ok = False
            continue
        fields = [h for h in header[3:] if h != "seed"]
        these = ["task"] + [k for k, _ in settings] + ["seed", "run", "time"] + fields
        if columns is None:
            columns = these
            writer.writerow(columns)
        elif these != columns:
            fail("task %d has the columns %s, not %s" % (task, these, columns))
            ok = False
            continue
        at = {name: i for i, name in enumerate(header)}
        for row in records:
            writer.writerow([task] + [v for _, v in settings] + [row[at["seed"]], row[1], row[2]]
                            + [row[at[h]] for h in fields])
    if columns is None and tasks:
        fail("no task has records")
    return 0 if ok and columns is not None else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
