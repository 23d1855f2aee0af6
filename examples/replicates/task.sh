#!/usr/bin/env bash
# task.sh I: runs task I (a whole number) of the replicates example in a folder of its own,
# $OUT/task-I (OUT defaults to ./runs), and exits with marbo's status.
#
# The folder is made afresh: a copy of the model, its event file and the template scenario,
# plus task.scn (the template with the task's settings written in) and task.txt (the settings,
# one "name<TAB>value" line each). The swept globals come from line ((I - 1) mod L) + 1 of the
# L parameter lines of sweep.txt; the seed base is 1000 * I, so run R of task I draws its
# numbers from the seed 1000 * I + R (runs up to 999 never share a seed).
# marbo.log, the program's output (marbo.out, marbo.err) and its exit status (status) stay in
# the folder; a failed task also writes its status and marbo's messages on stderr.
# SIGTERM, SIGINT or SIGHUP (a job scheduler's time limit, Ctrl-C, a closed terminal or
# session) goes on to marbo, which ends its simulation where it is and closes its records;
# status then reads "stopped by signal N" and the exit status is 128 + N.
# MARBO names the program; by default the marbo on PATH, else this tree's release build.
set -u

# A stop signal is noted and passed on to marbo once it runs.
signal=
traps=0
pid=
on_signal() {
  signal=$1
  traps=$((traps + 1))
  if [ -n "$pid" ]; then kill -s "$1" "$pid" 2>/dev/null; fi
}
trap 'on_signal TERM' TERM
trap 'on_signal INT' INT
trap 'on_signal HUP' HUP

die() { echo "task.sh: $*" >&2; exit 2; }

[ $# -eq 1 ] || die "usage: task.sh TASK-INDEX"
case $1 in '' | *[!0-9]*) die "task index must be a whole number: $1" ;; esac
task=$((10#$1))
here=$(cd "$(dirname "$0")" && pwd) || exit 2
out=${OUT:-$PWD/runs}
case $out in /*) ;; *) out=$PWD/$out ;; esac
marbo=${MARBO:-$(command -v marbo || echo "$here/../../build/release/program/marbo")}
case $marbo in */*) ;; *) marbo=$(command -v -- "$marbo" || echo "$marbo") ;; esac
[ -x "$marbo" ] && [ -f "$marbo" ] || die "cannot run marbo: $marbo (set MARBO)"
case $marbo in /*) ;; *) marbo=$PWD/$marbo ;; esac

# The sweep: the header names the globals, each further line is one set of their values.
sweep=()
while IFS= read -r line || [ -n "$line" ]; do
  line=${line%$'\r'}
  if [ -n "${line//[[:space:]]/}" ]; then sweep+=("$line"); fi
done <"$here/sweep.txt" || die "cannot read $here/sweep.txt"
lines=$((${#sweep[@]} - 1))
[ "$lines" -ge 1 ] || die "no parameter lines in $here/sweep.txt"
read -r -a names <<<"${sweep[0]}"
read -r -a values <<<"${sweep[(task + lines - 1) % lines + 1]}"
[ ${#names[@]} -eq ${#values[@]} ] ||
  die "sweep.txt: \"${sweep[(task + lines - 1) % lines + 1]}\" does not match \"${sweep[0]}\""
seed_base=$((1000 * task))

dir=$out/task-$task
rm -rf -- "$dir"
mkdir -p -- "$dir" || exit 2
cp -- "$here/replicates.mrb" "$here/fire.lse" "$here/replicate.scn" "$dir/" || exit 2
{
  printf 'task\t%s\n' "$task"
  printf 'seedBase\t%s\n' "$seed_base"
  for i in "${!names[@]}"; do printf '%s\t%s\n' "${names[$i]}" "${values[$i]}"; done
} >"$dir/task.txt"
settings="\$task\$ = $task"$'\n'"seedBase = $seed_base"
for i in "${!names[@]}"; do settings+=$'\n'"${names[$i]} = ${values[$i]}"; done
awk -v settings="$settings" '{ print } /^\/\/ task settings/ { print settings }' \
  "$here/replicate.scn" >"$dir/task.scn" || exit 2

cd "$dir" || exit 2
# A stopped task: its status names the signal.
stopped() {
  local number
  number=$(kill -l "$signal")
  echo "stopped by signal $number" >status
  echo "task $task: stopped by signal $number (in $dir)" >&2
  if [ -f marbo.err ]; then sed "s/^/task $task: /" marbo.err >&2; fi
  exit $((128 + number))
}
[ -z "$signal" ] || stopped
# marbo runs in the background so that a signal reaches the trap at once; a wait that a
# trapped signal ends is waited again, until marbo's own end.
MARBO_LOG_DIR=$dir "$marbo" -p task.scn >marbo.out 2>marbo.err &
pid=$!
[ -z "$signal" ] || kill -s "$signal" "$pid" 2>/dev/null
while :; do
  seen=$traps
  wait "$pid"
  status=$?
  [ "$traps" -ne "$seen" ] || break
done
[ -z "$signal" ] || [ "$status" -eq 0 ] || stopped
echo "$status" >status
if [ "$status" -ne 0 ]; then
  echo "task $task: marbo exited with status $status (in $dir)" >&2
  sed "s/^/task $task: /" marbo.err >&2
fi
exit "$status"
