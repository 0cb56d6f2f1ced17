#!/usr/bin/env bash
# The README's stelvar-cli examples, pasted as a user pastes them in the
# project's root after `make test`: in a copy of the examples beside a bin/
# link like the one the Makefile makes. Every line must succeed, and the
# files they write must go to the temporary folder, not into the checkout.
# HEADING names the README section (default: the CLI's).
#   readme_cli.sh SOURCE_DIR STELVAR_CLI [HEADING]
set -euo pipefail
source_dir=$1
cli=$2
heading=${3:-From a terminal}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root/bin" "$work/tmp"
cp -r "$source_dir/examples" "$root/"
ln -s "$cli" "$root/bin/stelvar-cli"

# The first fenced block after the heading of the section.
awk -v heading="## $heading" 'index($0, heading) == 1 { section = 1; next }
     section && /^```/ { if (inside) exit; inside = 1; next }
     inside' "$source_dir/README.md" >"$work/examples.sh"
fail() { echo "readme_cli: $1"; echo "--- the block:"; cat "$work/examples.sh"; exit 1; }
grep -q 'stelvar-cli' "$work/examples.sh" || fail "no stelvar-cli example found in README.md"

before=$(cd "$root" && find . | sort)
if ! (cd "$root" && TMPDIR=$work/tmp bash -e "$work/examples.sh") >"$work/stdout" 2>"$work/stderr"; then
  cat "$work/stderr"
  fail "an example failed"
fi
after=$(cd "$root" && find . | sort)
if [ "$before" != "$after" ]; then
  diff <(echo "$before") <(echo "$after") || true
  fail "the examples left files in the checkout"
fi

written=$(find "$work/tmp" -type f | wc -l)
[ "$written" -gt 0 ] || fail "the examples wrote no file to the temporary folder"
empty=$(find "$work/tmp" -type f -empty)
[ -z "$empty" ] || fail "empty output: $empty"
echo "readme_cli: $(grep -c "^[^#]*stelvar-cli" "$work/examples.sh") commands ran, $written files written to the temporary folder"
