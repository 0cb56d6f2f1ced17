#!/usr/bin/env bash
# The measuring view on a virtual X server, driven from outside as a user
# drives it (xdotool): "Soubor" > "Načíst snímek" through the menu and the
# file dialog opens a generated photograph (left half black, right half
# white) in "Měření snímku"; the wheel over the black half zooms about the
# pointer until only black is in sight; the key 0 fits the photograph again;
# a drag at 1:1 (key 1) pans it. What the view shows is read from the screen.
# Needs Xvfb, xdotool, xwininfo and ImageMagick; without them it is skipped.
#   photo_xvfb.sh STELVAR
set -uo pipefail
program=$1

for tool in Xvfb xdotool xwininfo import convert; do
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
  [ -s "$work/program.log" ] && { echo "--- program output"; cat "$work/program.log"; }
  exit 1
}
patience=${WINDOW_XVFB_PATIENCE:-30}

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
server=$!
exec 3>&-
for _ in $(seq $((patience * 10))); do
  [ -s "$work/display" ] && break
  kill -0 "$server" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb gave no display"
export DISPLAY=":$(head -n 1 "$work/display")"

mkdir -p "$work/home" "$work/files" "$work/runtime"
chmod 700 "$work/runtime"
photo=$work/files/halves.png
convert -size 1200x900 xc:black -fill white -draw "rectangle 600,0 1199,899" "$photo" ||
  fail "cannot make the photograph"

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

# "Soubor" > "Načíst snímek": the fifth item, the fourth the keys reach
# ("Zobrazit orientaci" is disabled until points are loaded).
before=$(all_windows)
geometry "$main"
xdotool mousemove $((wx + 12)) $((wy + 8)) sleep 0.2 click 1
wait_for "the menu" opened "$before"
before=$(windows)
xdotool key --delay 80 Down Down Down Down Return
wait_for "the file dialog" found_new_window "$before"
dialog=$(new_window "$before")
xdotool windowfocus --sync "$dialog"
xdotool key ctrl+a
xdotool type --delay 5 "$photo"
deadline=$((SECONDS + patience))
while viewable "$dialog"; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the file dialog did not take $photo"
  xdotool key Return
  sleep 0.5
done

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

kill -0 "$app" 2>/dev/null || fail "the program ended"
echo "photo_xvfb: opened through the menu, zoomed, fitted and panned"
exit 0
