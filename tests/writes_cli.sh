#!/usr/bin/env bash
# Every write of stelvar-cli either happens or says that it failed: its saves
# onto a FIFO, a device, a protected file, a locked folder, past a file size
# limit, its standard output to a full device or a closed descriptor, its
# settings checked before any write, and one file named as input and output.
# The cases that need permissions to bind run as "nobody" when the test runs
# as root (as CI does). Nothing outside the test's own folder is written.
#   writes_cli.sh SOURCE_DIR STELVAR_CLI
set -uo pipefail
source_dir=$1

work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"
# A copy of the program where an unprivileged user may run it.
cp "$2" "$work/stelvar-cli"
cli=$work/stelvar-cli
cp "$source_dir/examples/camera.txt" "$source_dir/examples/points.txt" "$work/"
chmod 644 "$work/camera.txt" "$work/points.txt"
cd "$work" || exit 1

failures=0
fail() {
  echo "writes_cli: $1"
  [ -f err ] && sed 's/^/  stderr: /' err
  failures=$((failures + 1))
}
# Runs the program on the example files with the extra options; status in
# $status, standard error in err, standard output in out.
run() {
  "$cli" --camera camera.txt --points points.txt "$@" >out 2>err
  status=$?
}
as_nobody() {
  if [ "$(id -u)" = 0 ]; then
    setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
  else
    "$@"
  fi
}
no_temporary() { ! ls -A "${1:-.}" | grep -q '^\.stv'; }

run --save-protocol reference.txt
[ "$status" = 0 ] || fail "the reference save failed"
protocol_size=$(wc -c <reference.txt)

# 1. A FIFO is written for its reader and stays a FIFO.
mkfifo fifo
cat fifo >from_fifo &
run --save-protocol fifo
wait
[ "$status" = 0 ] && [ -p fifo ] && [ "$(wc -c <from_fifo)" = "$protocol_size" ] ||
  fail "FIFO: status $status, $(wc -c <from_fifo) bytes read, fifo $(stat -c %F fifo)"

# 1. /dev/stdout into a pipe: the protocol saved into the pipe, after the
# protocol area printed to it.
size=$("$cli" --camera camera.txt --points points.txt --save-protocol /dev/stdout 2>err | wc -c)
[ "${PIPESTATUS[0]}" = 0 ] && [ "$size" -gt "$protocol_size" ] || fail "/dev/stdout: $size bytes"

# 1. A device of the test's own (where one can be made): written as a
# device, its error reported, never replaced by a file.
if mknod full c 1 7 2>/dev/null && { : >full; } 2>/dev/null; then
  run --save-protocol full
  [ "$status" = 1 ] && [ -c full ] && grep -q "Chyba - protokol nebyl uložen" err ||
    fail "device: status $status, $(stat -c %F full)"
fi

# 2. A protected file is refused with the reason, for both saves.
echo old >ro.txt
chmod 444 ro.txt
for option in --save-protocol --export-corrected; do
  as_nobody "$cli" --camera camera.txt --points points.txt "$option" ro.txt >out 2>err
  status=$?
  [ "$status" = 1 ] && [ "$(cat ro.txt)" = old ] && grep -q "chráněn proti zápisu" err ||
    fail "$option onto a read-only file: status $status"
done

# 6. A writable file in a folder that may not be written: written in place.
mkdir locked
echo old >locked/w.txt
chmod 666 locked/w.txt
chmod 555 locked
as_nobody "$cli" --camera camera.txt --points points.txt --save-protocol locked/w.txt >out 2>err
status=$?
[ "$status" = 0 ] && cmp -s locked/w.txt reference.txt && no_temporary locked ||
  fail "writable file in a locked folder: status $status"
chmod 755 locked

# 6. A name as long as the folder allows.
long=$(printf 'n%.0s' $(seq 254))
run --save-protocol "$long"
[ "$status" = 0 ] && cmp -s "$long" reference.txt || fail "254-byte name: status $status"

