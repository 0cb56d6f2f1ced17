#!/usr/bin/env bash
# Runs each fuzz target of a built fuzz folder: first every kept reproducer
# in fuzz/regressions/<target>/ once (a fixed fault must stay fixed), then
# the fuzzer itself for FUZZ_SECONDS, starting from the seeds in
# fuzz/corpus/<target>/. New inputs it finds stay in the build folder; a
# crash, a leak or a hang stops with the input saved and a non-zero exit.
#
#   fuzz/run.sh BUILD_DIR SECONDS TARGET...
set -uo pipefail

build=$1
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)

# Inputs are small files; max_len keeps the control-point target able to
# grow a few hundred lines, the whole sequence a little more.
max_len() {
  case $1 in
    camera_file) echo 4096 ;;
    control_points) echo 32768 ;;
    least_squares) echo 512 ;;
    *) echo 8192 ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
for target in "$@"; do
  binary=$build/fuzz/fuzz_$target
  if [ ! -x "$binary" ]; then
    echo "fuzz: $binary is not built" >&2
    status=1
    continue
  fi
  corpus=$build/corpus/$target
  artifacts=$build/artifacts/$target/
  mkdir -p "$corpus" "$artifacts"

  regressions=$here/regressions/$target
  if compgen -G "$regressions/*" >/dev/null; then
    if ! "$binary" -runs=1 "$regressions"/* >"$build/regressions-$target.log" 2>&1; then
      echo "fuzz: $target: a kept reproducer fails again (see $build/regressions-$target.log)" >&2
      status=1
      continue
    fi
  fi

  echo "fuzz: $target for ${seconds}s"
  log=$build/fuzz-$target.log
  "$binary" -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=25 \
    -dict="$here/numbers.dict" \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts" \
    "$corpus" "$here/corpus/$target" >"$log" 2>&1
  rc=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  if [ $rc -ne 0 ]; then
    echo "fuzz: $target FAILED after ${runs:-?} runs; input in $artifacts, log $log" >&2
    grep -E 'ERROR|invariant broken|SUMMARY|runtime error' "$log" | head -5 >&2
    status=1
  else
    echo "fuzz: $target: ${runs:-?} runs, no fault; corpus $(ls "$corpus" | wc -l) inputs"
  fi
done
exit $status
