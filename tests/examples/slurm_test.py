"""The replicates example as a Slurm job array on a one-node cluster that the test starts on
127.0.0.1 (munged with its own key and socket, slurmctld, slurmd; no cgroup plugins) and stops
again whatever happens. Its folders are in the build tree, but for those that hold sockets
(munge's, slurmd's spool), which are in a short temporary folder under /tmp, removed at the
end, so that their paths stay within the 108 bytes of a socket's address wherever the tree
is. Skipped, with the reason on one line, only where the daemons cannot start."""
import ctypes
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
import replicates_common as rc  # noqa: E402

SKIP = 77
START_LIMIT = 30  # seconds for the daemons to come up
JOBS_LIMIT = 110  # seconds for all the job arrays together, from the first submission


class CannotStart(Exception):
    pass


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def die_with_parent():
    # A daemon started here ends when the test process does, even when that is killed.
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def tail_text(text, lines=3):
    """The last lines of a daemon's or a tool's messages, on one line."""
    text = text.strip().splitlines()
    return " | ".join(text[-lines:]) if text else "(no message)"


def tail(path):
    try:
        return tail_text(rc.read(path))
    except OSError:
        return "(no %s)" % os.path.basename(path)


class Cluster:
    def __init__(self, folder):
        self.folder = folder
        self.sockets = None  # the short folder of the sockets
        self.daemons = []  # (name, Popen, log) in the order started
        self.jobs = []
        self.deadline = None
        self.env = {k: v for k, v in os.environ.items() if not k.startswith(("SLURM_", "SBATCH_"))}

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def start(self):
        for tool in ("munged", "mungekey", "slurmctld", "slurmd", "sbatch", "sinfo", "scontrol"):
            if not shutil.which(tool, path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin"):
                raise CannotStart("%s is not installed (scripts/install-deps installs it)" % tool)
        shutil.rmtree(self.folder, ignore_errors=True)
        for sub in ("munge", "state", "log"):
            os.makedirs(self.path(sub))
        os.chmod(self.path("munge"), 0o755)
        self.sockets = tempfile.mkdtemp(prefix="marbo-slurm-", dir="/tmp")
        os.chmod(self.sockets, 0o755)
        for sub in ("munge", "spool"):
            os.makedirs(os.path.join(self.sockets, sub), mode=0o755)
        munge_socket = os.path.join(self.sockets, "munge", "socket")
        spool = os.path.join(self.sockets, "spool")
        self.run_tool(["mungekey", "--create", "--keyfile", self.path("munge", "key")])
        self.daemon("munged", ["munged", "--foreground", "--force", "--socket", munge_socket,
                               "--key-file", self.path("munge", "key"),
                               "--pid-file", self.path("munge", "pid"),
                               "--seed-file", self.path("munge", "seed"),
                               "--log-file", self.path("log", "munged.log")])
        self.wait_for(lambda: os.path.exists(munge_socket), "munged", "log/munged.log")

        host = socket.gethostname().split(".")[0]
        user = subprocess.run(["id", "-un"], capture_output=True, text=True).stdout.strip()
        with open(self.path("slurm.conf"), "w") as f:
            f.write("\n".join([
                "ClusterName=marbotest",
                "SlurmctldHost=%s(127.0.0.1)" % host,
                "SlurmctldPort=%d" % free_port(),
                "SlurmdPort=%d" % free_port(),
                "SlurmUser=%s" % user,
                "SlurmdUser=%s" % user,
                "AuthType=auth/munge",
                "CredType=cred/munge",
                "AuthInfo=socket=%s" % munge_socket,
                "StateSaveLocation=%s" % self.path("state"),
                "SlurmdSpoolDir=%s" % spool,
                "SlurmctldPidFile=%s" % self.path("slurmctld.pid"),
                "SlurmdPidFile=%s" % self.path("slurmd.pid"),
                "SlurmctldLogFile=%s" % self.path("log", "slurmctld.log"),
                "SlurmdLogFile=%s" % self.path("log", "slurmd.log"),
                "ProctrackType=proctrack/linuxproc",
                "TaskPlugin=task/none",
                "JobAcctGatherType=jobacct_gather/none",
                "AccountingStorageType=accounting_storage/none",
                "JobCompType=jobcomp/none",
                "MpiDefault=none",
                "SwitchType=switch/none",
                "SchedulerType=sched/builtin",
                "SelectType=select/cons_tres",
                "SelectTypeParameters=CR_Core",
                "SlurmdParameters=config_overrides",
                "ReturnToService=2",
                "MinJobAge=600",
                "NodeName=marbonode NodeAddr=127.0.0.1 NodeHostname=%s CPUs=4 State=UNKNOWN" % host,
                "PartitionName=marbotest Nodes=marbonode Default=YES MaxTime=10 State=UP",
                ""]))
        self.env["SLURM_CONF"] = self.path("slurm.conf")
        self.daemon("slurmctld", ["slurmctld", "-D", "-i", "-f", self.path("slurm.conf")])
        self.daemon("slurmd", ["slurmd", "-D", "-N", "marbonode", "-f", self.path("slurm.conf")])

        def node_idle():
            # A controller that does not answer yet, or has ended, is seen by the next pass.
            try:
                r = subprocess.run(["sinfo", "-h", "-N", "-o", "%T"], env=self.env,
                                   capture_output=True, text=True, timeout=10)
            except subprocess.TimeoutExpired:
                return False
            return r.returncode == 0 and r.stdout.strip() == "idle"
        self.wait_for(node_idle, "slurmd", "log/slurmd.log")

    def run_tool(self, command):
        r = subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=30)
        if r.returncode != 0:
            raise CannotStart("%s failed: %s" % (command[0], tail_text(r.stderr)))

    def daemon(self, name, command):
        log = open(self.path("log", name + ".out"), "w")
        p = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL, stdout=log,
                             stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
        self.daemons.append((name, p, log))

    def wait_for(self, ready, name, log):
        end = time.monotonic() + START_LIMIT
        while time.monotonic() < end:
            for daemon, p, _ in self.daemons:
                if p.poll() is not None:
                    # Its own output, else its log file.
                    said = tail(self.path("log", daemon + ".out"))
                    if said.startswith("("):
                        said = tail(self.path("log", daemon + ".log"))
                    raise CannotStart("%s ended at start-up: %s" % (daemon, said))
            if ready():
                return
            time.sleep(0.5)
        raise CannotStart("%s did not come up in %d s: %s"
                          % (name, START_LIMIT, tail(self.path(log))))

    def stop(self):
        for job in self.jobs:
            subprocess.run(["scancel", job], env=self.env, capture_output=True, timeout=10)
        for _, p, log in reversed(self.daemons):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=15)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
            log.close()
        self.daemons = []
        if self.sockets:
            shutil.rmtree(self.sockets, ignore_errors=True)
            self.sockets = None

    def submit(self, example, out, tasks):
        """Submits the example's array and waits for its end: sbatch's status, the job id and
        sbatch's stderr."""
        env = rc.environment(out)
        env = {k: v for k, v in env.items() if not k.startswith(("SLURM_", "SBATCH_"))}
        env["SLURM_CONF"] = self.env["SLURM_CONF"]
        p = subprocess.Popen([os.path.join(example, "slurm-array.sh"), str(tasks), "--wait",
                              "--parsable"], env=env, cwd=rc.WORK, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
        if self.deadline is None:
            self.deadline = time.monotonic() + JOBS_LIMIT
        try:
            out_text, err_text = p.communicate(
                timeout=max(1.0, self.deadline - time.monotonic()))
            ended = True
        except subprocess.TimeoutExpired:
            p.kill()
            out_text, err_text = p.communicate()
            ended = False
        job = (out_text.split() or [""])[0].split(";")[0]
        if job:
            self.jobs.append(job)
        if not ended:
            raise AssertionError("job array %s had not ended %d s after the first submission: %s"
                                 % (job, JOBS_LIMIT, self.queue()))
        return p.returncode, job, err_text

    def signal_jobs(self, name):
        """Sends the signal to every running job of the cluster, to its script and all that it
        started, as Slurm does at a job's time limit."""
        jobs = subprocess.run(["squeue", "-h", "-t", "RUNNING", "-o", "%F"], env=self.env,
                              capture_output=True, text=True, timeout=10).stdout.split()
        for job in sorted(set(jobs)):
            subprocess.run(["scancel", "--signal=" + name, "--full", job], env=self.env,
                           capture_output=True, timeout=10)
        return jobs

    def queue(self):
        return subprocess.run(["squeue", "-h", "-o", "%i %T %r"], env=self.env,
                              capture_output=True, text=True, timeout=10).stdout.strip()

    def task_state(self, job, task):
        r = subprocess.run(["scontrol", "show", "job", "%s_%d" % (job, task)], env=self.env,
                           capture_output=True, text=True, timeout=10)
        state = re.search(r"JobState=(\S+)", r.stdout)
        code = re.search(r"\bExitCode=(\S+)", r.stdout)
        return (state.group(1) if state else r.stderr.strip(), code.group(1) if code else None)


CLUSTER = None


class SlurmArray(unittest.TestCase):
    def test_four_tasks_on_a_job_array(self):
        example = rc.example_copy(os.path.join(rc.WORK, "example"))
        out = os.path.join(rc.WORK, "runs")
        shutil.rmtree(out, ignore_errors=True)
        status, job, err = CLUSTER.submit(example, out, 4)
        self.assertEqual(status, 0, err)
        self.assertTrue(job.isdigit(), job)
        for task in range(1, 5):
            self.assertEqual(CLUSTER.task_state(job, task), ("COMPLETED", "0:0"), task)
            self.assertEqual(rc.read(os.path.join(out, "logs", "task-%d.err" % task)), "", task)
            self.assertTrue(os.path.isfile(os.path.join(out, "logs", "task-%d.out" % task)))
        records = rc.check_tasks(self, example, out, range(1, 5))
        table = os.path.join(out, "table.tsv")
        with open(table, "w") as f:
            c = subprocess.run([sys.executable, os.path.join(example, "collect.py"), out, "4"],
                               stdout=f, stderr=subprocess.PIPE, text=True, timeout=60)
        self.assertEqual(c.returncode, 0, c.stderr)
        rc.check_table(self, example, table, records)

    def test_a_failed_task_shows_in_its_state_and_log(self):
        example = rc.example_copy(os.path.join(rc.WORK, "failing"), failing_task=3)
        out = os.path.join(rc.WORK, "failing-runs")
        shutil.rmtree(out, ignore_errors=True)
        status, job, err = CLUSTER.submit(example, out, 4)
        self.assertNotEqual(status, 0, err)
        self.assertEqual(CLUSTER.task_state(job, 3), ("FAILED", "1:0"))
        log = rc.read(os.path.join(out, "logs", "task-3.err")).splitlines()
        self.assertTrue([l for l in log if l.startswith("task 3: marbo: ") and "burned" in l], log)
        for task in (1, 2, 4):
            self.assertEqual(CLUSTER.task_state(job, task), ("COMPLETED", "0:0"), task)
        rc.check_tasks(self, example, out, range(1, 5), failed={3})

    def test_a_task_stopped_at_its_time_limit_says_so(self):
        example = rc.example_copy(os.path.join(rc.WORK, "stopped"), runs=1000000)
        out = os.path.join(rc.WORK, "stopped-runs")
        shutil.rmtree(out, ignore_errors=True)
        ended = {}
        submission = threading.Thread(
            target=lambda: ended.update(result=CLUSTER.submit(example, out, 1)))
        submission.start()
        records = os.path.join(out, "task-1", "fires.txt")
        end = time.monotonic() + JOBS_LIMIT
        while time.monotonic() < end and submission.is_alive():
            if os.path.exists(records) and rc.read(records).count("\n") >= 100:
                break
            time.sleep(0.1)
        self.assertTrue(submission.is_alive(), "the task runs until the signal")
        self.assertTrue(CLUSTER.signal_jobs("TERM"), CLUSTER.queue())
        submission.join()
        self.assertIn("result", ended, "the job array ended")
        status, job, err = ended["result"]
        self.assertNotEqual(status, 0, err)
        self.assertEqual(CLUSTER.task_state(job, 1), ("FAILED", "143:0"))
        folder = os.path.join(out, "task-1")
        self.assertEqual(rc.read(os.path.join(folder, "status")), "stopped by signal 15\n")
        # Slurm's own line about the signal comes first.
        log = [l for l in rc.read(os.path.join(out, "logs", "task-1.err")).splitlines()
               if l.startswith("task 1: ")]
        self.assertEqual(log[0], "task 1: stopped by signal 15 (in %s)" % folder)
        self.assertTrue(log[1].startswith("task 1: marbo: stopped by signal 15 at time "), log)
        c = subprocess.run([sys.executable, os.path.join(example, "collect.py"), out, "1"],
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(c.returncode, 1)
        self.assertIn("collect.py: task 1 was stopped by signal 15; see %s"
                      % os.path.join(folder, "marbo.err"), c.stderr.splitlines())


def main():
    global CLUSTER
    argv = rc.configure(sys.argv)
    # A stop asked for from outside still stops the daemons (the finally below).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    CLUSTER = Cluster(os.path.join(rc.WORK, "cluster"))
    try:
        try:
            CLUSTER.start()
        except (CannotStart, OSError, subprocess.SubprocessError) as e:
            print("skipped: the Slurm daemons cannot start here: %s" % e)
            return SKIP
        result = unittest.main(argv=argv, exit=False).result
        return 0 if result.wasSuccessful() else 1
    finally:
        CLUSTER.stop()


if __name__ == "__main__":
    sys.exit(main())
