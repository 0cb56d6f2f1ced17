#!/usr/bin/env bash
# stelvar-cli --plot --photo without a display: the photograph view drawn
# over a photograph of the example's frame, at the picture's size, with the
# photograph showing under the drawing; --photo without --plot is wrong
# usage; a photograph of another size than the camera's frame gets the
# measuring window's warning on standard error; a photograph that cannot be
# read, or declares more pixels than the program opens, fails with its
# "Chyba" line and writes no picture.
#   plot_photo.sh SOURCE_DIR STELVAR_CLI
set -u
examples=$1/examples
cli=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "plot_photo: $*" >&2
  failures=$((failures + 1))
}
run() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$cli" --camera "$examples/camera.txt" \
    --points "$examples/points.txt" --method resection "$@" >"$work/out" 2>&1
}
# The mean of one channel over a region of a picture, 0 to 1.
mean() { convert "$1" -crop "$2" +repage -format "%[fx:mean.$3]" info:; }

# A green photograph of the camera's frame (2 x0 by 2 y0).
convert -size 6023x3975 xc:'rgb(0,160,0)' -quality 92 "$work/photo.jpg" || { echo "plot_photo: convert failed"; exit 1; }

run --plot "$work/over.png" --photo "$work/photo.jpg" --plot-size 800x600 || fail "--plot --photo: status $?: $(cat "$work/out")"
size=$(identify -format '%w %h' "$work/over.png" 2>/dev/null)
[ "$size" = "800 600" ] || fail "the picture is '$size', expected 800 600"
# The middle of the frame: the photograph's green shows through, lightened,
# where the plain picture is white.
run --plot "$work/plain.png" --plot-size 800x600 || fail "--plot without --photo: status $?"
region=200x100+300+280
red=$(mean "$work/over.png" $region r)
green=$(mean "$work/over.png" $region g)
plain=$(mean "$work/plain.png" $region r)
awk -v r="$red" -v g="$green" 'BEGIN { exit !(g > r + 0.2 && g < 0.95) }' ||
  fail "no photograph under the drawing: mean red $red, green $green"
awk -v p="$plain" 'BEGIN { exit !(p > 0.9) }' || fail "the plain picture is not white there: $plain"
# The drawing stays on top: the used points' blue marks and vectors.
blue=$(convert "$work/over.png" -fuzz 25% -fill black -opaque 'rgb(0,80,200)' -fill white +opaque black \
  -format '%[fx:round((1 - mean) * w * h)]' info:)
awk -v n="$blue" 'BEGIN { exit !(n > 50) }' || fail "the drawing's blue marks are missing over the photograph ($blue pixels)"

# The photograph of the camera's frame gives no warning; one of another
# size the measuring window's, on standard error, and the picture all the same.
! grep -q "^Pozor - snímek" "$work/out" || fail "a warning for the frame's own size: $(cat "$work/out")"
convert -size 600x400 xc:'rgb(0,160,0)' "$work/other.png"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LC_ALL=C "$cli" --camera "$examples/camera.txt" \
  --points "$examples/points.txt" --method resection --plot "$work/other-over.png" --photo "$work/other.png" \
  >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] && [ -s "$work/other-over.png" ] || fail "600 x 400 photograph: status $status"
grep -qx "Pozor - snímek 600 × 400 pixelů je menší než rám kamery 2·x0 × 2·y0 = 6023.2 × 3974.6" "$work/err" ||
  fail "600 x 400 photograph: no warning on standard error: $(cat "$work/err")"
! grep -q "Pozor" "$work/out" || fail "the warning went to standard output"

# Wrong usage: status 2, the usage error's line.
# Named as the picture too, the photograph would be overwritten by it.
convert -size 64x48 xc:green "$work/small.png"
for case in "--photo $work/photo.jpg" "--plot $work/plan.png --plot-view plan --photo $work/photo.jpg" \
  "--plot $work/small.png --photo $work/small.png"; do
  # shellcheck disable=SC2086
  run $case
  status=$?
  [ "$status" -eq 2 ] || fail "'$case': status $status, expected 2"
  grep -q -- "--photo" "$work/out" || fail "'$case': the usage error does not name --photo: $(cat "$work/out")"
