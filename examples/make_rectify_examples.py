#!/usr/bin/env python3
"""Makes the photographs the README's "Rectified images" examples redraw.

  facade FILE.pgm   the example house's front (camera.txt, points.txt) as
                    make_examples.py photographs it: a generated brick
                    texture with dark windows on the wall plane Z = 20,
                    6000 x 4000 pixels, lens distortion included
  hills FOLDER      a generated landscape of hills with a ridge: its terrain model
                    (hills-dem.asc, an ASCII grid GDAL reads), a camera
                    (hills-camera.txt), control points measured on the
                    photograph (hills-points.txt) and the photograph
                    itself (hills.pgm, 1600 x 1200 pixels)

The photographs are grey PGM files (GDAL reads them); nothing is
downloaded, numpy draws them in bands of rows. Each pixel is the texture at
the surface point its centre's ray meets: the measured position is
corrected for distortion as the program corrects it, turned into the
camera-frame vector (x - x0, y0 - y, -c) and rotated by R.
"""

import math
import os
import random
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_examples as house  # noqa: E402  the house's camera and orientation


def corrected(x, y, cam):
    dx, dy = x - cam["x0"], y - cam["y0"]
    r2 = dx * dx + dy * dy
    d = cam["k1"] * r2 + cam["k2"] * r2 * r2 + cam["k3"] * r2 * r2 * r2
    return (x + dx * d + cam["p1"] * (r2 + 2 * dx * dx) + 2 * cam["p1"] * dx * dy,
            y + dy * d + cam["p2"] * (r2 + 2 * dy * dy) + 2 * cam["p2"] * dx * dy)


def rays(cam, rotation, width, rows):
    """Object directions of the rays through the centres of `rows`."""
    x, y = np.meshgrid(np.arange(width) + 0.5, rows + 0.5)
    xc, yc = corrected(x, y, cam)
    v = np.stack([xc - cam["x0"], cam["y0"] - yc, np.full_like(xc, -cam["c"])])
    return np.tensordot(np.asarray(rotation), v, axes=1)


def write_pgm(path, image):
    with open(path, "wb") as out:
        out.write(b"P5\n%d %d\n255\n" % (image.shape[1], image.shape[0]))
        out.write(np.ascontiguousarray(image, dtype=np.uint8).tobytes())


def facade_texture(X, Y):
    """Bricks 25 x 6.5 cm with 1 cm joints, windows and a door dark, the sky light."""
    course = np.floor((Y - 50.0) / 0.075)
    shift = np.where(course % 2 == 0, 0.0, 0.13)
    joint = (((X + shift) % 0.26) < 0.01) | ((((Y - 50.0) % 0.075)) < 0.01)
    value = np.where(joint, 205.0, 120.0 + 40.0 * np.sin(37.0 * np.floor((X + shift) / 0.26) + 11.0 * course) ** 2)
    windows = [(100.9, 102.3, 50.95, 52.45), (105.7, 107.1, 50.95, 52.45), (103.45, 104.75, 50.25, 52.45),
               (101.0, 102.4, 53.6, 55.1), (105.6, 107.0, 53.6, 55.1)]
    for x0, x1, y0, y1 in windows:
        inside = (X > x0) & (X < x1) & (Y > y0) & (Y < y1)
        frame = inside & ((X < x0 + 0.06) | (X > x1 - 0.06) | (Y < y0 + 0.06) | (Y > y1 - 0.06) |
                          (np.abs(X - 0.5 * (x0 + x1)) < 0.03))
        value = np.where(inside, np.where(frame, 235.0, 35.0), value)
    wall = (X > 100.0) & (X < 108.0) & (Y > 50.0) & (Y < 56.0)
    return np.where(wall, value, 225.0)


def facade(path):
    cam = house.CAMERA
    rotation = house.rotation(house.OMEGA, house.PHI, house.KAPPA)
    o = np.asarray(house.CENTRE).reshape(3, 1, 1)
    image = np.empty((house.HEIGHT, house.WIDTH), dtype=np.uint8)
    for start in range(0, house.HEIGHT, 250):
        rows = np.arange(start, min(start + 250, house.HEIGHT))
        d = rays(cam, rotation, house.WIDTH, rows)
        t = (20.0 - o[2]) / d[2]
        image[rows] = np.clip(np.rint(facade_texture(o[0] + t * d[0], o[1] + t * d[1])), 0, 255)
    write_pgm(path, image)


