#!/usr/bin/env python3
"""Makes examples/camera.txt and examples/points.txt: one photograph of a
house front, taken from a known exterior orientation with a calibrated camera.

The object coordinates are a local facade system, as is usual in close-range
work: X along the facade (to the right), Y up the facade, Z out of the wall
towards the camera. The camera stands in front of the wall (+Z side) and looks
roughly along -Z, so its frame is turned only moderately against the object
frame: the setting the program's methods start from (the minimal-set method
adds the unrotated image rays to the object points, the voxel and genetic
methods search a few metres around the points).

The image coordinates follow the program's conventions, so the orientation
written in README.md is what the methods should find again:

  * pixels, x to the right, y downwards, origin in the top-left corner;
  * the distortion correction maps a measured point (x, y) to
    (x + dx, y + dy) with the Brown terms computed from the offsets to the
    principal point (each axis its own tangential coefficient);
  * the camera-frame vector of a point is (x - x0, y0 - y, -c) for the
    corrected (x, y), and R times it points from the projection centre O
    to the object point, R = Rx(omega) Ry(phi) Rz(kappa).

So a point P is projected by u = R^T (P - O), lambda = -c / u3 (u3 < 0),
x = x0 + lambda u1, y = y0 - lambda u2 (corrected), and the measured
coordinates are those whose correction gives (x, y), plus a little noise.

Run from anywhere: python3 examples/make_examples.py [FOLDER]
writes the two files beside this script, or into FOLDER (an installed copy
of the examples lies in a folder only root may write).
"""

import math
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# Camera: 16 mm lens on a 6000 x 4000 sensor with 3.9 um pixels (wide
# enough to take the whole front from across a narrow street).
CAMERA = {
    "c": 4102.6,
    "x0": 3011.6,
    "y0": 1987.3,
    "k1": 2.4e-10,
    "k2": -1.5e-17,
    "k3": 0.0,
    "p1": 4.0e-8,
    "p2": -2.5e-8,
}
WIDTH, HEIGHT = 6000, 4000

# Exterior orientation: the camera stands on the opposite pavement, 1.6 m
# above the ground, 7.2 m in front of the wall and 4.5 m to the right of the
# middle of the front, that is 8.6 m from the middle and 32 degrees off the
# wall's normal. It looks back at the middle of the front and slightly
# upwards: omega tilts it up, phi turns it to the left, kappa is the small
# roll that the sequence Rx Ry Rz needs to keep a turned camera level.
OMEGA = math.radians(14.0)
PHI = math.radians(31.0)
KAPPA = math.radians(-7.5)
CENTRE = (108.500, 51.600, 27.210)

# Noise of the measured image coordinates [pixel], and its seed.
NOISE = 0.25
SEED = 2011

# Front of a small two-storey house, 8 m wide. Local facade system in
# metres: X along the wall to the right, Y up (the ground is Y = 50.000),
# Z out of the wall towards the street (the wall plane is Z = 20.000).
# The cornice stands 0.40 m out of the wall, the balcony slab 1.30 m, the
# window sills 0.15 m and the plinth 0.05 m; window and door heads are
# recessed 0.12 to 0.15 m.
#
# The file order matters: the dialogs mark the first three rows (voxel) or
# the first four (minimal set, genetic). Points 101 to 103 span the front
# (top right, bottom right, top left), and 104 stands 1.3 m out of their
# plane, so both default choices have a strong geometry.
POINTS = [
    (101, 107.850, 55.800, 20.400),  # cornice, right end
    (102, 107.100, 50.950, 20.150),  # right ground-floor window, sill, right end
    (103, 101.000, 55.100, 19.880),  # left first-floor window, head, left corner
    (104, 102.800, 53.100, 21.300),  # balcony slab, front left corner
    (105, 100.150, 50.250, 20.050),  # plinth, left corner
    (106, 103.450, 52.450, 19.850),  # door, head, left corner
    (107, 105.200, 53.100, 21.300),  # balcony slab, front right corner
    (108, 100.900, 50.950, 20.150),  # left ground-floor window, sill, left end
    (109, 100.150, 55.800, 20.400),  # cornice, left end
    (110, 107.850, 50.250, 20.050),  # plinth, right corner
]


def rotation(omega, phi, kappa):
    so, co = math.sin(omega), math.cos(omega)
    sp, cp = math.sin(phi), math.cos(phi)
    sk, ck = math.sin(kappa), math.cos(kappa)
    return [
        [cp * ck, -cp * sk, sp],
        [co * sk + so * sp * ck, co * ck - so * sp * sk, -so * cp],
        [so * sk - co * sp * ck, so * ck + co * sp * sk, co * cp],
    ]


def correction(x, y, cam):
    """The program's distortion correction of a measured point."""
    dx, dy = x - cam["x0"], y - cam["y0"]
    r = math.sqrt(dx * dx + dy * dy)
    r2 = r * r
    d = cam["k1"] * r2 + cam["k2"] * r2 * r2 + cam["k3"] * r2 * r2 * r2
    ddx = dx * d + cam["p1"] * (r2 + 2 * dx * dx) + 2 * cam["p1"] * dx * dy
    ddy = dy * d + cam["p2"] * (r2 + 2 * dy * dy) + 2 * cam["p2"] * dx * dy
    return x + ddx, y + ddy


def distort(xc, yc, cam):
    """The measured point whose correction is (xc, yc), by fixed-point iteration."""
    x, y = xc, yc
    for _ in range(100):
        cx, cy = correction(x, y, cam)
        x, y = x + (xc - cx), y + (yc - cy)
    cx, cy = correction(x, y, cam)
    assert abs(cx - xc) < 1e-9 and abs(cy - yc) < 1e-9
    return x, y


