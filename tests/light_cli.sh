#!/usr/bin/env bash
# stelvar-cli loads Qt only to draw: --help, --version and a computation
# load no Qt library (the loader's own list of what it maps, LD_DEBUG), while
# --plot opens the pictures' library and draws, also through a link to the
# program. A program without that library beside it, or with a broken one,
# says so in a "Chyba" line and fails; its other runs are untouched.
#   light_cli.sh SOURCE_DIR STELVAR_CLI VERSION
set -u
source_dir=$1
cli=$2
version=$3
examples=$source_dir/examples
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "light_cli: $*" >&2
  failures=$((failures + 1))
}

# Runs stelvar-cli ($1, then its arguments) with the loader reporting every
# library it loads into $work/libs; stdout and stderr into $work/out, $work/err.
traced() {
  local program=$1
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/trace" \
    "$program" "$@" >"$work/out" 2>"$work/err"
  local status=$?
  cat "$work"/trace.* >"$work/libs" 2>/dev/null
  rm -f "$work"/trace.*
  return $status
}
photo=(--camera "$examples/camera.txt" --points "$examples/points.txt")

# Without --plot: no Qt library at all, the loader having been heard.
for run in "--help" "--version" "${photo[*]} --method resection" "${photo[*]} --method voxel --json"; do
  # shellcheck disable=SC2086 # the example paths have no spaces
  traced "$cli" $run || fail "$run: exit status $?"
  grep -q 'calling init: .*libc\.so' "$work/libs" || fail "$run: the loader's trace is empty"
  if grep -q 'libQt6' "$work/libs"; then
    fail "$run loads Qt: $(grep -o '[^ /]*libQt6[^ ]*' "$work/libs" | sort -u | tr '\n' ' ')"
  fi
  if grep -q 'libproj' "$work/libs"; then
    fail "$run loads PROJ: $(grep -o '[^ /]*libproj[^ ]*' "$work/libs" | sort -u | tr '\n' ' ')"
  fi
  if grep -q 'libgdal' "$work/libs"; then
    fail "$run loads GDAL: $(grep -o '[^ /]*libgdal[^ ]*' "$work/libs" | sort -u | tr '\n' ' ')"
  fi
done
# --map on a plane with CSV files needs no GDAL; a terrain model opens the
# GIS library and GDAL with it, no Qt.
printf 'id,x,y\nA,3000,2000\n' >"$work/features.csv"
# shellcheck disable=SC2068 # the example paths have no spaces
traced "$cli" ${photo[@]} --method resection --map "$work/features.csv" --plane z=20 --map-out "$work/mapped.csv" ||
  fail "--map --plane: exit status $? $(cat "$work/err")"
grep -q 'libgdal' "$work/libs" && fail "--map on a plane with CSV files loads GDAL"
# shellcheck disable=SC2068
traced "$cli" ${photo[@]} --method resection --map "$work/features.csv" --surface "$work/missing.tif" \
  --map-out "$work/mapped.csv" && fail "--surface with a missing model succeeded"
grep -q 'calling init: .*libgdal' "$work/libs" || fail "--surface did not load GDAL"
grep -q 'libQt6' "$work/libs" && fail "--surface loads Qt"
# --crs: the reference systems' library and PROJ with it, no Qt.
traced "$cli" --camera "$examples/camera.txt" --points "$examples/points-wgs84.txt" --crs EPSG:4326 \
  --method resection || fail "--crs: exit status $? $(cat "$work/err")"
grep -q 'calling init: .*libproj' "$work/libs" || fail "--crs did not load PROJ"
grep -q 'libQt6' "$work/libs" && fail "--crs loads Qt"
traced "$cli" --version
[ "$(cat "$work/out")" = "stelvar-cli $version" ] || fail "--version printed '$(cat "$work/out")'"
[ -s "$work/err" ] && fail "--version wrote to standard error: $(cat "$work/err")"

