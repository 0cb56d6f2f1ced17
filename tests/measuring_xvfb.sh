#!/usr/bin/env bash
# Measuring the example house on a generated photograph of its targets (a
# white disc at each point's position in examples/points.txt, blurred, with
# noise), driven from outside as a user drives it (xdotool): the camera,
# the photograph and the object points loaded through the menu; four points
# measured by clicks a few pixels off their targets (snapped to the
# targets' centres); "Změřit zbývající body" (Ctrl+M) measures the rest;
# the centre computed from the saved measurement lies within 1 mm of the one
# of the true positions, in under 30 input events. Then: a row chosen in
# the list brings its point into view, and the view's keys still work; an
# Alt-click keeps the raw click and Ctrl+Z undoes it as one step; a cleared
# tick box draws the point as left out; "Přichytit k terči" switched off in
# the window's menu measures the click itself.
# Needs Xvfb, xdotool, xwininfo, ImageMagick and numpy; without them skipped.
#   measuring_xvfb.sh SOURCE_DIR STELVAR STELVAR_CLI PYTHON
set -uo pipefail
examples=$1/examples
program=$2
cli=$3
python=$4

for tool in Xvfb xdotool xwininfo import convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "measuring_xvfb: SKIPPED, $tool is missing (Debian packages xvfb xdotool x11-utils imagemagick)"
    exit 77
  fi
done
"$python" -c 'import numpy' 2>/dev/null || { echo "measuring_xvfb: SKIPPED, numpy is missing"; exit 77; }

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
  echo "measuring_xvfb: $1"
  [ -n "${MEASURING_XVFB_SHOT:-}" ] && import -window root "$MEASURING_XVFB_SHOT" 2>/dev/null
  [ -s "$work/program.log" ] && { echo "--- program output"; cat "$work/program.log"; }
  exit 1
}
patience=${WINDOW_XVFB_PATIENCE:-30}
source "$(dirname "$0")/xvfb_server.sh"
start_xvfb

mkdir -p "$work/home" "$work/files" "$work/runtime"
chmod 700 "$work/runtime"
cp "$examples/camera.txt" "$work/files/camera.txt"
awk '{ print $1, $2, $3, $4 }' "$examples/points.txt" >"$work/files/objects.txt"
# The photograph: grey 60, discs of 24 px (white, 230) seen somewhat askew.
"$python" - "$examples/points.txt" "$work/files/house.pgm" <<'PY' || fail "cannot render the photograph"
import sys
import numpy as np
points = np.loadtxt(sys.argv[1])
w, h = 6023, 3975
image = np.full((h, w), 60.0)
s = 8
for x, y in points[:, 4:6]:
    i0, j0 = int(x) - 20, int(y) - 20
    yy, xx = np.mgrid[0:40 * s, 0:40 * s]
    u, v = i0 + (xx + 0.5) / s - x, j0 + (yy + 0.5) / s - y
    share = ((u * u) / 12.0 ** 2 + (v * v) / 10.0 ** 2 <= 1).reshape(40, s, 40, s).mean(axis=(1, 3))
    share = np.pad(share, 1, mode="edge")
    share = (share[:-2] + 2 * share[1:-1] + share[2:]) / 4
    share = (share[:, :-2] + 2 * share[:, 1:-1] + share[:, 2:]) / 4
    image[j0:j0 + 40, i0:i0 + 40] += 170 * share
image += np.random.default_rng(3).normal(0, 2, image.shape)
with open(sys.argv[2], "wb") as f:
    f.write(b"P5 %d %d 255\n" % (w, h))
    f.write(np.clip(np.round(image), 0, 255).astype(np.uint8).tobytes())
