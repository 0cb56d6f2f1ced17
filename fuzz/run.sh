#!/usr/bin/env bash
# Runs each fuzz target of a built fuzz folder: first every kept reproducer
# in fuzz/regressions/<target>/ once (a fixed fault must stay fixed), then
# the fuzzer itself for SECONDS, starting from the seeds in
# fuzz/corpus/<target>/. New inputs it finds stay in the build folder. The
# fuzzer runs in fork mode and goes on past a crash, a leak or a hang, so one
# known fault does not hide the next; every input that failed is listed at
# the end and makes the exit status non-zero.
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
    control_points | object_points) echo 32768 ;;
    least_squares) echo 512 ;;
    *) echo 8192 ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
stamp=$(date +%Y%m%d-%H%M%S)
for target in "$@"; do
  binary=$build/fuzz/fuzz_$target
  if [ ! -x "$binary" ]; then
    echo "fuzz: $binary is not built" >&2
    status=1
    continue
  fi
  corpus=$build/corpus/$target
  artifacts=$build/artifacts/$target/$stamp/
  mkdir -p "$corpus" "$artifacts"

  regressions=$here/regressions/$target
  if compgen -G "$regressions/*" >/dev/null; then
    if ! "$binary" -runs=1 -timeout=25 "$regressions"/* >"$build/regressions-$target.log" 2>&1; then
      echo "fuzz: $target: a kept reproducer fails again (see $build/regressions-$target.log)" >&2
      status=1
    fi
  fi

  echo "fuzz: $target for ${seconds}s"
  log=$build/fuzz-$target.log
  "$binary" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=25 -rss_limit_mb=2048 \
    -dict="$here/numbers.dict" -artifact_prefix="$artifacts" \
    "$corpus" "$here/corpus/$target" >"$log" 2>&1
  rc=$?
  runs=$(grep -oE '^#[0-9]+:' "$log" | tail -1 | tr -d '#:')
  found=$(find "$artifacts" -type f | sort)
  if [ $rc -ne 0 ] || [ -n "$found" ]; then
    echo "fuzz: $target: FAULTS after ${runs:-?} runs (log $log):" >&2
    for input in $found; do echo "  $input" >&2; done
    status=1
  else
    rmdir "$artifacts" 2>/dev/null
    echo "fuzz: $target: ${runs:-?} runs, no fault; corpus $(find "$corpus" -type f | wc -l) inputs"
  fi
done
exit $status
