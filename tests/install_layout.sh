#!/usr/bin/env bash
# `make install` staged as a packager stages it (DESTDIR), without building:
# the Makefile's install-built rule into a folder of the test's own. Checks
# that exactly the expected files land where a Debian desktop, user and
# python3 look; that the programs and the module are stripped there, while a
# plain `cmake --install` keeps the programs' symbols; that the desktop entry
# validates without a hint; that the examples' README names only installed
# scripts; and that python3, with no PYTHONPATH, imports the installed module
# from the folder its own path has for the prefix (/usr/local and /usr).
#   install_layout.sh SOURCE_DIR BUILD_DIR [PYTHON]   (no PYTHON: no module built)
set -euo pipefail
source_dir=$1
build=$2
python=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "install_layout: $*" >&2
  exit 1
}
# A make run by ctest under `make test` must not take the outer make's
# options or job server.
plain_make() { env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make --no-print-directory -s "$@"; }

prefix=/usr/local
stage=$work/stage
plain_make -C "$source_dir" install-built BUILD="$build" PREFIX=$prefix DESTDIR="$stage" >/dev/null
root=$stage$prefix
[ -d "$root" ] || fail "nothing installed under DESTDIR$prefix"

# Every installed file, and nothing else (no test program, library or
# stray file in a shared folder).
expected=(
  bin/stelvar bin/stelvar-cli lib/stelvar/libstelvar_pictures.so lib/stelvar/libstelvar_reference.so
  lib/stelvar/libstelvar_gis.so
  share/applications/stelvar.desktop share/icons/hicolor/scalable/apps/stelvar.svg
  share/doc/stelvar/README.md
  share/doc/stelvar/examples/README.md share/doc/stelvar/examples/camera.txt
  share/doc/stelvar/examples/points.txt share/doc/stelvar/examples/points-sjtsk.txt
  share/doc/stelvar/examples/points-wgs84.txt
  share/doc/stelvar/examples/orient_example.py
  share/doc/stelvar/examples/make_examples.py share/doc/stelvar/examples/orient_dask.py
  share/doc/stelvar/examples/make_landscape.py share/doc/stelvar/examples/facade-features.csv
  share/doc/stelvar/examples/facade-lines.geojson share/doc/stelvar/examples/make_rectify_examples.py
)
if [ -n "$python" ]; then
  version=$("$python" -c 'import sys; print("python%d.%d" % sys.version_info[:2])')
  expected+=("lib/$version/dist-packages/stelvar.pyi" "lib/$version/dist-packages/stelvar.MODULE")
fi
installed=$(cd "$root" && find . -type f | sed 's|^\./||; s|/stelvar\.cpython-[^/]*\.so$|/stelvar.MODULE|' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [ "$installed" != "$wanted" ]; then
  diff <(echo "$wanted") <(echo "$installed") >&2 || true
  fail "installed files differ from the expected ones (< expected, > installed)"
fi

has_symbols() { readelf -S "$1" | grep '\.symtab' >/dev/null; }
for file in bin/stelvar bin/stelvar-cli $(cd "$root" && find lib -name '*.so' 2>/dev/null); do
  if has_symbols "$root/$file"; then fail "$file is not stripped"; fi
done
# A packager's plain install keeps them (for a debug package).
cmake --install "$build" --prefix "$work/plain" >/dev/null
has_symbols "$work/plain/bin/stelvar-cli" || fail "cmake --install stripped bin/stelvar-cli"

desktop=$root/share/applications/stelvar.desktop
grep -qx 'Exec=stelvar' "$desktop" || fail "Exec is not stelvar"
grep -qx 'Icon=stelvar' "$desktop" || fail "Icon is not stelvar"
command -v desktop-file-validate >/dev/null ||
  fail "desktop-file-validate is missing (scripts/install-deps installs desktop-file-utils)"
said=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $said"
[ -z "$said" ] || fail "desktop-file-validate: $said"

examples=$root/share/doc/stelvar/examples
for script in $(grep -oE '[A-Za-z0-9_./-]+\.(py|sh)\b' "$examples/README.md" | sort -u); do
  [ -e "$examples/$(basename "$script")" ] || fail "the examples' README names $script, which is not installed"
done

"$root/bin/stelvar-cli" --camera "$examples/camera.txt" --points "$examples/points.txt" --method resection \
  >/dev/null 2>&1 || fail "the installed stelvar-cli does not orient the installed examples"
# --plot from the installed tree: the program finds its pictures' library.
"$root/bin/stelvar-cli" --camera "$examples/camera.txt" --points "$examples/points.txt" --plot "$work/installed.png" \
  >/dev/null 2>"$work/plot.err" || fail "the installed stelvar-cli does not draw: $(cat "$work/plot.err")"

# --crs from the installed tree: the program finds its reference systems' library.
"$root/bin/stelvar-cli" --camera "$examples/camera.txt" --points "$examples/points-wgs84.txt" --crs EPSG:4326 \
  --method resection >/dev/null 2>"$work/crs.err" || fail "the installed stelvar-cli does not take --crs: $(cat "$work/crs.err")"
# --map onto a terrain model from the installed tree: the program finds its GIS library.
python3 "$examples/make_landscape.py" "$work" || fail "the installed make_landscape.py does not run"
"$root/bin/stelvar-cli" --camera "$work/landscape-camera.txt" --points "$work/landscape-points.txt" --method resection \
  --map "$work/landscape-features.csv" --surface "$work/landscape.asc" --map-out "$work/mapped.gpkg" >/dev/null \
  2>"$work/map.err" || fail "the installed stelvar-cli does not map: $(cat "$work/map.err")"

# python3 with no PYTHONPATH and no user folder (-I), the module folders of
# its own path under the prefix looked up in the staged tree first: as it
# will find the module after the real install. EXAMPLES given: the
# installed orient_example.py runs with it.
import_check() {
  local stage=$1 prefix=$2 examples=$3
  env -u PYTHONPATH "$python" -I - "$stage" "$prefix" "$examples" <<'END' || fail "python3 does not import the module installed under $2"
import os, runpy, sys
stage, prefix, examples = sys.argv[1:4]
# before each (numpy and the standard library stay the real ones)
path = []
for p in sys.path:
    if p.startswith(prefix + "/") and p.endswith("-packages"):
        path.append(stage + p)
    path.append(p)
sys.path = path
import stelvar
where = os.path.dirname(stelvar.__file__)
assert where.startswith(stage + prefix + "/"), stelvar.__file__
assert os.path.isfile(os.path.join(where, "stelvar.pyi")), "no stubs beside " + stelvar.__file__
if examples:
    sys.stdout = open(os.devnull, "w")
    runpy.run_path(os.path.join(examples, "orient_example.py"), run_name="__main__")
END
}
if [ -n "$python" ]; then
  import_check "$stage" "$prefix" "$examples"
  # A Debian package's prefix: lib/python3/dist-packages.
  env DESTDIR="$work/usr-stage" cmake --install "$build" --prefix /usr --component python --strip >/dev/null
  [ -f "$work/usr-stage/usr/lib/python3/dist-packages/stelvar.pyi" ] ||
    fail "under /usr the module is not in lib/python3/dist-packages"
  import_check "$work/usr-stage" /usr ""
fi
echo "install layout ok"
