#!/usr/bin/env bash
# The measuring view on a virtual X server, driven from outside as a user
# drives it (xdotool): "Soubor" > "Načíst snímek" through the menu and the
# file dialog opens a generated photograph (left half black, right half
# white) in "Měření snímku"; the wheel over the black half zooms about the
# pointer until only black is in sight; the key 0 fits the photograph again;
# a drag at 1:1 (key 1) pans it; Shift shows the loupe; an arrow, + and −
# move and zoom the view; the button "Převzít odhad kamery" fills the
# camera fields; object points loaded, a click measures one and "Uložit
# měření" saves it. What the windows show is read from the screen.
# Needs Xvfb, xdotool, xwininfo and ImageMagick; without them it is skipped.
#   photo_xvfb.sh STELVAR
set -uo pipefail
program=$1

for tool in Xvfb xdotool xwininfo import convert compare python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "photo_xvfb: SKIPPED, $tool is missing (Debian packages xvfb xdotool x11-utils imagemagick)"
    exit 77
  fi
done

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
  echo "photo_xvfb: $1"
  [ -n "${PHOTO_XVFB_SHOT:-}" ] && import -window root "$PHOTO_XVFB_SHOT" 2>/dev/null
  [ -s "$work/program.log" ] && { echo "--- program output"; cat "$work/program.log"; }
  exit 1
}
patience=${WINDOW_XVFB_PATIENCE:-30}

source "$(dirname "$0")/xvfb_server.sh"
start_xvfb

mkdir -p "$work/home" "$work/files" "$work/runtime"
chmod 700 "$work/runtime"
# A JPEG with EXIF (focal length 24.3 mm, 400 pixels per mm on the focal
# plane), which suggests a camera constant of 9720 pixels.
photo=$work/files/halves.jpg
convert -size 1200x900 xc:black -fill white -draw "rectangle 600,0 1199,899" -quality 100 "$work/plain.jpg" ||
  fail "cannot make the photograph"
python3 - "$work/plain.jpg" "$photo" <<'PY' || fail "cannot add EXIF to the photograph"
import struct, sys
def entry(tag, kind, count, value):
    return struct.pack('<HHI', tag, kind, count) + value.ljust(4, b'\0')
# TIFF header, IFD0 with one entry (the EXIF IFD at 26), the EXIF IFD with
# FocalLength, FocalPlaneXResolution (rationals at 68 and 76) and its unit (cm).
ifd0 = struct.pack('<H', 1) + entry(0x8769, 4, 1, struct.pack('<I', 26)) + struct.pack('<I', 0)
exif = (struct.pack('<H', 3) + entry(0x920A, 5, 1, struct.pack('<I', 68)) +
        entry(0xA20E, 5, 1, struct.pack('<I', 76)) + entry(0xA210, 3, 1, struct.pack('<H', 3)) +
        struct.pack('<I', 0))
tiff = b'II*\0' + struct.pack('<I', 8) + ifd0 + exif + struct.pack('<IIII', 243, 10, 4000, 1)
assert len(b'II*\0' + struct.pack('<I', 8) + ifd0 + exif) == 68
app1 = b'Exif\0\0' + tiff
jpeg = open(sys.argv[1], 'rb').read()
open(sys.argv[2], 'wb').write(jpeg[:2] + b'\xff\xe1' + struct.pack('>H', len(app1) + 2) + app1 + jpeg[2:])
PY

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
# The mean brightness (0 black .. 1 white) of a screen rectangle W H X Y.
brightness() {
  import -window root -crop "$1x$2+$3+$4" +repage png:- 2>/dev/null |
    convert - -colorspace gray -format '%[fx:mean]' info:
}
# Waits until the rectangle's brightness lies within LOW .. HIGH.
brightness_between() {
  local value
  value=$(brightness "$3" "$4" "$5" "$6")
  awk -v v="$value" -v lo="$1" -v hi="$2" 'BEGIN { exit !(v >= lo && v <= hi) }'
}

wait_for "the main window" sh -c "xdotool search --all --onlyvisible --pid $app --name '^Stelvar\$' >/dev/null 2>&1"
main=$(xdotool search --all --onlyvisible --pid "$app" --name '^Stelvar$' | head -n 1)

