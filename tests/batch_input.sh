#!/usr/bin/env bash
# stelvar-cli --batch on manifests and files that are not plain files of
# short lines: a folder on standard input, an endless line from a device or a
# pipe (its error line at once, and the first Ctrl-C ends the run), a line
# after an overlong one, and the memory of endless point and camera files at
# one and at eight threads.
#   batch_input.sh SOURCE_DIR STELVAR_CLI
set -uo pipefail
source_dir=$1
cli=$2
# Job control, so a background run gets SIGINT as a terminal would send it.
set -m

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source_dir/examples/camera.txt" "$source_dir/examples/points.txt" "$work/"
cd "$work" || exit 1
failures=0
fail() {
  echo "batch_input: $1"
  failures=$((failures + 1))
}

# 1. A folder on standard input is the usage error a named folder is.
"$cli" --batch - <"$work" >out 2>err
status=$?
[ "$status" = 2 ] && grep -q 'is a folder' err || fail "a folder on standard input: status $status, $(cat err)"
"$cli" --batch "$work" >out 2>err
status=$?
[ "$status" = 2 ] && grep -q 'is a folder' err || fail "a folder named: status $status, $(cat err)"

# 2. An endless line is an error line as soon as it passes the limit, and the
# first Ctrl-C ends the run with the summary.
endless() {
  local what=$1
  shift
  # The files of the run before go first: the background run truncates them
  # only once it has started, and the wait below must not see the old line.
  rm -f out err
  "$@" >out 2>err &
  local pid=$!
  for _ in $(seq 100); do
    [ -s out ] && break
    sleep 0.1
  done
  grep -q '"line":1,"error":"Chyba - manifest, line 1: longer than 65536 bytes"' out ||
    fail "$what: no error line for the endless line: $(head -c 200 out)"
  kill -INT "$pid"
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    fail "$what: still running 5 s after Ctrl-C"
    kill -KILL "$pid"
  fi
  wait "$pid"
  status=$?
  [ "$status" = 1 ] || fail "$what: exit status $status after Ctrl-C, 1 wanted"
  grep -q 'interrupted after 1 photographs' err || fail "$what: no summary: $(cat err)"
}
endless "--batch /dev/zero" "$cli" --batch /dev/zero
endless "an endless line on standard input" "$cli" --batch - < <(yes x | tr -d '\n')

# 3. Reading goes on with the line after an overlong one.
good='{"id":"a","camera":"camera.txt","points":"points.txt"}'
{ head -c 100000 /dev/zero | tr '\0' x; echo; echo "$good"; } | "$cli" --batch - --method resection >out 2>err
status=$?
[ "$status" = 1 ] && [ "$(wc -l <out)" = 2 ] && grep -q '"line":1,"error"' out && ! sed -n 2p out | grep -q error ||
  fail "after an overlong line: status $status, $(cut -c 1-120 out)"

# 4. Endless camera and point files are read only as far as such a file can
# be long, by one thread at a time beyond a small share, so eight threads take
# about the memory of one.
for i in 1 2 3 4; do
  echo "{\"id\":\"p$i\",\"camera\":\"camera.txt\",\"points\":\"/dev/zero\"}"
  echo "{\"id\":\"c$i\",\"camera\":\"/dev/zero\",\"points\":\"points.txt\"}"
done >zero.jsonl
peak() {  # the largest resident size of the run, in kB
  python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$cli" --batch zero.jsonl --jobs "$1"
}
one=$(peak 1)
eight=$(peak 8)
echo "batch_input: peak memory of 8 lines of /dev/zero: $((one / 1024)) MB at 1 thread, $((eight / 1024)) MB at 8"
# AddressSanitizer's shadow memory and quarantine add tens of MB of their
# own to a sanitized build; the bound for one thread is then the program's
# share beside them, while the threads' bound below holds as it stands.
limit=48
# (grep reads all of ldd's list: with -q it could stop first, and under
# pipefail ldd's broken pipe would then fail the test of the condition.)
if ldd "$cli" 2>/dev/null | grep libasan >/dev/null; then limit=112; fi
[ "$one" -lt $((limit * 1024)) ] || fail "1 thread took $((one / 1024)) MB"
[ "$eight" -lt $((one + 16 * 1024)) ] || fail "8 threads took $((eight / 1024)) MB, 1 thread $((one / 1024)) MB"

exit $((failures > 0))