PY
convert "$work/files/house.pgm" "$work/files/house.png" || fail "cannot write the photograph"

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
# FILE typed into the file dialog that a command opens (the command given
# as the rest of the arguments, run by xdotool).
type_file() {
  local file=$1 before dialog deadline
  shift
  before=$(windows)
  "$@"
  wait_for "the file dialog" found_new_window "$before"
  dialog=$(new_window "$before")
  xdotool windowfocus --sync "$dialog"
  xdotool key ctrl+a
  xdotool type --delay 5 "$file"
  deadline=$((SECONDS + patience))
  while viewable "$dialog"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the file dialog did not take $file"
    xdotool key Return
    sleep 0.5
  done
}
# "Soubor" of the main window > the item DOWNS presses of Down reach.
main_menu() {
  local before
  before=$(all_windows)
  geometry "$main"
  xdotool mousemove $((wx + 12)) $((wy + 8)) sleep 0.2 click 1
  wait_for "the menu" opened "$before"
  xdotool key --delay 80 $(printf 'Down %.0s' $(seq "$1")) Return
}

wait_for "the main window" sh -c "xdotool search --all --onlyvisible --pid $app --name '^Stelvar\$' >/dev/null 2>&1"
main=$(xdotool search --all --onlyvisible --pid "$app" --name '^Stelvar$' | head -n 1)
# "Načíst kameru" (the first item), "Načíst předmětové body" (the fifth
# the keys reach), "Načíst snímek" (the fifth once points are loaded).
type_file "$work/files/camera.txt" main_menu 1
type_file "$work/files/objects.txt" main_menu 5
type_file "$work/files/house.png" main_menu 5
wait_for "Měření snímku" sh -c "xdotool search --all --onlyvisible --pid $app --name '^Měření snímku' >/dev/null 2>&1"
view=$(xdotool search --all --onlyvisible --pid "$app" --name '^Měření snímku' | head -n 1)
xdotool windowmove --sync "$view" 0 0
xdotool windowsize --sync "$view" 1270 1000
xdotool windowfocus --sync "$view"
xdotool key 0
sleep 0.5

# Where things are on the screen, read from a screenshot: the photograph
# (its grey 60) within the window, and the list's rows (their grid lines)
# right of the view. Prints "left top scale listx row0 rowheight".
locate() {
  import -window root -crop "$ww"x"$wh"+"$wx"+"$wy" +repage -depth 8 "ppm:$work/shot.ppm" 2>/dev/null
  "$python" - "$work/shot.ppm" <<'PY'
import sys
import numpy as np
data = open(sys.argv[1], "rb").read()
parts = data.split(maxsplit=4)
w, h = int(parts[1]), int(parts[2])
rgb = np.frombuffer(parts[4][-w * h * 3:], np.uint8).reshape(h, w, 3).astype(int)
grey = rgb[:, :, 0]
neutral = (np.abs(rgb[:, :, 0] - rgb[:, :, 1]) < 4) & (np.abs(rgb[:, :, 1] - rgb[:, :, 2]) < 4)
photo = neutral & (np.abs(grey - 60) <= 6)
rows, cols = np.nonzero(photo)
# The photograph's extent: where most of a row or column is its grey.
ys = np.nonzero(photo.sum(axis=1) > 200)[0]
xs = np.nonzero(photo.sum(axis=0) > 200)[0]
left, right, top, bottom = xs[0], xs[-1] + 1, ys[0], ys[-1] + 1
scale = (right - left) / 6023.0
# The view's background (48) ends where the list begins.
view = neutral & (np.abs(grey - 48) <= 2)
middle = (top + bottom) // 2
line = view[middle] | photo[middle]
end = right + np.nonzero(~line[right:])[0][0]
listx = end + np.nonzero(grey[middle, end:] > 250)[0][0]
# Grid lines of the list: rows of the list's first column darker than its white.
column = rgb[:, listx + 30, :].sum(axis=1)
# From the view's top (the first row of its background at its left edge).
vtop = np.nonzero(view[:, 5] | photo[:, 5])[0][0]
lines = [y for y in range(vtop, h - 1) if column[y] < 3 * 235 and column[y + 1] >= 3 * 235]
steps = np.diff(lines)
height = int(np.median(steps[steps > 15])) if len(steps) else 30
first = [y for y, d in zip(lines, list(steps) + [0]) if abs(d - height) <= 2][0]
print(left, top, "%.6f" % scale, listx, first, height)
PY
}
geometry "$view"
located() { locate >"$work/located" 2>/dev/null; }
wait_for "the photograph and the list on the screen" located
read -r pl pt ps lx r0 rh <"$work/located"
# The screen position of image position X Y, and back.
screen_at() { awk -v x="$1" -v y="$2" -v l="$pl" -v t="$pt" -v s="$ps" -v ox="$wx" -v oy="$wy" \
  'BEGIN { printf "%d %d\n", ox + l + x * s, oy + t + y * s }'; }