# --plot: the pictures' library and Qt with it, and the picture.
traced "$cli" "${photo[@]}" --method resection --plot "$work/photo.svg" || fail "--plot: exit status $?"
grep -q 'calling init: .*libQt6Gui' "$work/libs" || fail "--plot did not load Qt Gui"
grep -q '<svg' "$work/photo.svg" 2>/dev/null || fail "--plot wrote no picture"

# Through a link in another folder (as bin/stelvar-cli): the library is
# found beside the program the link leads to.
mkdir "$work/links"
ln -s "$cli" "$work/links/stelvar-cli"
(cd "$work/links" && traced ./stelvar-cli "${photo[@]}" --plot "$work/linked.png") ||
  fail "--plot through a link: exit status $? $(cat "$work/err")"
[ -s "$work/linked.png" ] || fail "--plot through a link wrote no picture"

# --rectify: the GIS library and GDAL with it, no Qt; a copy of the
# program without the library says so and writes nothing.
if /usr/bin/python3 "$examples/make_rectify_examples.py" facade "$work/facade.pgm" 2>"$work/err"; then
  rectify=(--method resection --photo "$work/facade.pgm" --plane z=20 --pixel-size 0.02)
  traced "$cli" "${photo[@]}" "${rectify[@]}" --rectify "$work/facade.tif" || fail "--rectify: exit status $? $(cat "$work/err")"
  grep -q 'calling init: .*libgdal' "$work/libs" || fail "--rectify did not load GDAL"
  grep -q 'libQt6' "$work/libs" && fail "--rectify loads Qt"
  [ -s "$work/facade.tif" ] || fail "--rectify wrote no raster"
  mkdir -p "$work/nogis/bin"
  cp "$cli" "$work/nogis/bin/stelvar-cli"
  traced "$work/nogis/bin/stelvar-cli" "${photo[@]}" "${rectify[@]}" --rectify "$work/none.tif"
  status=$?
  [ "$status" -eq 1 ] || fail "a missing GIS library: exit status $status, expected 1"
  grep -q "^Chyba - knihovnu GIS (GDAL) nelze načíst: .*libstelvar_gis.so" "$work/err" ||
    fail "a missing GIS library: no Chyba line naming it: $(cat "$work/err")"
  [ -e "$work/none.tif" ] && fail "a missing GIS library left a raster"
else
  fail "the facade photograph was not made: $(cat "$work/err")"
fi

# A copy of the program alone: no library beside it nor in an install.
mkdir -p "$work/alone/bin"
cp "$cli" "$work/alone/bin/stelvar-cli"
alone=$work/alone/bin/stelvar-cli
traced "$alone" "${photo[@]}" --method resection || fail "without the library a computation fails"
traced "$alone" "${photo[@]}" --plot "$work/none.svg"
status=$?
[ "$status" -eq 1 ] || fail "a missing library: exit status $status, expected 1"
grep -q "^Chyba - knihovnu obrázků nelze načíst: $work/alone/bin/libstelvar_pictures.so ani " "$work/err" ||
  fail "a missing library: no Chyba line naming it: $(cat "$work/err")"
[ -e "$work/none.svg" ] && fail "a missing library left a picture"
traced "$alone" "${photo[@]}" --plot "$work/none.svg" --json
grep -q '"Chyba - knihovnu obrázků nelze načíst: ' "$work/out" || fail "--json does not list the Chyba line"
# A file that is no library, where the library belongs.
echo "not a library" >"$work/alone/bin/libstelvar_pictures.so"
traced "$alone" "${photo[@]}" --plot "$work/none.svg"
status=$?
[ "$status" -eq 1 ] || fail "a broken library: exit status $status, expected 1"
grep -q "^Chyba - knihovnu obrázků nelze načíst: .*libstelvar_pictures.so" "$work/err" ||
  fail "a broken library: no Chyba line: $(cat "$work/err")"

[ "$failures" -eq 0 ] || exit 1
echo "light_cli ok"
