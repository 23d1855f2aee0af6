#!/usr/bin/env bash
# slurm-array.sh N [SBATCH-OPTION ...]: submits tasks 1 .. N of the replicates example as one
# Slurm job array (sbatch --array=1-N, one core per task) and prints sbatch's answer; options
# given after N go to sbatch (--partition=..., --time=..., --wait, ...). Array task I runs
# task.sh I: its output folder is $OUT/task-I (OUT defaults to ./runs) and its log is
# $OUT/logs/task-I.out and task-I.err. A failed task ends in state FAILED with marbo's exit
# status, and its messages are in its .err log. When the array has ended, join the records
# with: python3 collect.py "$OUT" N > "$OUT/table.tsv".
# OUT must be on a file system that the compute nodes share, and so must marbo (MARBO, or on
# PATH there) and this folder.
#SBATCH --job-name=replicates
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
set -u

# Inside the job: one task of the array, from the folder the submission named.
if [ -n "${SLURM_ARRAY_TASK_ID:-}" ] && [ -n "${REPLICATES_DIR:-}" ]; then
  exec "$REPLICATES_DIR/task.sh" "$SLURM_ARRAY_TASK_ID"
fi

die() { echo "slurm-array.sh: $*" >&2; exit 2; }

[ $# -ge 1 ] || die "usage: slurm-array.sh NUMBER-OF-TASKS [SBATCH-OPTION ...]"
case $1 in '' | *[!0-9]*) die "number of tasks must be a whole number: $1" ;; esac
n=$((10#$1))
shift
[ "$n" -ge 1 ] || die "number of tasks must be at least 1"
REPLICATES_DIR=$(cd "$(dirname "$0")" && pwd) || exit 2
OUT=${OUT:-$PWD/runs}
case $OUT in /*) ;; *) OUT=$PWD/$OUT ;; esac
if [ -n "${MARBO:-}" ]; then
  case $MARBO in /*) ;; *) MARBO=$PWD/$MARBO ;; esac
  export MARBO
fi
export OUT REPLICATES_DIR
mkdir -p -- "$OUT/logs" || exit 2

exec sbatch --array="1-$n" --export=ALL --output="$OUT/logs/task-%a.out" \
  --error="$OUT/logs/task-%a.err" "$@" "$REPLICATES_DIR/slurm-array.sh"
