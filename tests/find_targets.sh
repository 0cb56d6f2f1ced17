#!/usr/bin/env bash
# stelvar-cli --photo P --find-targets OUT on a generated photograph of the
# example's frame, a white disc at each point's measured position: the
# points centred written by point number within hundredths of a pixel of
# where they were drawn; a point without its target and one beside a second
# target named on standard error; the option's wrong usages; a photograph
# that cannot be read and one without any target fail and write nothing.
#   find_targets.sh SOURCE_DIR STELVAR_CLI PYTHON
set -u
examples=$1/examples
cli=$2
python=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "find_targets: $*" >&2
  failures=$((failures + 1))
}
run() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LC_ALL=C "$cli" --camera "$examples/camera.txt" "$@" \
    >"$work/out" 2>"$work/err"
}

# The points in another order: the file written is sorted all the same.
sort -r "$examples/points.txt" >"$work/points.txt"
# The photograph: grey, 6023 x 3975 (the camera's frame), discs of 24 px seen
# somewhat askew, blurred a little, with noise; written as PGM, then JPEG.
"$python" - "$examples/points.txt" "$work" <<'PY' || { echo "find_targets: rendering failed"; exit 1; }
import sys
import numpy as np
points = np.loadtxt(sys.argv[1])
w, h = 6023, 3975
def render(skip, extra):
    image = np.full((h, w), 40.0)
    s = 8
    discs = [(x, y) for n, x, y in zip(points[:, 0], points[:, 4], points[:, 5]) if n not in skip] + extra
    for x, y in discs:
        i0, j0 = int(x) - 20, int(y) - 20
        yy, xx = np.mgrid[0:40 * s, 0:40 * s]
        px, py = i0 + (xx + 0.5) / s, j0 + (yy + 0.5) / s
        u, v = px - x, py - y
        inside = (u * u) / (12.0 ** 2) + (v * v) / (9.0 ** 2) <= 1
        share = inside.reshape(40, s, 40, s).mean(axis=(1, 3))
        share = np.pad(share, 1, mode="edge")
        share = (share[:-2] + 2 * share[1:-1] + share[2:]) / 4
        share = (share[:, :-2] + 2 * share[:, 1:-1] + share[:, 2:]) / 4
        image[j0:j0 + 40, i0:i0 + 40] += 170 * share
    image += np.random.default_rng(5).normal(0, 2, image.shape)
    return np.clip(np.round(image), 0, 255).astype(np.uint8)
def write(name, image):
    with open(f"{sys.argv[2]}/{name}.pgm", "wb") as f:
        f.write(b"P5 %d %d 255\n" % (w, h))
        f.write(image.tobytes())
write("all", render(set(), []))
# 105 without its target, 106 with a second one beside it.
x106, y106 = points[points[:, 0] == 106][0, 4:6]
write("some", render({105}, [(x106, y106 + 22)]))
write("blank", render(set(points[:, 0]), []))
PY
for name in all some blank; do
  convert "$work/$name.pgm" -quality 95 "$work/$name.jpg" || { echo "find_targets: convert failed"; exit 1; }
done

run --points "$work/points.txt" --method resection --photo "$work/all.jpg" --find-targets "$work/measured.txt" ||
  fail "--find-targets: status $?: $(cat "$work/err")"
grep -q "Vystředěno terčů: 10 z 10 bodů na snímku" "$work/err" || fail "the summary: $(cat "$work/err")"
grep -q "Uloženo měření: $work/measured.txt" "$work/err" || fail "no saved line: $(cat "$work/err")"
numbers=$(awk '{print $1}' "$work/measured.txt" | tr -d '\r' | tr '\n' ' ')
[ "$numbers" = "101 102 103 104 105 106 107 108 109 110 " ] || fail "the points written: '$numbers'"
# Each centre where its disc was drawn (the points' own x, y), five decimals.
"$python" - "$examples/points.txt" "$work/measured.txt" <<'PY' || fail "centres off: see above"
import sys
import numpy as np
truth = np.loadtxt(sys.argv[1])
measured = np.loadtxt(sys.argv[2])
assert measured.shape == (10, 6), measured.shape
np.testing.assert_array_equal(measured[:, :4], truth[:, :4])
error = np.hypot(*(measured[:, 4:] - truth[:, 4:]).T)
rms = np.sqrt(np.mean(error ** 2))
print(f"find_targets: RMS {rms:.4f} px, worst {error.max():.4f} px")
assert rms < 0.05 and error.max() < 0.1, error
assert all(len(line.split()[4].split(".")[1]) == 5 for line in open(sys.argv[2]))
PY