# The landscape: a ridge running north-east over a gentle valley, heights in
# metres over a 600 x 600 m square, cells of 2 m.
def height(X, Y):
    ridge = 45.0 * np.exp(-(((X - 300.0) * 0.8 - (Y - 300.0) * 0.6) / 55.0) ** 2)
    return 400.0 + 0.04 * X + ridge + 6.0 * np.sin(X / 37.0) * np.cos(Y / 53.0)


def landscape_texture(X, Y):
    fields = (np.floor(X / 40.0) + np.floor(Y / 40.0)) % 2
    track = np.abs(((X + Y) % 80.0) - 40.0) < 1.5
    return np.where(track, 235.0, np.where(fields == 0, 70.0, 150.0) + 25.0 * np.sin(X / 3.0) * np.sin(Y / 4.0))


LAND_CAMERA = {"c": 1450.0, "x0": 801.3, "y0": 598.2, "k1": 6e-9, "k2": 0.0, "k3": 0.0, "p1": 2e-8, "p2": -1e-8}
LAND_SIZE = (1600, 1200)
# West of the ridge, 260 m up, looking east and down across it.
LAND_CENTRE = (40.0, 290.0, 690.0)
LAND_ANGLES = (math.radians(-2.0), math.radians(-38.0), math.radians(-90.0))


def meet(o, d):
    """Where rays o + t d first meet the surface: steps a fraction of the height above it, then bisection."""
    t = np.zeros(d.shape[1:])
    for _ in range(400):
        p = o + t * d
        above = p[2] - height(p[0], p[1])
        t = t + np.maximum(above, 0.05) * 0.4 / np.abs(d[2])
    lo, hi = t - 0.4 * 0.05 / np.abs(d[2]) - 1.0 / np.abs(d[2]), t
    for _ in range(40):
        mid = 0.5 * (lo + hi)
        p = o + mid * d
        below = p[2] < height(p[0], p[1])
        hi = np.where(below, mid, hi)
        lo = np.where(below, lo, mid)
    return o + hi * d


def hills(folder):
    cam = LAND_CAMERA
    rotation = house.rotation(*LAND_ANGLES)
    o = np.asarray(LAND_CENTRE).reshape(3, 1, 1)
    width, heightPx = LAND_SIZE
    image = np.empty((heightPx, width), dtype=np.uint8)
    for start in range(0, heightPx, 100):
        rows = np.arange(start, min(start + 100, heightPx))
        p = meet(o, rays(cam, rotation, width, rows))
        inside = (p[0] >= 0) & (p[0] <= 600) & (p[1] >= 0) & (p[1] <= 600)
        image[rows] = np.where(inside, np.clip(np.rint(landscape_texture(p[0], p[1])), 0, 255), 200)
    write_pgm(os.path.join(folder, "hills.pgm"), image)

    cells = 300
    xs = (np.arange(cells) + 0.5) * 2.0
    ys = 600.0 - (np.arange(cells) + 0.5) * 2.0
    grid = height(*np.meshgrid(xs, ys))
    with open(os.path.join(folder, "hills-dem.asc"), "w") as out:
        out.write("ncols %d\nnrows %d\nxllcorner 0\nyllcorner 0\ncellsize 2\nNODATA_value -9999\n" % (cells, cells))
        for row in grid:
            out.write(" ".join("%.3f" % h for h in row) + "\n")
    with open(os.path.join(folder, "hills-camera.txt"), "w") as out:
        for key in ("c", "x0", "y0", "k1", "k2", "k3", "p1", "p2"):
            out.write("%r\n" % cam[key])
    # Control points on the ground, measured with a quarter-pixel noise.
    rng = random.Random(35)
    r = np.asarray(rotation)
    with open(os.path.join(folder, "hills-points.txt"), "w") as out:
        number = 1
        for X, Y in [(150, 180), (420, 150), (250, 300), (480, 300), (160, 430), (400, 450), (330, 220), (220, 380)]:
            Z = float(height(np.float64(X), np.float64(Y)))
            u = r.T @ (np.asarray([X, Y, Z]) - np.asarray(LAND_CENTRE))
            lam = -cam["c"] / u[2]
            x, y = house.distort(cam["x0"] + lam * u[0], cam["y0"] - lam * u[1], cam)
            out.write("%d %.3f %.3f %.3f %.2f %.2f\n" % (number, X, Y, Z, x + rng.gauss(0, 0.25), y + rng.gauss(0, 0.25)))
            number += 1


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("facade", "hills"):
        sys.exit("usage: make_rectify_examples.py facade FILE.pgm | hills FOLDER")
    (facade if sys.argv[1] == "facade" else hills)(sys.argv[2])
