#!/usr/bin/env bash
# run-local.sh N: runs tasks 1 .. N of the replicates example on this machine, as many at once
# as it has cores (JOBS sets another number), each in its own folder $OUT/task-I (OUT defaults
# to ./runs), then joins their records into $OUT/table.tsv with collect.py.
# Exit status 0 when every task ended with status 0; otherwise 1, after naming the failed
# tasks on stderr (each failed task has also written its own messages there).
set -u

die() { echo "run-local.sh: $*" >&2; exit 2; }

[ $# -eq 1 ] || die "usage: run-local.sh NUMBER-OF-TASKS"
case $1 in '' | *[!0-9]*) die "number of tasks must be a whole number: $1" ;; esac
n=$((10#$1))
[ "$n" -ge 1 ] || die "number of tasks must be at least 1"
here=$(cd "$(dirname "$0")" && pwd) || exit 2
jobs=${JOBS:-$(nproc)}
OUT=${OUT:-$PWD/runs}
case $OUT in /*) ;; *) OUT=$PWD/$OUT ;; esac
export OUT
mkdir -p -- "$OUT" || exit 2

seq 1 "$n" | xargs -P "$jobs" -n 1 "$here/task.sh"

failed=()
for i in $(seq 1 "$n"); do
  [ "$(cat "$OUT/task-$i/status" 2>/dev/null)" = 0 ] || failed+=("$i")
done
python3 "$here/collect.py" "$OUT" "$n" >"$OUT/table.tsv"
collected=$?
if [ ${#failed[@]} -ne 0 ]; then
  echo "run-local.sh: ${#failed[@]} of $n tasks failed: ${failed[*]}" >&2
  exit 1
fi
[ "$collected" -eq 0 ] || exit 1
echo "run-local.sh: $n tasks done; table: $OUT/table.tsv"
