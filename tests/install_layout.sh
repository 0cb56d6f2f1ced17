#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that the programs,
# the desktop entry, its icon and the examples land where a Debian desktop
# and user look for them, and that the installed stelvar-cli runs.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/stelvar bin/stelvar-cli share/applications/stelvar.desktop \
         share/icons/hicolor/scalable/apps/stelvar.svg share/doc/stelvar/examples/camera.txt \
         share/doc/stelvar/examples/points.txt; do
  if [ ! -e "$prefix/$f" ]; then
    echo "not installed: $f" >&2
    exit 1
  fi
done
grep -qx 'Exec=stelvar' "$prefix/share/applications/stelvar.desktop"
grep -qx 'Icon=stelvar' "$prefix/share/applications/stelvar.desktop"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/stelvar.desktop"
fi
"$prefix/bin/stelvar-cli" --camera "$prefix/share/doc/stelvar/examples/camera.txt" \
  --points "$prefix/share/doc/stelvar/examples/points.txt" --method resection >/dev/null 2>&1
echo "install layout ok"