# "Soubor" > menu item, reached by DOWNS presses of Down, then FILE typed
# into the file dialog that opens.
menu_file() {
  local downs=$1 file=$2 before dialog deadline
  before=$(all_windows)
  geometry "$main"
  xdotool mousemove $((wx + 12)) $((wy + 8)) sleep 0.2 click 1
  wait_for "the menu" opened "$before"
  before=$(windows)
  xdotool key --delay 80 $(printf 'Down %.0s' $(seq "$downs")) Return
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
# "Soubor" > "Načíst snímek": the fifth item, the fourth the keys reach
# ("Zobrazit orientaci" is disabled until points are loaded).
menu_file 4 "$photo"

wait_for "Měření snímku" sh -c "xdotool search --all --onlyvisible --pid $app --name '^Měření snímku' >/dev/null 2>&1"
view=$(xdotool search --all --onlyvisible --pid "$app" --name '^Měření snímku' | head -n 1)
xdotool windowfocus --sync "$view"
geometry "$view"
# A band across the middle of the view: half black, half white when fitted.
bx=$((wx + ww / 2 - 200)) by=$((wy + wh / 2 - 60))
wait_for "the fitted photograph" brightness_between 0.4 0.6 400 120 "$bx" "$by"

# Twelve notches over the black half: 32:1 about the pointer, all black.
xdotool mousemove $((wx + ww / 4)) $((wy + wh / 2)) sleep 0.2
for _ in $(seq 12); do xdotool click 4; sleep 0.05; done
wait_for "the zoom into the black half" brightness_between 0 0.05 400 120 "$bx" "$by"

# 0 fits again.
xdotool key 0
wait_for "the fitted photograph again" brightness_between 0.4 0.6 400 120 "$bx" "$by"

# 1:1 about the middle puts the boundary (image x 600) in the middle of the
# view; a drag 100 pixels to the left moves it there, and a band just right
# of the middle turns from half black to white.
xdotool key 1
nx=$((wx + ww / 2 - 80))
wait_for "1:1" brightness_between 0.4 0.6 160 120 "$nx" "$by"
xdotool mousemove $((wx + ww / 2)) $((wy + wh / 2)) sleep 0.2 mousedown 1 sleep 0.1 \
  mousemove $((wx + ww / 2 - 50)) $((wy + wh / 2)) sleep 0.1 \
  mousemove $((wx + ww / 2 - 100)) $((wy + wh / 2)) sleep 0.1 mouseup 1
wait_for "the drag" brightness_between 0.95 1 160 120 "$nx" "$by"

# The boundary now lies 100 pixels left of the middle. With Shift held over
# the black just left of it, the loupe beside the pointer shows that black
# at 8:1 where the view showed white; it goes with Shift.
edge=$((wx + ww / 2 - 100))
px=$((edge - 10)) py=$((wy + wh / 2 - 150))
# The loupe shows in the view's corner farthest from the pointer (lower
# right here, above the information line), away from the target pointed at.
lx=$((wx + ww - 132)) ly=$((wy + wh - 160))
xdotool mousemove "$px" "$py" sleep 0.2 mousemove $((px + 1)) "$py" sleep 0.2
wait_for "white in the lower right" brightness_between 0.95 1 80 80 "$lx" "$ly"
xdotool keydown shift sleep 0.2 mousemove "$px" "$py"
wait_for "the loupe" brightness_between 0 0.3 80 80 "$lx" "$ly"
xdotool keyup shift
wait_for "the loupe to go" brightness_between 0.95 1 80 80 "$lx" "$ly"

# The left arrow moves the view an eighth of its width (125 pixels) to the
# left: the boundary comes 25 pixels right of the middle, and the band is
# two thirds black. + doubles about the middle (the boundary 50 pixels to
# the right), − halves again.
xdotool key Left
wait_for "the arrow" brightness_between 0.25 0.45 160 120 "$nx" "$by"
xdotool key plus
wait_for "+" brightness_between 0.1 0.28 160 120 "$nx" "$by"
xdotool key minus
wait_for "−" brightness_between 0.25 0.45 160 120 "$nx" "$by"

# No camera is loaded: "Převzít odhad kamery" beside the information line
# puts the metadata's camera into the main window's fields. The windows are
# set apart first (no window manager places them here), and the field of
# the camera constant is compared before and after the click.
xdotool windowmove --sync "$main" 0 0
xdotool windowsize --sync "$view" 1000 560
xdotool windowmove --sync "$view" 0 460
geometry "$main"
menu=$((wh - 386))
field() { import -window root -crop "150x17+$((wx + 8 + 125 + 5))+$((wy + menu + 4 + 24 + 2))" +repage "$1" 2>/dev/null; }
field "$work/field-before.png"
field_changed() {
  field "$work/field-after.png"
  [ "$(compare -metric AE "$work/field-before.png" "$work/field-after.png" null: 2>&1)" != 0 ]
}
geometry "$view"
xdotool mousemove $((wx + ww - 60)) $((wy + wh - 12)) sleep 0.2 click 1
wait_for "the camera constant in its field" field_changed

# Measuring: "Soubor" > "Načíst předmětové body" (the fifth item the keys
# reach) loads four object points; a click on the left, black half of the
# fitted photograph with no point chosen offers point 1, a click takes it;
# "Soubor" > "Uložit měření" (the seventh, "Zobrazit orientaci" enabled by
# the points now) writes it, at an image position on the black half. The
# saved file shows each later step.
printf '1 10 20 30\n2 11 21 31\n3 12 22 32\n4 13 23 33\n' >"$work/files/objects.txt"
menu_file 5 "$work/files/objects.txt"
xdotool windowfocus --sync "$view"
xdotool key 0
geometry "$view"
before=$(all_windows)
xdotool mousemove $((wx + 100)) $((wy + wh / 2)) sleep 0.3 click 1
wait_for "the offer of point 1" opened "$before"
# The offer opens with its first item under the pointer.
xdotool sleep 0.3 mousemove $((wx + 108)) $((wy + wh / 2 + 6)) sleep 0.3 click 1
sleep 0.5
save_measured() {
  rm -f "$work/files/measured.txt"
  menu_file 7 "$work/files/measured.txt"
  wait_for "the saved measurement" test -s "$work/files/measured.txt"
  sleep 0.3
}
# The saved value of column $2 of point $1.
saved() { awk -v n="$1" -v c="$2" '$1 == n { print $c }' "$work/files/measured.txt"; }
save_measured
awk 'NR == 1 && $1 == 1 && $5 > 0 && $5 < 600 && $6 > 0 && $6 < 900 { ok = 1 } END { exit !ok }' \
  "$work/files/measured.txt" || fail "point 1 not measured on the black half: $(cat "$work/files/measured.txt")"
y1=$(saved 1 6)

# Point 2, chosen next, measured by a click below point 1; point 1's symbol
# dragged 80 screen pixels up.
xdotool windowfocus --sync "$view"
geometry "$view"
px=$((wx + 100)) py=$((wy + wh / 2))
xdotool mousemove "$px" $((py + 60)) sleep 0.3 click 1 sleep 0.3
xdotool mousemove "$px" "$py" sleep 0.2 mousedown 1 sleep 0.1 mousemove "$px" $((py - 40)) sleep 0.1 \
  mousemove "$px" $((py - 80)) sleep 0.1 mouseup 1 sleep 0.3
save_measured
[ "$(wc -l <"$work/files/measured.txt")" -eq 2 ] || fail "point 2 not measured: $(cat "$work/files/measured.txt")"
awk -v a="$(saved 1 6)" -v b="$y1" 'BEGIN { exit !(a < b - 40) }' || fail "point 1 not dragged: y $(saved 1 6), was $y1"

# Ctrl+Z twice (the drag, then point 2), Ctrl+Shift+Z once (point 2 again).
xdotool windowfocus --sync "$view"
xdotool key --delay 200 ctrl+z ctrl+z ctrl+shift+z
sleep 0.3
save_measured
[ "$(saved 1 6)" = "$y1" ] && [ -n "$(saved 2 6)" ] ||
  fail "undo and redo did not give point 1 back and point 2 again: $(cat "$work/files/measured.txt")"

# An unsaved change, then "Soubor" > "Konec" (the eighth item): "Uložit
# změny?" asks, and Storno (Escape) keeps the program running.
xdotool windowfocus --sync "$view"
xdotool key ctrl+z
before=$(all_windows)
geometry "$main"
xdotool mousemove $((wx + 12)) $((wy + 8)) sleep 0.2 click 1
wait_for "the menu" opened "$before"
before=$(windows)
xdotool key --delay 80 $(printf 'Down %.0s' $(seq 8)) Return
wait_for "Uložit změny?" found_new_window "$before"
question=$(new_window "$before")
xdotool windowfocus --sync "$question" key Escape
sleep 1
kill -0 "$app" 2>/dev/null || fail "the program ended although Storno was chosen"

kill -0 "$app" 2>/dev/null || fail "the program ended"
echo "photo_xvfb: opened through the menu, zoomed, fitted, panned, loupe, arrow, + and −, camera guess taken, points measured by clicks, dragged, undone, redone and saved; Konec asked first"
exit 0