truth() { awk -v n="$1" -v c="$2" '$1 == n { print $c }' "$examples/points.txt"; }
events=0
click_at() {
  xdotool mousemove "$1" "$2" sleep 0.3 click 1
  events=$((events + 1))
  sleep 0.4
}

# Points 101 to 104 by hand: a click two screen pixels off each target.
# With no point chosen the first click offers 101 (a click takes it); the
# next unmeasured point is chosen after each.
for n in 101 102 103 104; do
  read -r sx sy < <(screen_at "$(truth "$n" 5)" "$(truth "$n" 6)")
  sx=$((sx + 2)) sy=$((sy - 1))
  if [ "$n" = 101 ]; then
    before=$(all_windows)
    click_at "$sx" "$sy"
    wait_for "the offer of point 101" opened "$before"
    # The offer opens with its first item under the pointer.
    xdotool sleep 0.3 mousemove $((sx + 8)) $((sy + 6)) sleep 0.3 click 1
    events=$((events + 1))
    sleep 0.5
  else
    click_at "$sx" "$sy"
  fi
done
# "Změřit zbývající body", then the measurement saved (Ctrl+S, a file name).
xdotool key ctrl+m
events=$((events + 1))
sleep 1
save() {
  rm -f "$work/files/measured.txt"
  xdotool windowfocus --sync "$view"
  type_file "$work/files/measured.txt" xdotool key ctrl+s
  wait_for "the saved measurement" test -s "$work/files/measured.txt"
  sleep 0.3
}
save
saved() { awk -v n="$1" -v c="$2" '$1 == n { print $c }' "$work/files/measured.txt"; }
[ "$(wc -l <"$work/files/measured.txt")" -eq 10 ] || fail "not all ten points measured: $(cat "$work/files/measured.txt")"
# Every point centred within 0.05 px of its target, the clicked ones too
# (the raw clicks lay some ten pixels off).
paste <(tr -d '\r' <"$work/files/measured.txt" | sort -n) <(sort -n "$examples/points.txt") |
  awk '{ dx = $5 - $11; dy = $6 - $12; if (dx * dx + dy * dy > 0.05 * 0.05) { print; bad = 1 } } END { exit bad }' ||
  fail "a point not centred on its target"
centre() {
  "$cli" --camera "$work/files/camera.txt" --points "$1" --method resection --json 2>/dev/null |
    "$python" -c 'import json, sys; d = json.load(sys.stdin)["final"]; c = d.get("centre") or [d["X0"], d["Y0"], d["Z0"]]; print(*c)'
}
read -r tx ty tz < <(centre "$examples/points.txt") || fail "no orientation of the true positions"
read -r mx my mz < <(centre "$work/files/measured.txt") || fail "no orientation of the measurement"
awk -v a="$tx" -v b="$ty" -v c="$tz" -v d="$mx" -v e="$my" -v f="$mz" \
  'BEGIN { exit !((a - d) ^ 2 + (b - e) ^ 2 + (c - f) ^ 2 < 0.001 ^ 2) }' ||
  fail "the centre $mx $my $mz is more than 1 mm from $tx $ty $tz"
[ "$events" -lt 30 ] || fail "$events input events to measure the house"
echo "measuring_xvfb: the house measured in $events input events (4 points by hand, the rest found)"

# A row chosen in the list (point 108) brings its point into view at 2:1:
# the middle of the view shows its white target. The view's keys work
# after it: 0 fits the photograph again, and the middle shows background.
geometry "$view"
# The view's middle: that of the fitted photograph.
view_middle() { awk -v l="$pl" -v t="$pt" -v s="$ps" -v ox="$wx" -v oy="$wy" \
  'BEGIN { printf "%d %d\n", ox + l + 3011.5 * s, oy + t + 1987.5 * s }'; }
