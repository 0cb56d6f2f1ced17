#!/usr/bin/env bash
# Mapping in the measuring window, driven from outside as a user drives it
# (xdotool): the example house's camera and measured points loaded through
# the menu with a plain photograph of its size; "Mapování" (Ctrl+Shift+M),
# the plane Z = 20 of its facade typed into "Povrch: rovina…"; two points
# clicked, a line of three vertices drawn (L, clicks, Enter), a stray click
# taken back with Ctrl+Z, a vertex dragged; saved as a GeoPackage
# (Ctrl+Shift+S). The saved coordinates are those stelvar-cli --map gives
# for the saved image positions, the line is a line; "Půdorys" shows it;
# the file loaded back
# ("Načíst prvky…") saves the same values again; a change left unsaved is
# asked about ("Uložit změny?") when the program is quit; "Viditelný terén"
# shades the photograph where its rays meet a terrain model.
# Needs Xvfb, xdotool, xwininfo, ImageMagick, numpy and ogr2ogr; without them skipped.
#   mapping_xvfb.sh SOURCE_DIR STELVAR STELVAR_CLI PYTHON
set -uo pipefail
examples=$1/examples
program=$2
cli=$3
python=$4

for tool in Xvfb xdotool xwininfo import convert ogr2ogr; do
  if ! command -v "$tool" >/dev/null; then
    echo "mapping_xvfb: SKIPPED, $tool is missing (Debian packages xvfb xdotool x11-utils imagemagick gdal-bin)"
    exit 77
  fi
done
"$python" -c 'import numpy' 2>/dev/null || { echo "mapping_xvfb: SKIPPED, numpy is missing"; exit 77; }

work=$(mktemp -d)
server=""
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "mapping_xvfb: $1"
  [ -n "${MAPPING_XVFB_SHOT:-}" ] && import -window root "$MAPPING_XVFB_SHOT" 2>/dev/null
  [ -s "$work/program.log" ] && { echo "--- program output"; cat "$work/program.log"; }
  exit 1
}
patience=${WINDOW_XVFB_PATIENCE:-30}
source "$(dirname "$0")/xvfb_server.sh"
start_xvfb

mkdir -p "$work/home" "$work/files" "$work/runtime"
chmod 700 "$work/runtime"
cp "$examples/camera.txt" "$examples/points.txt" "$work/files/"
# A plain photograph of the house's frame (grey 60): the points are measured already.
convert -size 6023x3975 xc:'rgb(60,60,60)' -depth 8 "$work/files/house.png" || fail "cannot write the photograph"

ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:strict_string_checks=0" \
  HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime" \
  LANG=C.UTF-8 LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb "$program" >>"$work/program.log" 2>&1 &
app=$!

wait_for() {
  local what=$1
  shift
  local deadline=$((SECONDS + patience))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "waited $patience s for $what"
    kill -0 "$app" 2>/dev/null || fail "the program ended while waiting for $what"
    sleep 0.1
  done
}
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
windows() { xdotool search --all --onlyvisible --pid "$app" --name '.' 2>/dev/null | sort; }
all_windows() { xdotool search --all --onlyvisible --pid "$app" --name '' 2>/dev/null | sort; }
new_window() {
  local id
  id=$(comm -13 <(printf '%s\n' "$1") <(windows) | head -n 1)
  [ -n "$id" ] && echo "$id"
}
found_new_window() { new_window "$1" >/dev/null; }
opened() { [ -n "$(comm -13 <(printf '%s\n' "$1") <(all_windows))" ]; }
geometry() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  wx=$X wy=$Y ww=$WIDTH wh=$HEIGHT
}
# TEXT typed into the dialog that a command opens (the command given as the
# rest of the arguments, run by xdotool), Enter until it closes.
type_into() {
  local text=$1 before dialog deadline
  shift
  before=$(windows)
  "$@"
  wait_for "the dialog" found_new_window "$before"
  dialog=$(new_window "$before")
  xdotool windowfocus --sync "$dialog"
  xdotool key ctrl+a
  xdotool type --delay 5 "$text"
  deadline=$((SECONDS + patience))
  while viewable "$dialog"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the dialog did not take $text"
    xdotool key Return
    sleep 0.5
  done
}
main_menu() {
  local before
  before=$(all_windows)
  geometry "$main"
  xdotool mousemove $((wx + 12)) $((wy + 8)) sleep 0.2 click 1
  wait_for "the menu" opened "$before"
  xdotool key --delay 80 $(printf 'Down %.0s' $(seq "$1")) Return
}
# "Mapování" of the measuring window (Alt+P opens it at its first item) >
# the item DOWNS presses of Down reach.
map_menu() {
  local before
  before=$(all_windows)
  xdotool windowfocus --sync "$view"
  xdotool key alt+p
  wait_for "the menu Mapování" opened "$before"
  [ "$1" -gt 0 ] && xdotool key --delay 80 $(printf 'Down %.0s' $(seq "$1"))
  xdotool key Return
}