done

# A photograph that cannot be read, and one whose header declares 60000 x
# 60000 pixels in a few bytes: status 1, a Czech line, no picture.
python3 - "$work/huge.png" <<'PY'
import struct, sys, zlib
header = struct.pack(">IIBBBBB", 60000, 60000, 8, 2, 0, 0, 0)
def chunk(kind, data=b""):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
with open(sys.argv[1], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT") + chunk(b"IEND") + bytes(1000))
PY
for case in "missing.jpg:nelze otevřít" "huge.png:60000 × 60000 pixelů"; do
  photo=$work/${case%%:*}
  run --plot "$work/bad.png" --photo "$photo"
  status=$?
  [ "$status" -eq 1 ] || fail "${case%%:*}: status $status, expected 1"
  grep -q "^Chyba - snímek .*${case#*:}" "$work/out" || fail "${case%%:*}: no Czech line: $(cat "$work/out")"
  [ ! -e "$work/bad.png" ] || fail "${case%%:*}: a picture was written"
done

# Damaged photographs, a FIFO nobody writes to, a folder and a device: status 1
# and one Czech line each, with none of the image libraries' own English
# lines (libpng, libtiff) between the status lines; none waits for ever.
convert -size 300x200 gradient:red-blue "$work/whole.png"
convert -size 300x200 gradient:red-blue -compress lzw "$work/whole.tif"
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
for name in ("whole.png", "whole.tif"):
    data = open(f"{work}/{name}", "rb").read()
    open(f"{work}/cut.{name.split('.')[1]}", "wb").write(data[: len(data) // 2])
data = open(f"{work}/photo.jpg", "rb").read()
open(f"{work}/half.jpg", "wb").write(data[: len(data) // 2] + b"\xff\xd9")
open(f"{work}/trailer.jpg", "wb").write(data + b"\xff\xda\x00\x02 trailer")
PY
mkfifo "$work/fifo.jpg"
for case in "cut.png:poškozený nebo neúplný" "cut.tif:poškozený" "half.jpg:poškozený nebo neúplný (Corrupt JPEG" \
  "fifo.jpg:z roury nepřišla žádná data" ".:nelze otevřít: .* (Is a directory)" \
  "/dev/zero:nelze otevřít: /dev/zero (není obyčejný soubor ani roura)"; do
  photo=${case%%:*}
  [ "${photo#/}" = "$photo" ] && photo=$work/$photo
  timeout 60 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$cli" --camera "$examples/camera.txt" \
    --points "$examples/points.txt" --method resection --plot "$work/bad.png" --photo "$photo" >/dev/null 2>"$work/err"
  status=$?
  [ "$status" -eq 1 ] || fail "${case%%:*}: status $status, expected 1"
  grep -q "^Chyba - snímek .*${case#*:}" "$work/err" || fail "${case%%:*}: no Czech line: $(cat "$work/err")"
  ! grep -Eq "^(libpng|TIFF|Corrupt|Premature)" "$work/err" || fail "${case%%:*}: a library's own line: $(cat "$work/err")"
  [ ! -e "$work/bad.png" ] || fail "${case%%:*}: a picture was written"
done
# A whole JPEG followed by a trailer, and one through a pipe: drawn.
run --plot "$work/trailer.png" --photo "$work/trailer.jpg" || fail "trailer.jpg: status $?: $(cat "$work/out")"
run --plot "$work/piped.png" --photo <(cat "$work/photo.jpg") || fail "a piped photograph: status $?: $(cat "$work/out")"

[ "$failures" -eq 0 ] || exit 1
echo "plot_photo: ok"