bright_at() {
  local v
  v=$(import -window root -crop "6x6+$(($1 - 3))+$(($2 - 3))" +repage png:- 2>/dev/null |
    convert - -colorspace gray -format '%[fx:mean]' info:)
  awk -v v="$v" -v lo="$3" -v hi="$4" 'BEGIN { exit !(v >= lo && v <= hi) }'
}
xdotool mousemove $((wx + lx + 30)) $((wy + r0 + 7 * rh + rh / 2)) sleep 0.3 click 1
sleep 0.5
# (Read beside the symbol's cross, inside the target.)
read -r mx my < <(view_middle)
mx=$((mx + 10)) my=$((my + 10))
wait_for "point 108 in the middle of the view" bright_at "$mx" "$my" 0.7 1
xdotool key 0
wait_for "the fitted photograph after choosing a row" bright_at "$mx" "$my" 0 0.35

# Point 105 re-measured by an Alt-click four screen pixels off its target:
# the raw click is kept (some twenty pixels off); Ctrl+Z gives the centred
# position back in one step.
xdotool mousemove $((wx + lx + 30)) $((wy + r0 + 4 * rh + rh / 2)) sleep 0.3 click 1 sleep 0.3 key 0
sleep 0.3
x105=$(saved 105 5)
read -r sx sy < <(screen_at "$(truth 105 5)" "$(truth 105 6)")
xdotool mousemove $((sx + 4)) "$sy" sleep 0.3 keydown alt click 1 keyup alt
sleep 0.5
save
awk -v a="$(saved 105 5)" -v t="$(truth 105 5)" 'BEGIN { exit !(a - t > 5) }' ||
  fail "the Alt-click was centred: x $(saved 105 5), target at $(truth 105 5)"
xdotool windowfocus --sync "$view" key ctrl+z
sleep 0.5
save
[ "$(saved 105 5)" = "$x105" ] || fail "Ctrl+Z did not give 105 back: $(saved 105 5), was $x105"

# The tick box of point 110 cleared: its symbol turns from yellow (used)
# to grey (left out of the orientation).
yellow_near() {
  import -window root -crop "24x24+$(($1 - 12))+$(($2 - 12))" +repage txt:- 2>/dev/null |
    grep -c 'srgb(2[0-9][0-9],\(1[7-9][0-9]\|2[0-4][0-9]\),\([0-9]\|[1-5][0-9]\))' || true
}
read -r sx sy < <(screen_at "$(truth 110 5)" "$(truth 110 6)")
[ "$(yellow_near "$sx" "$sy")" -gt 0 ] || fail "point 110 is not drawn as used"
xdotool mousemove $((wx + lx + 12)) $((wy + r0 + 9 * rh + rh / 2)) sleep 0.3 click 1
sleep 0.8
no_yellow() { [ "$(yellow_near "$sx" "$sy")" -eq 0 ]; }
wait_for "point 110 drawn as left out" no_yellow

# "Přichytit k terči" off (Alt+M opens the menu at its first item; the
# fourth): a click on point 106
# measures the click itself.
xdotool windowfocus --sync "$view"
xdotool mousemove $((wx + lx + 30)) $((wy + r0 + 5 * rh + rh / 2)) sleep 0.3 click 1 sleep 0.3 key 0
before=$(all_windows)
xdotool key alt+m
wait_for "the menu Měření" opened "$before"
xdotool key --delay 80 Down Down Down Return
sleep 0.3
read -r sx sy < <(screen_at "$(truth 106 5)" "$(truth 106 6)")
xdotool mousemove $((sx + 3)) "$sy" sleep 0.3 click 1
sleep 0.5
save
awk -v a="$(saved 106 5)" -v t="$(truth 106 5)" 'BEGIN { exit !(a - t > 5) }' ||
  fail "with snapping off the click was centred: x $(saved 106 5), target at $(truth 106 5)"

kill -0 "$app" 2>/dev/null || fail "the program ended"
echo "measuring_xvfb: snapped clicks, Změřit zbývající body, a row brought into view with the keys after it, Alt-click and its undo, a tick box and snapping switched off"
exit 0