# The points in WGS 84 with --crs: written with their degrees as the file
# gave them (the file's five decimals), not in the computation's local frame.
run --points "$examples/points-wgs84.txt" --crs EPSG:4326 --method resection --photo "$work/all.jpg" \
  --find-targets "$work/wgs84.txt" || fail "--crs --find-targets: status $?: $(cat "$work/err")"
"$python" - "$examples/points-wgs84.txt" "$work/wgs84.txt" <<'PY' || fail "--crs: the object coordinates written differ"
import sys
import numpy as np
given = np.loadtxt(sys.argv[1])
measured = np.loadtxt(sys.argv[2])
assert measured.shape == (10, 6), measured.shape
np.testing.assert_allclose(measured[:, 1:4], np.round(given[:, 1:4], 5), atol=1e-9)
PY

# The same photograph as a 16-bit TIFF and as a PNG with a palette.
convert "$work/all.pgm" -depth 16 "$work/all16.tif" && convert "$work/all.pgm" -colors 200 PNG8:"$work/palette.png" ||
  { echo "find_targets: convert failed"; exit 1; }
# Qt converts such large images on threads of its own pool; under the
# sanitizers' build GCC 12's LeakSanitizer crashes at exit scanning those
# threads' dynamic TLS (a fault of the tool, not a leak), so these two runs
# go without the leak check; every other check of the sanitizers stays on.
for photo in all16.tif palette.png; do
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    run --points "$examples/points.txt" --method resection --photo "$work/$photo" --find-targets "$work/again.txt" ||
    fail "$photo: status $?: $(cat "$work/err")"
  grep -q "Vystředěno terčů: 10 z 10 bodů na snímku" "$work/err" || fail "$photo: $(cat "$work/err")"
done

run --points "$examples/points.txt" --method resection --photo "$work/some.jpg" --find-targets "$work/some.txt" \
  --target-size 40 ||
  fail "some targets: status $?: $(cat "$work/err")"
grep -q "^Bod 105: terč nevystředěn - " "$work/err" || fail "105 not named: $(cat "$work/err")"
grep -q "^Bod 106: terč nevystředěn - v okně je víc než jeden terč" "$work/err" || fail "106 not named: $(cat "$work/err")"
grep -q "Vystředěno terčů: 8 z 10 bodů na snímku" "$work/err" || fail "the summary: $(cat "$work/err")"
[ "$(wc -l <"$work/some.txt")" = 8 ] || fail "some.txt holds $(wc -l <"$work/some.txt") lines"
grep -q "^10[56] " "$work/some.txt" && fail "a point not centred was written"

# Wrong usage, found before anything is read or written.
usage() {
  run --points "$examples/points.txt" "$@"
  [ $? = 2 ] || fail "$* : not wrong usage: $(cat "$work/err")"
  grep -q "$expected" "$work/err" || fail "$* : $(cat "$work/err")"
  [ -e "$work/new.txt" ] && fail "$* : a file was written"
}
expected="needs --photo" usage --method resection --find-targets "$work/new.txt"
expected="needs --method resection" usage --photo "$work/all.jpg" --find-targets "$work/new.txt"
expected="name the same file" usage --method resection --photo "$work/all.jpg" --find-targets "$examples/points.txt"
expected="name the same file" usage --method resection --photo "$work/all.jpg" --find-targets "$work/all.jpg"
expected="name the same file" usage --method resection --photo "$work/all.jpg" --find-targets "$work/new.txt" \
  --save-protocol "$work/new.txt"
expected="from 5 to 100" usage --method resection --photo "$work/all.jpg" --find-targets "$work/new.txt" --target-size 3
expected="applies to --find-targets only" usage --method resection --target-size 30
cmp -s "$examples/points.txt" <(sort "$work/points.txt") || fail "the points file changed"

# A photograph that cannot be read, and one without any target: status 1,
# nothing written.
echo "not a photograph" >"$work/bad.png"
run --points "$examples/points.txt" --method resection --photo "$work/bad.png" --find-targets "$work/new.txt"
[ $? = 1 ] || fail "an unreadable photograph: not status 1"
grep -q "^Chyba - snímek" "$work/err" || fail "an unreadable photograph: $(cat "$work/err")"
run --points "$examples/points.txt" --method resection --photo "$work/blank.jpg" --find-targets "$work/new.txt"
[ $? = 1 ] || fail "a blank photograph: not status 1"
grep -q "^Chyba - žádný terč nevystředěn" "$work/err" || fail "a blank photograph: $(cat "$work/err")"
[ "$(grep -c 'terč nevystředěn - ' "$work/err")" = 10 ] || fail "a blank photograph: not every point named"
[ -e "$work/new.txt" ] && fail "a file was written"

exit $((failures > 0))
