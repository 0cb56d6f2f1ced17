#!/usr/bin/env bash
# The window program on a virtual X server, driven as a user drives it: mouse
# and keys from outside the program (xdotool), through the X server, the way
# a person's input arrives. Three times it starts the program, loads the
# example files through the file dialogs and starts a genetic computation
# long enough to be stopped (about 7 s of CPU time), and stops it:
#   1. with a click on "Storno", after a click on the status list's scroll
#      bar that scrolled it: the list is back at its newest line afterwards;
#   2. with Escape;
#   3. by closing the main window as a window manager's close button does:
#      the run stops and the program ends by itself.
# Stopped runs add nothing to the protocol (saved through its button and
# dialog). The window carries the program's icon. A fourth time it orients
# the example house from a camera file with a wrong camera constant, the
# constant estimated, taken into the camera fields and saved.
# Needs Xvfb, xdotool, xprop and xwininfo (x11-utils) and ImageMagick's
# import and compare; without them it is skipped with a message. Every wait
# is bounded, and the server and the program are ended however the script
# ends. WINDOW_XVFB_SHOTS=FOLDER keeps a screenshot of each step.
#   window_xvfb.sh SOURCE_DIR STELVAR CLOSE_HELPER
set -uo pipefail
source_dir=$1
program=$2
send_close=$3

for tool in Xvfb xdotool xprop xwininfo import compare; do
  if ! command -v "$tool" >/dev/null; then
    echo "window_xvfb: SKIPPED, $tool is missing (Debian packages xvfb xdotool x11-utils imagemagick)"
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
  echo "window_xvfb: $1"
  [ -n "$server" ] && shot failed
  if [ -s "$work/program.log" ]; then
    echo "--- program output"
    cat "$work/program.log"
  fi
  exit 1
}

# A loaded machine stretches every step; each wait gives up after this many
# seconds.
patience=${WINDOW_XVFB_PATIENCE:-30}

source "$(dirname "$0")/xvfb_server.sh"
start_xvfb

mkdir -p "$work/home" "$work/files" "$work/runtime"
chmod 700 "$work/runtime"
cp "$source_dir/examples/camera.txt" "$source_dir/examples/points.txt" "$source_dir/examples/points-sjtsk.txt" \
  "$source_dir/examples/points-wgs84.txt" "$work/files/"
cp "$source_dir/tests/cameras/phone.yml" "$source_dir/tests/cameras/phone-colmap.txt" \
  "$source_dir/tests/cameras/phone-points.txt" "$work/files/"

# Under the sanitizers' build the leak check stays with the offscreen window
# tests: on a real X server the program also runs libraries of the desktop
# that are not ours (libdbus-1 leaves a block LeakSanitizer reports), and
# libxkbcommon-x11 hands strndup() names that are not terminated within
# their buffer, which the strict string checks report at start-up. Every
# other check of the sanitizers stays on.
start_program() {
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:strict_string_checks=0" \
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime" \
    LANG=C.UTF-8 LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb "$program" >>"$work/program.log" 2>&1 &
  app=$!
}

# Polls COMMAND until it succeeds, for at most `patience` seconds.
wait_for() {
  local what=$1
  shift
  local deadline=$((SECONDS + patience))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "waited $patience s for $what"
    [ -z "$app" ] || kill -0 "$app" 2>/dev/null || fail "the program ended while waiting for $what"
    sleep 0.1
  done
}

viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
gone() { ! viewable "$1"; }
# The program's visible windows, one id a line.
windows() { xdotool search --all --onlyvisible --pid "$app" --name '.' 2>/dev/null | sort; }
# The one visible window that was not in the list BEFORE.
new_window() {
  local id
  id=$(comm -13 <(printf '%s\n' "$1") <(windows) | head -n 1)
  [ -n "$id" ] && echo "$id"
}
found_new_window() { new_window "$1" >/dev/null; }
geometry() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  wx=$X wy=$Y ww=$WIDTH wh=$HEIGHT
}
# With WINDOW_XVFB_SHOTS=FOLDER, the screen at each step, to see what the
# test saw.
shot() {
  [ -n "${WINDOW_XVFB_SHOTS:-}" ] || return 0
  import -window root "$WINDOW_XVFB_SHOTS/$(printf '%03d' "$SECONDS")-$1.png" 2>/dev/null
}
# (--sync would wait for a move that does not happen when the pointer is
# already there.)
click_at() { xdotool mousemove "$1" "$2" sleep 0.2 click 1; }

# Every visible window of the program, a menu (which has no name) too.
all_windows() { xdotool search --all --onlyvisible --pid "$app" --name '' 2>/dev/null | sort; }
opened() { [ -n "$(comm -13 <(printf '%s\n' "$1") <(all_windows))" ]; }
# Opens a menu of the main window's bar by a click on its first entry
# ("Soubor"), then goes on with keys once the menu is on screen.
menu_keys() {
  local before
  before=$(all_windows)
  geometry "$main"
  click_at $((wx + 12)) $((wy + 8))
  wait_for "the menu" opened "$before"
  xdotool key --delay 80 "$@"
}

# Answers the file dialog that the keys open with FILE, typed as a user
# types it.
open_file_with() {
  local file=$1 before dialog
  shift
  before=$(windows)
  menu_keys "$@"
  wait_for "the file dialog" found_new_window "$before"
  dialog=$(new_window "$before")
  xdotool windowfocus --sync "$dialog"
  xdotool key ctrl+a
  xdotool type --delay 5 "$file"
  shot "file-$(basename "$file")"
  # A completion list may take the first Return.
  local deadline=$((SECONDS + patience))
  while viewable "$dialog"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the file dialog did not take $file"
    xdotool key Return
    sleep 0.5
  done
}

# The column of the status list's scroll bar, from the top of the list:
# where its handle is shows how far the list is scrolled.
scrollbar_top() {
  geometry "$main"
  # The client area is 938 x 386 under the menu bar; the list lies at
  # (8, 296) and is 922 x 84, its scroll bar at the right edge.
  local menu=$((wh - 386))
  import -window root -crop "1x40+$((wx + 930 - 8))+$((wy + menu + 296))" +repage "$1" 2>/dev/null
}

# Starts the genetic method with a count of failed tries that keeps it busy
# far longer than the test waits, and waits for the progress dialog.
start_long_run() {
  local before chooser form7
  before=$(windows)
  menu_keys Right Down Return  # "Výpočty" > "Vnější orientace"
  wait_for "the method chooser" found_new_window "$before"
  chooser=$(new_window "$before")
  shot chooser
  xdotool windowfocus --sync "$chooser"
  before=$(windows)
  if [ "$chosen" = no ]; then
    # The preselected method is the third; the keys bring the focus to the
    # first, then to the second, the genetic one, and choose it.
    xdotool key --delay 80 Tab Up Down space
    chosen=yes
  fi
  # The chooser keeps the last choice; Return is "Dále".
  xdotool key Return
  wait_for "the genetic method's dialog" found_new_window "$before"
  form7=$(new_window "$before")
  shot genetic
  [ "$(xdotool getwindowname "$form7")" = "Genetická metoda - nastavení" ] ||
    fail "not the genetic method's dialog: $(xdotool getwindowname "$form7")"
  xdotool windowfocus --sync "$form7"
  # The point grid has the focus; the first setting follows.
  xdotool key --delay 80 Tab ctrl+a
  xdotool type --delay 5 1000000
  before=$(windows)
  xdotool key --delay 80 Tab Tab Tab space  # "Výpočet"
  wait_for "the progress dialog" found_new_window "$before"
  progress=$(new_window "$before")
  shot progress
  run_dialog=$form7
}

