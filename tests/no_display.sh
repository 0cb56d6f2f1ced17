#!/usr/bin/env bash
# The window program started with an empty environment, as from a terminal
# without a display: it must end by itself with status 1 and one line that
# says so and names the ways on, not abort inside Qt. --version answers
# there all the same.
#   no_display.sh STELVAR VERSION
set -u
program=$1
version=$2

said=$(timeout 60 env -i "$program" --version 2>&1 </dev/null)
status=$?
if [ "$status" -ne 0 ] || [ "$said" != "stelvar $version" ]; then
  echo "no_display: --version gave status $status and '$said', expected 0 and 'stelvar $version'"
  exit 1
fi

output=$(timeout 60 env -i "$program" 2>&1 </dev/null)
status=$?
fail() { echo "no_display: $1"; echo "output: $output"; exit 1; }

[ "$status" -eq 1 ] || fail "exit status $status, expected 1"
[ "$(printf '%s\n' "$output" | wc -l)" -eq 1 ] || fail "expected one line"
case $output in Chyba*) ;; *) fail "the line does not start with Chyba" ;; esac
for part in displej DISPLAY WAYLAND_DISPLAY "xvfb-run make run" "./bin/stelvar-cli"; do
  case $output in *"$part"*) ;; *) fail "the line does not name $part" ;; esac
done
echo "no_display: $output"
