#!/usr/bin/env python3
"""Makes examples/camera.txt and examples/points.txt: one photograph of a
facade, taken from a known exterior orientation with a calibrated camera.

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

Run from anywhere: python3 examples/make_examples.py
"""

import math
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))

# Camera: 24 mm lens on a 6000 x 4000 sensor with 3.9 um pixels.
CAMERA = {
    "c": 6154.2,
    "x0": 3011.6,
    "y0": 1987.3,
    "k1": 3.1e-10,
    "k2": -1.8e-17,
    "k3": 0.0,
    "p1": 4.0e-8,
    "p2": -2.5e-8,
}
WIDTH, HEIGHT = 6000, 4000

# Exterior orientation: the camera stands 30 m in front of the facade,
# 1.3 m above the pavement, looking north (+Y) and 11.5 degrees upwards.
OMEGA = math.radians(101.5)
PHI = math.radians(2.8)
KAPPA = math.radians(-1.7)
CENTRE = (1011.850, 1219.650, 241.620)

# Noise of the measured image coordinates [pixel], and its seed.
NOISE = 0.25
SEED = 2011

# Facade of a three-storey house, local coordinates in metres: X along the
# street, Y towards the facade (the wall plane is Y = 1250.000), Z height.
# The first four points are spread over the whole facade, so the default
# point choice of every method is a good one.
POINTS = [
    (101, 1000.412, 1249.612, 255.874),  # cornice, left end
    (102, 1023.588, 1249.608, 255.861),  # cornice, right end
    (103, 1022.950, 1250.000, 240.315),  # plinth, right corner
    (104, 1008.205, 1248.802, 246.930),  # balcony slab, front left corner
    (105, 1001.130, 1250.000, 240.302),  # plinth, left corner
    (106, 1004.215, 1250.180, 244.415),  # ground-floor window, top left
    (107, 1015.790, 1248.795, 246.925),  # balcony slab, front right corner
    (108, 1011.420, 1250.150, 242.710),  # door, top left
    (109, 1019.640, 1250.185, 248.265),  # first-floor window, top right
    (110, 1003.975, 1250.185, 251.605),  # second-floor window, top left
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


def main():
    r = rotation(OMEGA, PHI, KAPPA)
    recovered = angles_from(r)
    assert all(abs(a - b) < 1e-12 for a, b in zip(recovered, (OMEGA, PHI, KAPPA)))

    rng = random.Random(SEED)
    lines = []
    for num, x, y, z in POINTS:
        xc, yc = project((x, y, z), r, CENTRE, CAMERA)
        xm, ym = distort(xc, yc, CAMERA)
        xm += rng.gauss(0.0, NOISE)
        ym += rng.gauss(0.0, NOISE)
        assert 0 < xm < WIDTH and 0 < ym < HEIGHT, f"point {num} outside the image"
        lines.append(f"{num} {x:.3f} {y:.3f} {z:.3f} {xm:.2f} {ym:.2f}\n")

    order = ["c", "x0", "y0", "k1", "k2", "k3", "p1", "p2"]
    with open(os.path.join(HERE, "camera.txt"), "w", newline="") as f:
        f.writelines(number(CAMERA[key]) + "\n" for key in order)
    with open(os.path.join(HERE, "points.txt"), "w", newline="") as f:
        f.writelines(lines)

    print("rotation matrix R (r11 .. r33):")
    for row in r:
        print("  " + "  ".join(f"{v: .9f}" for v in row))
    print("projection centre:", CENTRE)


if __name__ == "__main__":
    main()