saved_protocol() {
  local before dialog
  before=$(windows)
  geometry "$main"
  # "Ulož protokol" at (8, 264), 120 x 25, under the menu bar.
  click_at $((wx + 68)) $((wy + wh - 386 + 276))
  wait_for "the protocol's file dialog" found_new_window "$before"
  dialog=$(new_window "$before")
  xdotool windowfocus --sync "$dialog"
  xdotool key ctrl+a
  xdotool type --delay 5 "$1"
  while viewable "$dialog"; do
    xdotool key Return
    sleep 0.5
  done
  wait_for "the saved protocol" test -s "$1"
}

# Starts the program, loads the example files through the file dialogs, and
# loads the camera AGAIN more times: each load writes status lines, and the
# list must hold more than it shows to scroll.
prepare() {
  start_program
  wait_for "the main window" sh -c "xdotool search --all --onlyvisible --pid $app --name '^Stelvar\$' >/dev/null 2>&1"
  main=$(xdotool search --all --onlyvisible --pid "$app" --name '^Stelvar$' | head -n 1)
  chosen=no
  open_file_with "$work/files/camera.txt" Down Return            # "Soubor" > "Načíst kameru"
  open_file_with "$work/files/points.txt" Down Down Down Return  # "Soubor" > "Načíst orientaci"
  for _ in $(seq "$1"); do
    open_file_with "$work/files/camera.txt" Down Return
  done
  xdotool mousemove 1 1 sleep 0.2
  xdotool windowfocus --sync "$main"
}

# Nothing of a stopped run reached the protocol: it is still the one empty
# line it starts with.
check_protocol_empty() {
  saved_protocol "$work/protocol-$1.txt"
  [ "$(od -An -c "$work/protocol-$1.txt" | tr -d ' \n')" = '\r\n' ] ||
    fail "after $1 the protocol holds more than its empty line: $(head -c 300 "$work/protocol-$1.txt")"
}

# The program ends by itself, with status 0, within the patience.
wait_for_exit() {
  local deadline=$((SECONDS + patience))
  while kill -0 "$app" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "waited $patience s for the program to end $1"
    sleep 0.1
  done
  wait "$app"
  local status=$?
  app=""
  [ "$status" -eq 0 ] || fail "the program ended with status $status $1"
}

# Starts the program and loads CAMERA and POINTS through the file dialogs.
start_with() {
  start_program
  wait_for "the main window" sh -c "xdotool search --all --onlyvisible --pid $app --name '^Stelvar\$' >/dev/null 2>&1"
  main=$(xdotool search --all --onlyvisible --pid "$app" --name '^Stelvar$' | head -n 1)
  open_file_with "$1" Down Return               # "Soubor" > "Načíst kameru"
  open_file_with "$2" Down Down Down Return     # "Soubor" > "Načíst orientaci"
  xdotool mousemove 1 1 sleep 0.2
  xdotool windowfocus --sync "$main"
}

# "Výpočty" > "Vyrovnání vnější orientace": its dialog in `form12`.
open_final_dialog() {
  local before
  xdotool mousemove 1 1 sleep 0.2
  xdotool windowfocus --sync "$main"
  before=$(windows)
  menu_keys Right Down Down Return
  wait_for "the final orientation's dialog" found_new_window "$before"
  form12=$(new_window "$before")
}

# The final orientation with the dialog's settings: from the grid past the
# two settings and the seven boxes to "Výpočet".
compute_final() {
  open_final_dialog
  xdotool windowfocus --sync "$form12"
  xdotool key --delay 80 Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab space
  wait_for "the dialog to close" gone "$form12"
  xdotool mousemove 1 1 sleep 0.2
  xdotool windowfocus --sync "$main"
}

# 1. The icon; a click on the status list; Storno clicked.
prepare 2
has_icon() { xprop -id "$main" _NET_WM_ICON | grep -q 'Icon (32 x 32)'; }
wait_for "the main window's icon" has_icon

