#!/usr/bin/env bash
# stelvar-cli --batch stopped by Ctrl-C (SIGINT) half way: it takes no new
# photograph, exits 1 with its summary, and what it wrote is exactly the
# uninterrupted run's output for the lines it got to.
#   batch_interrupt.sh SOURCE_DIR STELVAR_CLI
set -uo pipefail
source_dir=$1
cli=$2
# Both runs' protocols carry the same computation time.
export SOURCE_DATE_EPOCH=1700000000
# Job control, so the background run gets SIGINT as a terminal would send
# it (a non-interactive shell's background jobs otherwise ignore it).
set -m

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source_dir/examples/camera.txt" "$source_dir/examples/points.txt" "$work/"
lines=200000
awk -v n=$lines 'BEGIN { for (i = 1; i <= n; i++)
  printf "{\"id\":\"%d\",\"camera\":\"camera.txt\",\"points\":\"points.txt\"}\n", i }' >"$work/all.jsonl"
fail() { echo "batch_interrupt: $1"; cat "$work/err" 2>/dev/null; exit 1; }

# More workers in the thread check's stress mode.
jobs=2
case ${STELVAR_THREAD_STRESS:-0} in 0 | '') ;; *) jobs=6 ;; esac
# SIGINT set back to its default: a script started in the background of a
# non-interactive shell (nohup, CI) inherits it ignored, and the program
# rightly keeps ignoring it then.
env --default-signal=INT "$cli" --batch "$work/all.jsonl" --method resection --jobs $jobs >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 100); do
  [ -s "$work/out" ] && break
  sleep 0.1
done
sleep 0.3
kill -INT "$pid"
wait "$pid"
status=$?
[ "$status" -eq 1 ] || fail "exit status $status after SIGINT, 1 wanted"
grep -q "interrupted after" "$work/err" || fail "no summary of the interrupted run"

written=$(wc -l <"$work/out")
[ "$written" -gt 0 ] || fail "no line written before SIGINT"
[ "$written" -lt "$lines" ] || fail "the run finished before SIGINT; make the manifest longer"
[ -z "$(tail -c 1 "$work/out")" ] || fail "the last line was cut off"

head -n "$written" "$work/all.jsonl" >"$work/part.jsonl"
"$cli" --batch "$work/part.jsonl" --method resection --jobs 1 >"$work/expected" 2>/dev/null ||
  fail "the uninterrupted run of the same lines failed"
# The manifests' lines and folder are the same, so are their output lines.
cmp -s "$work/out" "$work/expected" || fail "the interrupted output is not the full run's first $written lines"
echo "batch_interrupt: $written of $lines lines written before SIGINT, exit status 1"