# 5. The file size limit fails the save with its line; the old file stays
# and no temporary file is left. (The subshell writes only to a pipe.)
echo old >big.txt
(
  ulimit -f 1
  "$cli" --camera camera.txt --points points.txt --method resection --save-protocol big.txt 2>&1 >/dev/null
  echo "status $?"
) | cat >limit.log
grep -q "status 1" limit.log && grep -q "Chyba - protokol nebyl uložen" limit.log && [ "$(cat big.txt)" = old ] &&
  no_temporary || fail "file size limit: $(cat limit.log)"

# 3. Standard output that cannot be written: exit 1 and one line.
"$cli" --camera camera.txt --points points.txt >/dev/full 2>err
status=$?
[ "$status" = 1 ] && [ "$(grep -c "standard output could not be written" err)" = 1 ] ||
  fail "standard output to /dev/full: status $status"
"$cli" --camera camera.txt --points points.txt --json >&- 2>err
status=$?
[ "$status" = 1 ] && grep -q "standard output could not be written" err || fail "closed standard output: status $status"
# A reader that stops early: quiet, whether SIGPIPE ends the program or not.
awk 'BEGIN { for (i = 1; i <= 3000; i++)
  printf "{\"id\":\"%d\",\"camera\":\"camera.txt\",\"points\":\"points.txt\"}\n", i }' >many.jsonl
for pipe in default ignored; do
  (
    [ "$pipe" = ignored ] && trap '' PIPE
    "$cli" --batch many.jsonl --jobs 1 2>err | head -c 100 >/dev/null
    echo "${PIPESTATUS[0]}" >pipe_status
  )
  status=$(cat pipe_status)
  [ "$status" != 0 ] && ! grep -q "standard output" err || fail "| head, SIGPIPE $pipe: status $status"
done

# 4. A setting that does not convert stops the run before any file is
# written; with --json the usage error is a JSON document too.
for json in "" --json; do
  rm -f exp.txt
  run --export-corrected exp.txt --method voxel --decimals x $json
  [ "$status" = 2 ] && [ ! -e exp.txt ] && grep -q -- "--decimals: 'x'" err || fail "--decimals x $json: status $status"
  if [ -n "$json" ]; then
    grep -q '"usageError": "--decimals' out && grep -q '"exitCode": 2' out || fail "--decimals x --json: $(cat out)"
  fi
done

# 10. One file as input and output, by any name: wrong usage, nothing run.
cp points.txt keep.txt
ln -s points.txt alias.txt
for args in "--save-protocol points.txt" "--save-protocol ./alias.txt" "--export-corrected $work/points.txt" \
  "--export-corrected camera.txt" "--export-corrected same.txt --save-protocol ./same.txt"; do
  # shellcheck disable=SC2086
  run $args
  [ "$status" = 2 ] && cmp -s points.txt keep.txt && [ ! -e same.txt ] && grep -q "name the same file" err &&
    ! grep -q "Načten soubor" err || fail "same file ($args): status $status"
done
# Standard output appended to an input, the manifest included.
"$cli" --camera camera.txt --points points.txt >>points.txt 2>err
status=$?
[ "$status" = 2 ] && cmp -s points.txt keep.txt && grep -q -- "--points and standard output name the same file" err ||
  fail "standard output onto the points: status $status"
printf '{"id": "a", "camera": "camera.txt", "points": "points.txt"}\n' >manifest.jsonl
cp manifest.jsonl manifest.keep
for manifest in manifest.jsonl -; do
  "$cli" --batch "$manifest" <manifest.jsonl >>manifest.jsonl 2>err
  status=$?
  [ "$status" = 2 ] && cmp -s manifest.jsonl manifest.keep && grep -q -- "--batch and standard output" err ||
    fail "standard output onto the manifest ($manifest): status $status"
done
# One file for standard output and error is meant so.
"$cli" --camera camera.txt --points points.txt >both.txt 2>&1
status=$?
[ "$status" = 0 ] && grep -q "Parametry kamery načteny" both.txt || fail "> both.txt 2>&1: status $status"

if [ "$failures" -gt 0 ]; then
  echo "writes_cli: $failures failed"
  exit 1
fi
echo "writes_cli: every case passed"