scrollbar_top "$work/top.png"
shot before-click
# A click on the scroll bar's lower arrow takes the list off its newest
# line, the top one (whether a click on the lowest line scrolls depends on
# the font's height).
geometry "$main"
click_at $((wx + 922)) $((wy + wh - 386 + 372))
xdotool mousemove 1 1
scrolled() { scrollbar_top "$work/now.png" && ! compare -metric AE "$work/top.png" "$work/now.png" null: 2>/dev/null; }
wait_for "the click on the status list to scroll it" scrolled

start_long_run
started=$SECONDS
geometry "$progress"
# Storno sits in the bottom right corner of the progress dialog.
click_at $((wx + ww - 25)) $((wy + wh - 20))
wait_for "the run to stop after Storno" gone "$run_dialog"
wait_for "the progress dialog to go after Storno" gone "$progress"
echo "window_xvfb: Storno stopped the run after $((SECONDS - started)) s"
xdotool mousemove 1 1 sleep 0.2
xdotool windowfocus --sync "$main"
at_top() { scrollbar_top "$work/now.png" && compare -metric AE "$work/top.png" "$work/now.png" null: 2>/dev/null; }
# A few seconds for the window to settle; then the list must be at its top.
for _ in $(seq 30); do
  at_top && break
  sleep 0.2
done
shot stopped
at_top || fail "the newest status line is out of sight after the run"
check_protocol_empty Storno
"$send_close" "$main" || fail "could not ask the window to close"
wait_for_exit "after its window was closed"

# 2. Escape.
prepare 0
start_long_run
started=$SECONDS
xdotool windowfocus --sync "$progress"
xdotool key Escape
wait_for "the run to stop after Escape" gone "$run_dialog"
echo "window_xvfb: Escape stopped the run after $((SECONDS - started)) s"
check_protocol_empty Escape
"$send_close" "$main" || fail "could not ask the window to close"
wait_for_exit "after its window was closed"

# 3. The window manager's close button during a run: the run stops, the
# program ends by itself.
prepare 0
start_long_run
started=$SECONDS
"$send_close" "$main" || fail "could not ask the window to close"
wait_for_exit "after its window was closed during a run"
echo "window_xvfb: closing the window stopped the run and ended the program after $((SECONDS - started)) s"

# 4. An unknown camera: the camera file says c = 3000 instead of 4102.6. In
# the final orientation's dialog the box "c" of "Určit prvky vnitřní
# orientace" is checked by keys, "Výpočet" pressed; the window offers the
# estimate for the camera fields (Return takes it) and "Soubor" > "Uložit
# kameru" saves the camera with it.
sed '1s/.*/3000/' "$work/files/camera.txt" >"$work/files/rough.txt"
start_with "$work/files/rough.txt" "$work/files/points.txt"
open_final_dialog
shot final-dialog
xdotool windowfocus --sync "$form12"
# The grid has the focus; the two settings follow, then the box "c".
xdotool key --delay 80 Tab Tab Tab space
before=$(windows)
# Past the other six boxes to "Výpočet".
xdotool key --delay 80 Tab Tab Tab Tab Tab Tab Tab space
wait_for "the offer of the estimated camera" found_new_window "$before"
question=$(new_window "$before")
shot offer
xdotool windowfocus --sync "$question"
xdotool key Return
wait_for "the offer to close" gone "$question"
xdotool mousemove 1 1 sleep 0.2
xdotool windowfocus --sync "$main"
open_file_with "$work/camera-estimated.txt" Down Down Return   # "Soubor" > "Uložit kameru"
wait_for "the saved camera" test -s "$work/camera-estimated.txt"
# The camera file's lines end in CR LF, as "Uložit kameru" writes them.
estimated=$(head -n 1 "$work/camera-estimated.txt" | tr -d '\r')
awk -v c="$estimated" 'BEGIN { exit !(c > 4060 && c < 4145) }' ||
  fail "the saved camera constant is $estimated, not the estimate near 4102.6"