wait_for "the main window" sh -c "xdotool search --all --onlyvisible --pid $app --name '^Stelvar\$' >/dev/null 2>&1"
main=$(xdotool search --all --onlyvisible --pid "$app" --name '^Stelvar$' | head -n 1)
# "Načíst kameru" (the first item), "Načíst orientaci" (the third), "Načíst
# snímek" (the fifth once points are loaded).
type_into "$work/files/camera.txt" main_menu 1
type_into "$work/files/points.txt" main_menu 3
type_into "$work/files/house.png" main_menu 5
wait_for "Měření snímku" sh -c "xdotool search --all --onlyvisible --pid $app --name '^Měření snímku' >/dev/null 2>&1"
view=$(xdotool search --all --onlyvisible --pid "$app" --name '^Měření snímku' | head -n 1)
xdotool windowmove --sync "$view" 0 0
xdotool windowsize --sync "$view" 1270 1000
xdotool windowfocus --sync "$view"
xdotool key ctrl+shift+m
sleep 0.3
xdotool key 0
sleep 0.5

# The photograph's place on the screen (its grey 60 within the window):
# "left top scale".
locate() {
  import -window root -crop "$ww"x"$wh"+"$wx"+"$wy" +repage -depth 8 "ppm:$work/shot.ppm" 2>/dev/null
  "$python" - "$work/shot.ppm" <<'PY'
import sys
import numpy as np
data = open(sys.argv[1], "rb").read()
parts = data.split(maxsplit=4)
w, h = int(parts[1]), int(parts[2])
rgb = np.frombuffer(parts[4][-w * h * 3:], np.uint8).reshape(h, w, 3).astype(int)
photo = (np.abs(rgb - 60) <= 2).all(axis=2)
ys = np.nonzero(photo.sum(axis=1) > 300)[0]
xs = np.nonzero(photo.sum(axis=0) > 200)[0]
left, right, top = xs[0], xs[-1] + 1, ys[0]
print(left, top, "%.6f" % ((right - left) / 6023.0))
PY
}
geometry "$view"
located() { locate >"$work/located" 2>/dev/null; }
wait_for "the photograph on the screen" located
read -r pl pt ps <"$work/located"
screen_at() { awk -v x="$1" -v y="$2" -v l="$pl" -v t="$pt" -v s="$ps" -v ox="$wx" -v oy="$wy" \
  'BEGIN { printf "%d %d\n", ox + l + x * s, oy + t + y * s }'; }
click_image() {
  local sx sy
  read -r sx sy < <(screen_at "$1" "$2")
  xdotool mousemove "$sx" "$sy" sleep 0.3 click 1
  sleep 0.4
}

# The facade's plane, Z = 20 in the house's frame ("Povrch: rovina…").
type_into "z=20" map_menu 1
xdotool windowfocus --sync "$view"
# Two points (the tool at first), a line of three vertices, Enter.
click_image 2240 1700
click_image 3410 1760
xdotool key l
click_image 1500 3000
click_image 2950 3050
# A stray vertex, taken back.
click_image 4000 2600
xdotool key ctrl+z
sleep 0.3
click_image 4500 3100
xdotool key Return
sleep 0.3
# The second point dragged further right.
read -r sx sy < <(screen_at 3410 1760)
xdotool mousemove "$sx" "$sy" sleep 0.3 mousedown 1 sleep 0.2 mousemove $((sx + 20)) "$sy" sleep 0.2 \
  mousemove $((sx + 40)) "$sy" sleep 0.3 mouseup 1
sleep 0.5

saved=$work/files/facade.gpkg
type_into "$saved" xdotool key ctrl+shift+s
wait_for "the saved features" test -s "$saved"
sleep 0.3
dump() { ogr2ogr -f CSV /vsistdout/ "$1" points -select feature,vertex,x_px,y_px,X,Y,Z,ell_a,ell_b,sigma_Z,flagged 2>/dev/null; }
dump "$saved" >"$work/saved.csv" || fail "cannot read the saved GeoPackage"
[ "$(tail -n +2 "$work/saved.csv" | wc -l)" -eq 5 ] || fail "not five vertices saved: $(cat "$work/saved.csv")"
[ "$(ogrinfo -q "$saved" features 2>/dev/null | grep -c LINESTRING)" -eq 1 ] || fail "the line is not saved as a line"
# The dragged point lies right of where it was clicked.
tr -d '"' <"$work/saved.csv" | awk -F, 'NR == 3 { exit !($1 == 2 && $3 > 3410 + 100) }' ||
  fail "the drag did not move point 2: $(sed -n 3p "$work/saved.csv")"
# The mapping of the same image positions by stelvar-cli: the same object
# coordinates and ellipses, every one on the plane.
"$cli" --camera "$examples/camera.txt" --points "$examples/points.txt" --method resection --map "$saved" \
  --plane z=20 --map-out "$work/check.gpkg" >"$work/cli.log" 2>&1 || fail "stelvar-cli --map: $(cat "$work/cli.log")"