def project(point, r, centre, cam):
    d = [point[k] - centre[k] for k in range(3)]
    u = [sum(r[k][i] * d[k] for k in range(3)) for i in range(3)]  # R^T (P - O)
    assert u[2] < 0, "point behind the camera"
    lam = -cam["c"] / u[2]
    return cam["x0"] + lam * u[0], cam["y0"] - lam * u[1]


def angles_from(r):
    """The program's reduction of a rotation to omega, phi, kappa."""
    kappa = math.atan2(-r[0][1], r[0][0])
    omega = math.atan2(-r[1][2], r[2][2])
    phi = math.atan2(r[0][2], r[0][0] / math.cos(kappa))
    return omega, phi, kappa


def number(value):
    """As the window shows a value and "Uložit kameru" writes it: 15 digits, "E"."""
    text = "%.15g" % value
    if "e" in text:
        mantissa, exponent = text.split("e")
        text = mantissa + "E" + str(int(exponent))
    return text


def to_sjtsk(point):
    """The facade system placed in S-JTSK, the Czech national grid, in its own
    order X (to the south), Y (to the west), Z (height): the wall faces south,
    so the facade's Z (out of the wall) points along S-JTSK X, the facade's X
    (to the right, east) against S-JTSK Y, and the facade's Y (up) is the
    height. The grid is left-handed; its (Y, X, Z) is right-handed."""
    x, y, z = point
    return 1043180 + z, 743100 - x, 200 + y


# WGS84, and where the house stands: the facade's ground line at 250 m
# above the ellipsoid near Prague.
WGS84_A = 6378137.0
WGS84_F = 1 / 298.257223563
ORIGIN = (math.radians(14.42), math.radians(50.08), 250.0)


def to_wgs84(point):
    """The same placement as to_sjtsk, east-north-up about ORIGIN, as
    longitude, latitude [degrees] and ellipsoidal height [m]: what a GNSS
    receiver gives. Through geocentric coordinates, the height found by
    Bowring's iteration to well below a micrometre."""
    x, y, z = point
    east, north, up = x - 104.0, 20.0 - z, y - 50.0
    lon0, lat0, h0 = ORIGIN
    e2 = WGS84_F * (2 - WGS84_F)

    def cartesian(lon, lat, h):
        n = WGS84_A / math.sqrt(1 - e2 * math.sin(lat) ** 2)
        return ((n + h) * math.cos(lat) * math.cos(lon), (n + h) * math.cos(lat) * math.sin(lon),
                (n * (1 - e2) + h) * math.sin(lat))

    x0, y0, z0 = cartesian(lon0, lat0, h0)
    sl, cl, sp, cp = math.sin(lon0), math.cos(lon0), math.sin(lat0), math.cos(lat0)
    gx = x0 - sl * east - sp * cl * north + cp * cl * up
    gy = y0 + cl * east - sp * sl * north + cp * sl * up
    gz = z0 + cp * north + sp * up
    lon = math.atan2(gy, gx)
    p = math.hypot(gx, gy)
    lat = math.atan2(gz, p * (1 - e2))
    for _ in range(10):
        n = WGS84_A / math.sqrt(1 - e2 * math.sin(lat) ** 2)
        h = p / math.cos(lat) - n
        lat = math.atan2(gz, p * (1 - e2 * n / (n + h)))
    n = WGS84_A / math.sqrt(1 - e2 * math.sin(lat) ** 2)
    h = p / math.cos(lat) - n
    return math.degrees(lon), math.degrees(lat), h


def main():
    r = rotation(OMEGA, PHI, KAPPA)
    recovered = angles_from(r)
    assert all(abs(a - b) < 1e-12 for a, b in zip(recovered, (OMEGA, PHI, KAPPA)))

    rng = random.Random(SEED)
    lines = []
    sjtsk = []
    wgs84 = []
    for num, x, y, z in POINTS:
        xc, yc = project((x, y, z), r, CENTRE, CAMERA)
        xm, ym = distort(xc, yc, CAMERA)
        xm += rng.gauss(0.0, NOISE)
        ym += rng.gauss(0.0, NOISE)
        assert 0 < xm < WIDTH and 0 < ym < HEIGHT, f"point {num} outside the image ({xm:.0f}, {ym:.0f})"
        lines.append(f"{num} {x:.3f} {y:.3f} {z:.3f} {xm:.2f} {ym:.2f}\n")
        sx, sy, sz = to_sjtsk((x, y, z))
        sjtsk.append(f"{num} {sx:.3f} {sy:.3f} {sz:.3f} {xm:.2f} {ym:.2f}\n")
        lon, lat, h = to_wgs84((x, y, z))
        wgs84.append(f"{num} {lon:.11f} {lat:.11f} {h:.5f} {xm:.2f} {ym:.2f}\n")

    folder = sys.argv[1] if len(sys.argv) > 1 else HERE
    order = ["c", "x0", "y0", "k1", "k2", "k3", "p1", "p2"]
    with open(os.path.join(folder, "camera.txt"), "w", newline="") as f:
        f.writelines(number(CAMERA[key]) + "\n" for key in order)
    with open(os.path.join(folder, "points.txt"), "w", newline="") as f:
        f.writelines(lines)
    with open(os.path.join(folder, "points-sjtsk.txt"), "w", newline="") as f:
        f.writelines(sjtsk)
    with open(os.path.join(folder, "points-wgs84.txt"), "w", newline="") as f:
        f.writelines(wgs84)

    print("rotation matrix R (r11 .. r33):")
    for row in r:
        print("  " + "  ".join(f"{v: .9f}" for v in row))
    print("projection centre:", CENTRE)


if __name__ == "__main__":
    main()