[ "$(sed -n 2p "$work/camera-estimated.txt" | tr -d '\r')" = "$(sed -n 2p "$work/files/rough.txt")" ] ||
  fail "the camera fields not estimated changed"
echo "window_xvfb: the estimated camera constant $estimated was taken into the fields and saved"
"$send_close" "$main" || fail "could not ask the window to close"
wait_for_exit "after its window was closed"

# 5. Points in S-JTSK: "Soustava souřadnic" set to the left-handed frame by
# a click and keys, then the final orientation through its dialog; the
# saved protocol says which frame its rotation belongs to and gives the
# centre in the grid.
start_with "$work/files/camera.txt" "$work/files/points-sjtsk.txt"
geometry "$main"
# The frame's box at (378, 265), 286 x 23, under the menu bar: a click
# opens its list, Down and Return choose the second entry.
click_at $((wx + 600)) $((wy + wh - 386 + 276))
sleep 0.5
xdotool key --delay 150 Down Return
sleep 0.5
compute_final
saved_protocol "$work/protocol-sjtsk.txt"
grep -q 'levotočivá (X, Y, Z)' <(iconv -f CP1250 -t UTF-8 "$work/protocol-sjtsk.txt") ||
  fail "the protocol of the left-handed points does not name their frame: $(head -c 400 "$work/protocol-sjtsk.txt")"
grep -q '+1043207.210' "$work/protocol-sjtsk.txt" ||
  fail "the protocol of the left-handed points has not the grid's centre"
echo "window_xvfb: the left-handed frame chosen in the window gave the grid's centre"
"$send_close" "$main" || fail "could not ask the window to close"
wait_for_exit "after its window was closed"

# 6. Points in WGS 84: "Souřadnicový systém" typed into its box after a
# click, then the final orientation; the protocol names the system and its
# local frame, and every point is used.
start_with "$work/files/camera.txt" "$work/files/points-wgs84.txt"
geometry "$main"
# The system's box at (800, 265), 130 x 23, under the menu bar.
click_at $((wx + 860)) $((wy + wh - 386 + 276))
xdotool key ctrl+a
xdotool type --delay 20 "EPSG:4326"
xdotool key Return
sleep 0.5
compute_final
saved_protocol "$work/protocol-wgs84.txt"
iconv -f CP1250 -t UTF-8 "$work/protocol-wgs84.txt" >"$work/protocol-wgs84.utf8"
grep -q 'Souřadnicový systém: EPSG:4326 (WGS 84) - výpočet i souřadnice v místní' "$work/protocol-wgs84.utf8" ||
  fail "the protocol of the WGS 84 points does not name their system: $(head -c 400 "$work/protocol-wgs84.utf8")"
grep -q 'Počet použitých bodů: 10' "$work/protocol-wgs84.utf8" ||
  fail "the WGS 84 points were not all used: $(head -c 600 "$work/protocol-wgs84.utf8")"
echo "window_xvfb: the reference system typed in the window oriented the WGS 84 points"
"$send_close" "$main" || fail "could not ask the window to close"
wait_for_exit "after its window was closed"

