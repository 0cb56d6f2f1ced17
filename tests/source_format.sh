#!/usr/bin/env bash
# Every C++ source follows the project's .clang-format: a change that does not
# is reformatted with `clang-format -i FILE` before it lands. Skipped (77)
# without clang-format (Debian package clang-format, in scripts/install-deps).
#   source_format.sh SOURCE_DIR
set -euo pipefail
cd "$1"
command -v clang-format >/dev/null || { echo "source_format: SKIPPED, clang-format is missing"; exit 77; }
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files 'src/*.cpp' 'src/*.h' 'src/*.inl' 'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' \
    'fuzz/*.h' 'tests/*.cpp')
else
  mapfile -t files < <(find src bench fuzz tests \( -name '*.cpp' -o -name '*.h' -o -name '*.inl' \) | sort)
fi
[ "${#files[@]}" -gt 0 ] || { echo "source_format: no sources found"; exit 1; }
if ! clang-format --dry-run --Werror "${files[@]}" 2>"${TMPDIR:-/tmp}/source_format.$$"; then
  grep -o '^[^:]*:[0-9]*' "${TMPDIR:-/tmp}/source_format.$$" | sort -u | head -20
  rm -f "${TMPDIR:-/tmp}/source_format.$$"
  echo "source_format: the places above do not follow .clang-format (clang-format -i FILE)"
  exit 1
fi
rm -f "${TMPDIR:-/tmp}/source_format.$$"
echo "source_format: ${#files[@]} files follow .clang-format"
