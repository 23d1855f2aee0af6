"""The replicates example on one machine: run-local.sh runs its tasks side by side, each in its
own folder with its own seeds, and collect.py joins their records; a failing task is seen in
its status and on stderr while the others finish; a task stopped by a signal says so."""
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
import replicates_common as rc  # noqa: E402

TIMEOUT = 240  # seconds, for a whole set of tasks of the sanitized program


def run(command, env, cwd):
    return subprocess.run(command, env=env, cwd=cwd, capture_output=True, text=True,
                          timeout=TIMEOUT)


class RunLocal(unittest.TestCase):
    def test_four_tasks_give_four_results_and_one_table(self):
        example = rc.example_copy(os.path.join(rc.WORK, "local", "example"))
        out = os.path.join(rc.WORK, "local", "runs")
        r = run([os.path.join(example, "run-local.sh"), "4"], rc.environment(out), rc.WORK)
        self.assertEqual(r.returncode, 0, r.stderr)
        records = rc.check_tasks(self, example, out, range(1, 5))
        rc.check_table(self, example, os.path.join(out, "table.tsv"), records)

        # A task run again gives the same records: its seeds are its own, not the clock's.
        again = os.path.join(rc.WORK, "local", "again")
        r = run([os.path.join(example, "task.sh"), "3"], rc.environment(again), rc.WORK)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(rc.read(os.path.join(again, "task-3", "fires.txt")),
                         rc.read(os.path.join(out, "task-3", "fires.txt")))
        self.assertEqual(rc.read(os.path.join(again, "task-3", "burnt.asc")),
                         rc.read(os.path.join(out, "task-3", "burnt.asc")))

    def test_a_failed_task_shows_and_the_others_finish(self):
        example = rc.example_copy(os.path.join(rc.WORK, "failing", "example"), failing_task=3)
        out = os.path.join(rc.WORK, "failing", "runs")
        r = run([os.path.join(example, "run-local.sh"), "4"], rc.environment(out), rc.WORK)
        self.assertNotEqual(r.returncode, 0)
        self.assertEqual(rc.read(os.path.join(out, "task-3", "status")).strip(), "1")
        err = r.stderr.splitlines()
        self.assertIn("run-local.sh: 1 of 4 tasks failed: 3", err)
        # marbo's own message about the layer, passed on with the task's number in front.
        self.assertTrue([l for l in err if l.startswith("task 3: marbo: ") and "burned" in l], err)
        self.assertFalse([l for l in err if l.startswith(("task 1", "task 2", "task 4"))], err)
        records = rc.check_tasks(self, example, out, range(1, 5), failed={3})
        # The table holds the tasks that finished; collect.py names the one it left out.
        rc.check_table(self, example, os.path.join(out, "table.tsv"), records)
        c = run([sys.executable, os.path.join(example, "collect.py"), out, "4"],
                rc.environment(out), rc.WORK)
        self.assertEqual(c.returncode, 1)
        self.assertIn("task 3 failed with status 1", c.stderr)

    def test_a_task_stopped_by_a_signal_says_so(self):
        # As a job scheduler stops a task at its time limit, or Ctrl-C does: the signal goes
        # to the task's whole process group while marbo writes records.
        example = rc.example_copy(os.path.join(rc.WORK, "stopped", "example"), runs=1000000)
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(sig=sig.name):
                out = os.path.join(rc.WORK, "stopped", "runs-" + sig.name)
                shutil.rmtree(out, ignore_errors=True)
                task = subprocess.Popen([os.path.join(example, "task.sh"), "1"],
                                        env=rc.environment(out), cwd=rc.WORK,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True, start_new_session=True)
                records = os.path.join(out, "task-1", "fires.txt")
                end = time.monotonic() + TIMEOUT
                while time.monotonic() < end and task.poll() is None:
                    if os.path.exists(records) and rc.read(records).count("\n") >= 100:
                        break
                    time.sleep(0.05)
                self.assertIsNone(task.poll(), "the task ran on until the signal")
                os.killpg(task.pid, sig)
                _, err = task.communicate(timeout=TIMEOUT)
                self.assertEqual(task.returncode, 128 + sig, err)
                folder = os.path.join(out, "task-1")
                self.assertEqual(rc.read(os.path.join(folder, "status")),
                                 "stopped by signal %d\n" % sig)
                err = err.splitlines()
                self.assertEqual(err[0], "task 1: stopped by signal %d (in %s)" % (sig, folder))
                self.assertTrue(err[1].startswith("task 1: marbo: stopped by signal %d at time "
                                                  % sig), err)
                lines = rc.read(records).splitlines()
                self.assertTrue(all(len(l.split("\t")) == 5 for l in lines), lines[-1])
                c = run([sys.executable, os.path.join(example, "collect.py"), out],
                        rc.environment(out), rc.WORK)
                self.assertEqual(c.returncode, 1)
                self.assertEqual(c.stderr.splitlines(),
                                 ["collect.py: task 1 was stopped by signal %d; see %s"
                                  % (sig, os.path.join(folder, "marbo.err")),
                                  "collect.py: no task has records"])

    def test_bad_arguments_are_refused(self):
        example = rc.example_copy(os.path.join(rc.WORK, "arguments", "example"))
        out = os.path.join(rc.WORK, "arguments", "runs")
        for script, args in [("run-local.sh", []), ("run-local.sh", ["0"]),
                             ("run-local.sh", ["four"]), ("task.sh", ["-1"]),
                             ("task.sh", ["1", "2"]), ("slurm-array.sh", ["x"])]:
            r = run([os.path.join(example, script)] + args, rc.environment(out), rc.WORK)
            self.assertEqual(r.returncode, 2, (script, args))
            self.assertTrue(r.stderr.startswith(script + ": "), (script, args, r.stderr))
        self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main(argv=rc.configure(sys.argv))