# 7. "Výsledky" > "Překreslení" after the final orientation of the house
# and its photograph opened: the dialog filled by keys (the wall Z = 20 at
# 5 mm a pixel), the rectified wall written and shown in its own window,
# which the wheel zooms; then a run far larger, stopped by a click on
# "Storno" of its progress dialog: no file under its name, none beside it.
if command -v gdal_translate >/dev/null && /usr/bin/python3 -c 'import numpy' 2>/dev/null; then
  /usr/bin/python3 "$source_dir/examples/make_rectify_examples.py" facade "$work/facade.pgm" ||
    fail "could not draw the facade's photograph"
  # The measuring window opens the formats cameras write.
  gdal_translate -q -of PNG "$work/facade.pgm" "$work/files/facade.png" || fail "could not convert the facade"
  mkdir -p "$work/out"
  start_with "$work/files/camera.txt" "$work/files/points.txt"
  compute_final
  before=$(windows)
  open_file_with "$work/files/facade.png" Down Down Down Down Down Return  # "Soubor" > "Načíst snímek"
  wait_for "the photograph's window" found_new_window "$before"
  xdotool mousemove 1 1 sleep 0.2
  xdotool windowfocus --sync "$main"

  # "Výsledky" > "Překreslení": the last item but one. The other windows
  # may lie over the main window's menu: it is raised first.
  open_rectify_dialog() {
    local before
    xdotool windowraise "$main" sleep 0.3
    xdotool windowfocus --sync "$main"
    before=$(windows)
    menu_keys Right Right Up Up Return
    wait_for "the rectification's dialog" found_new_window "$before"
    rectify=$(new_window "$before")
    [ "$(xdotool getwindowname "$rectify")" = "Překreslení" ] ||
      fail "not the rectification's dialog: $(xdotool getwindowname "$rectify")"
    xdotool windowfocus --sync "$rectify"
  }
  # Alt+P the pixel size, Alt+V the output file; Return is "Spustit".
  type_field() {
    xdotool key "$1" sleep 0.3 key ctrl+a
    xdotool type --delay 5 "$2"
  }
  open_rectify_dialog
  # The plane's button, animated, hands the focus to its height.
  type_field alt+z 20
  shot rectify-height
  type_field alt+p 0.005
  shot rectify-size
  type_field alt+r 99.8
  for value in 49.8 108.2 56.2; do
    xdotool key Tab ctrl+a
    xdotool type --delay 5 "$value"
  done
  type_field alt+v "$work/out/wall.tif"
  shot rectify-dialog
  before=$(windows)
  xdotool key Return
  wait_for "the rectification's dialog to close" gone "$rectify"
  wait_for "the rectified image's window" found_new_window "$before"
  result=$(new_window "$before")
  shot rectified
  [ "$(xdotool getwindowname "$result")" = "Překreslený snímek - wall.tif" ] ||
    fail "not the rectified image's window: $(xdotool getwindowname "$result")"
  gdalinfo "$work/out/wall.tif" | grep -q 'Size is 1680, 1280' || fail "the rectified wall is not 1680 x 1280 pixels"
  # The wheel over the view zooms it, as on the photograph.
  geometry "$result"
  import -window "$result" "$work/result-fit.png" 2>/dev/null
  xdotool mousemove $((wx + ww / 2)) $((wy + wh / 2)) sleep 0.2 click --repeat 3 --delay 100 4
  zoomed() {
    import -window "$result" "$work/result-now.png" 2>/dev/null &&
      ! compare -metric AE "$work/result-fit.png" "$work/result-now.png" null: 2>/dev/null
  }
  wait_for "the wheel to zoom the rectified image" zoomed
  shot rectified-zoomed
  echo "window_xvfb: the wall rectified from the window was written and shown, and the wheel zoomed it"

  # A pixel of 0.25 mm: 860 million pixels, far longer than the half second
  # before the progress dialog.
  xdotool mousemove 1 1 sleep 0.2
  open_rectify_dialog
  type_field alt+p 0.00025
  type_field alt+v "$work/out/stopped.tif"
  before=$(windows)
  xdotool key Return
  wait_for "the progress dialog" found_new_window "$before"
  progress=$(new_window "$before")
  shot rectify-progress
  # "Storno" at the dialog's lower right corner. A loaded machine may lay
  # the dialog out after it is first mapped, so a click that finds the
  # button not yet there is given again, from the dialog's settled place.
  for attempt in 1 2 3; do
    geometry "$progress"
    click_at $((wx + ww - 50)) $((wy + wh - 22))
    stop=$((SECONDS + 3))
    while viewable "$progress" && [ "$SECONDS" -lt "$stop" ]; do sleep 0.1; done
    gone "$progress" && break
  done
  wait_for "the stopped run" gone "$progress"
  viewable "$rectify" || fail "the rectification's dialog closed after Storno"
  # The raster begun beside the output goes as the run ends.
  only_the_wall() { [ "$(ls -A "$work/out")" = wall.tif ]; }
  wait_for "the stopped run's files to go" only_the_wall
  echo "window_xvfb: Storno stopped the rectification and left no file"
  xdotool windowfocus --sync "$rectify"
  xdotool key Escape
  wait_for "the rectification's dialog to close" gone "$rectify"
  "$send_close" "$main" || fail "could not ask the window to close"
  wait_for_exit "after its window was closed"

  # The generated landscape's orthophoto with its precision: "Výsledky" >
  # "Ortofoto" (the last item), the fields by keys, "Přesnost do souboru"
  # (Alt+T) a GeoTIFF of its own; both written, the precision one Float32
  # band on the orthophoto's grid.
  mkdir -p "$work/hills"
  /usr/bin/python3 "$source_dir/examples/make_rectify_examples.py" hills "$work/hills" ||
    fail "could not draw the landscape's photograph"
  gdal_translate -q -of PNG "$work/hills/hills.pgm" "$work/files/hills.png" || fail "could not convert the landscape"
  start_with "$work/hills/hills-camera.txt" "$work/hills/hills-points.txt"
  compute_final
  before=$(windows)
  open_file_with "$work/files/hills.png" Down Down Down Down Down Return  # "Soubor" > "Načíst snímek"
  wait_for "the landscape's photograph window" found_new_window "$before"
  xdotool mousemove 1 1 sleep 0.2
  xdotool windowraise "$main" sleep 0.3
  xdotool windowfocus --sync "$main"
  before=$(windows)
  menu_keys Right Right Up Return
  wait_for "the orthophoto's dialog" found_new_window "$before"
  ortho=$(new_window "$before")
  [ "$(xdotool getwindowname "$ortho")" = "Ortofoto" ] ||
    fail "not the orthophoto's dialog: $(xdotool getwindowname "$ortho")"
  xdotool windowfocus --sync "$ortho"
  type_field alt+m "$work/hills/hills-dem.asc"
  type_field alt+p 1
  type_field alt+r 100
  for value in 100 500 500; do
    xdotool key Tab ctrl+a
    xdotool type --delay 5 "$value"
  done
  type_field alt+v "$work/out/ortho.tif"
  type_field alt+t "$work/out/ortho-sigma.tif"
  shot ortho-dialog
  before=$(windows)
  xdotool key Return
  wait_for "the orthophoto's dialog to close" gone "$ortho"
  wait_for "the orthophoto's window" found_new_window "$before"
  result=$(new_window "$before")
  shot orthophoto
  [ "$(xdotool getwindowname "$result")" = "Ortofoto - ortho.tif" ] ||
    fail "not the orthophoto's window: $(xdotool getwindowname "$result")"
  gdalinfo "$work/out/ortho.tif" | grep -q 'Size is 400, 400' || fail "the orthophoto is not 400 x 400 pixels"
  sigma_info=$(gdalinfo "$work/out/ortho-sigma.tif") || fail "the orthophoto's precision was not written"
  grep -q 'Size is 400, 400' <<<"$sigma_info" && grep -q 'Type=Float32' <<<"$sigma_info" ||
    fail "the orthophoto's precision is not one Float32 band of 400 x 400: $sigma_info"
  echo "window_xvfb: the orthophoto and its precision were written from the window's dialog"
  "$send_close" "$main" || fail "could not ask the window to close"
  wait_for_exit "after its window was closed"