dump "$work/check.gpkg" >"$work/check.csv"
"$python" - "$work/saved.csv" "$work/check.csv" <<'PY' || fail "the window's mapping differs from stelvar-cli's"
import csv, sys
saved = list(csv.DictReader(open(sys.argv[1])))
check = list(csv.DictReader(open(sys.argv[2])))
assert len(saved) == len(check) == 5, (len(saved), len(check))
for s, c in zip(saved, check):
    assert abs(float(s["x_px"]) - float(c["x_px"])) < 1e-9 and abs(float(s["y_px"]) - float(c["y_px"])) < 1e-9, (s, c)
    for key in ("X", "Y", "Z", "ell_a", "ell_b", "sigma_Z"):
        assert abs(float(s[key]) - float(c[key])) <= 1e-6 * max(1, abs(float(c[key]))), (key, s, c)
    assert abs(float(s["Z"]) - 20) < 1e-6 and float(s["ell_a"]) > 0, s
PY
echo "mapping_xvfb: two points and a line mapped on the facade as stelvar-cli maps them, undo and drag by hand"

# "Půdorys" (the last item): a window of its own, the line drawn in cyan.
before=$(windows)
map_menu 10
wait_for "Půdorys" found_new_window "$before"
plan=$(new_window "$before")
xdotool getwindowname "$plan" | grep -q '^Půdorys$' || fail "not the plan: $(xdotool getwindowname "$plan")"
cyan_in_plan() {
  geometry "$plan"
  [ "$(import -window root -crop "$ww"x"$wh"+"$wx"+"$wy" +repage txt:- 2>/dev/null |
    grep -c 'srgb(\([0-9]\|[1-9][0-9]\),2[0-9][0-9],2[0-9][0-9])')" -gt 20 ]
}
wait_for "the line on the plan" cyan_in_plan
xdotool windowunmap "$plan"
geometry "$view"

# Loaded back after everything is taken back (Ctrl+Z): saved again, the same values.
xdotool windowfocus --sync "$view"
for _ in $(seq 8); do xdotool key ctrl+z; sleep 0.1; done
type_into "$saved" map_menu 7
sleep 0.5
type_into "$work/files/again.gpkg" map_menu 9
wait_for "the features saved again" test -s "$work/files/again.gpkg"
sleep 0.3
dump "$work/files/again.gpkg" >"$work/again.csv"
cmp -s "$work/saved.csv" "$work/again.csv" || fail "loaded back, the features differ: $(diff "$work/saved.csv" "$work/again.csv")"
[ "$(ogrinfo -q "$work/files/again.gpkg" features 2>/dev/null | grep -c LINESTRING)" -eq 1 ] ||
  fail "loaded back, the line is no longer a line"

# A point added and left unsaved: quitting asks "Uložit změny?"; Escape (Storno) keeps the program.
xdotool windowfocus --sync "$view"
xdotool key b
click_image 3000 1000
before=$(windows)
geometry "$main"
xdotool windowraise "$main"
xdotool windowfocus --sync "$main"
sleep 0.3
xdotool mousemove $((wx + 12)) $((wy + 8)) sleep 0.2 click 1
sleep 0.5
xdotool key Up Return
wait_for "the question Uložit změny?" found_new_window "$before"
question=$(new_window "$before")
xdotool getwindowname "$question" | grep -q 'Stelvar' || fail "not the question: $(xdotool getwindowname "$question")"
xdotool windowfocus --sync "$question" key Escape
sleep 0.5
kill -0 "$app" 2>/dev/null || fail "Storno ended the program"
echo "mapping_xvfb: loaded back as saved, unsaved features asked about when quitting"

# A terrain model of the facade (flat, Z = 20, "Povrch: model terénu…") and
# "Viditelný terén" (the last item): the photograph shaded green where its
# rays meet the model.
{
  printf 'ncols 60\nnrows 60\nxllcorner 70\nyllcorner 20\ncellsize 1\n'
  for _ in $(seq 60); do printf '20 %.0s' $(seq 60); echo; done
} >"$work/files/facade.asc"
type_into "$work/files/facade.asc" map_menu 2
sleep 0.3
map_menu 11
green_on_photo() {
  geometry "$view"
  [ "$(import -window root -crop "$ww"x"$wh"+"$wx"+"$wy" +repage txt:- 2>/dev/null |
    grep -c 'srgb([2-4][0-9],1[0-3][0-9],[4-7][0-9])')" -gt 1000 ]
}
wait_for "the seen terrain shaded on the photograph" green_on_photo
map_menu 11
no_green() { ! green_on_photo; }
wait_for "the shading gone" no_green
kill -0 "$app" 2>/dev/null || fail "the program ended"
echo "mapping_xvfb: the terrain seen from the camera shaded on the photograph and taken off"
exit 0