else
  echo "window_xvfb: the rectification's steps SKIPPED, gdal_translate or numpy is missing"
fi


# 8. Cameras of other programs: OpenCV's YAML of a phone, its points
# projected by OpenCV. The window shows the model's own fields; the final
# orientation gives the true centre; fx typed into its field (a click, keys)
# is computed with and said changed; "Uložit kameru" writes OpenCV's YAML
# with it, which loads again. Then the same camera as COLMAP's cameras.txt.
protocol_has() {
  grep -qF -- "$2" <(iconv -f CP1250 -t UTF-8 "$1" | tr -d '\r') ||
    fail "the protocol has no line with '$2': $(iconv -f CP1250 -t UTF-8 "$1" | grep -F 'Kamera' -A 1)"
}
phone_centre='-0.476749 +0.181206 -1.195774'
# The final orientation again: the dialog keeps its focus where it was left,
# so "Výpočet" (left of "Storno", at the dialog's bottom right) is clicked.
compute_again() {
  open_final_dialog
  geometry "$form12"
  click_at $((wx + ww - 138)) $((wy + wh - 23))
  wait_for "the dialog to close" gone "$form12"
  xdotool mousemove 1 1 sleep 0.2
  xdotool windowfocus --sync "$main"
}
start_with "$work/files/phone.yml" "$work/files/phone-points.txt"
compute_final
geometry "$main"
# The field fx at (68, 50) of the client area, 85 x 21, under the menu bar.
click_at $((wx + 110)) $((wy + wh - 386 + 60))
xdotool key ctrl+a
xdotool type --delay 20 "3000"
sleep 0.5
shot phone-fx
compute_again
open_file_with "$work/phone-edited.yml" Down Down Return   # "Soubor" > "Uložit kameru"
wait_for "the saved camera" test -s "$work/phone-edited.yml"
grep -q 'data: \[ *3000\.' "$work/phone-edited.yml" ||
  fail "the saved camera has not the typed fx: $(cat "$work/phone-edited.yml")"
open_file_with "$work/phone-edited.yml" Down Return        # "Soubor" > "Načíst kameru"
compute_again
saved_protocol "$work/protocol-phone.txt"
protocol_has "$work/protocol-phone.txt" "Kamera: soubor $work/files/phone.yml"
protocol_has "$work/protocol-phone.txt" "  model OpenCV pinhole: fx = 3050 fy = 3050 cx = 2019.4 cy = 1508.2 k1 = 0.118"
protocol_has "$work/protocol-phone.txt" "$phone_centre"
protocol_has "$work/protocol-phone.txt" "Kamera: soubor $work/files/phone.yml (hodnoty změněny v polích)"
protocol_has "$work/protocol-phone.txt" "  model OpenCV pinhole: fx = 3000 fy = 3050"
[ "$(grep -cF -- "$phone_centre" "$work/protocol-phone.txt")" -eq 1 ] ||
  fail "the typed fx did not change the centre"
grep -qxF "Kamera: soubor $work/phone-edited.yml" <(iconv -f CP1250 -t UTF-8 "$work/protocol-phone.txt" | tr -d '\r') ||
  fail "the saved camera was not loaded again unchanged"
echo "window_xvfb: OpenCV's camera was shown, computed with, edited, saved and loaded again"
"$send_close" "$main" || fail "could not ask the window to close"
wait_for_exit "after its window was closed"

start_with "$work/files/phone-colmap.txt" "$work/files/phone-points.txt"
compute_final
saved_protocol "$work/protocol-colmap.txt"
protocol_has "$work/protocol-colmap.txt" "  model COLMAP FULL_OPENCV: fx = 3050 fy = 3050 cx = 2019.9"
protocol_has "$work/protocol-colmap.txt" "$phone_centre"
echo "window_xvfb: COLMAP's camera gave the true centre"
"$send_close" "$main" || fail "could not ask the window to close"
wait_for_exit "after its window was closed"
