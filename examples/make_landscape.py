#!/usr/bin/env python3
"""Makes a small landscape for mapping from a photograph: a terrain model,
a photograph's camera and control points measured on it, and image points
to map (the README's "Mapping from the photograph").

  landscape.asc           a terrain model, ESRI ASCII grid (any raster GDAL reads
                          would do): 80 x 60 cells of 25 m, a ridge and a valley,
                          in S-JTSK / Krovak East North (EPSG:5514) coordinates
  landscape-camera.txt    the camera file (no lens distortion)
  landscape-points.txt    twelve control points on the terrain with their image
                          coordinates, 0.3 px of noise
  landscape-features.csv  image points to map: id,x,y

The camera stands near the model's southern edge, 80 m above the ground,
and looks north 8 degrees below the horizon, across the valley to the ridge. The conventions are the program's
(see make_examples.py): u = R^T (P - O), x = x0 - c u1 / u3, y = y0 + c u2 / u3.

Run from anywhere: python3 examples/make_landscape.py FOLDER
"""

import math
import os
import random
import sys

COLUMNS, ROWS, CELL = 80, 60, 25.0
WEST, NORTH = -742000.0, -1043000.0  # the grid's upper-left corner
C, X0, Y0, WIDTH, HEIGHT = 3000.0, 2000.0, 1500.0, 4000, 3000


def height(i, j):
    """The model's value at cell (column i, row j), rows from the north."""
    x, y = i / COLUMNS, j / ROWS
    ridge = 90 * math.exp(-(((y - 0.3) / 0.12) ** 2))
    valley = -40 * math.exp(-(((x - 0.55) / 0.15) ** 2))
    return round(350 + ridge + valley + 12 * math.sin(7 * x) * math.cos(5 * y), 2)


def centre(i, j):
    return WEST + (i + 0.5) * CELL, NORTH - (j + 0.5) * CELL


def camera_pose():
    azimuth, down = math.pi / 2, math.radians(8)  # looking north
    forward = (math.cos(down) * math.cos(azimuth), math.cos(down) * math.sin(azimuth), -math.sin(down))
    right = (forward[1], -forward[0], 0.0)
    norm = math.hypot(*right)
    right = tuple(v / norm for v in right)
    up = (
        right[1] * forward[2] - right[2] * forward[1],
        right[2] * forward[0] - right[0] * forward[2],
        right[0] * forward[1] - right[1] * forward[0],
    )
    r = [[right[k], up[k], -forward[k]] for k in range(3)]  # columns: camera axes in the object frame
    ox, oy = centre(COLUMNS // 2, ROWS - 4)
    return r, (ox, oy, height(COLUMNS // 2, ROWS - 4) + 80.0)


def project(r, o, p):
    d = [p[k] - o[k] for k in range(3)]
    u = [sum(r[k][a] * d[k] for k in range(3)) for a in range(3)]
    if u[2] >= 0:
        return None
    return X0 - C * u[0] / u[2], Y0 + C * u[1] / u[2]


def main(folder):
    random.seed(34)
    with open(os.path.join(folder, "landscape.asc"), "w") as out:
        out.write(f"ncols {COLUMNS}\nnrows {ROWS}\nxllcorner {WEST}\nyllcorner {NORTH - ROWS * CELL}\n")
        out.write(f"cellsize {CELL}\nNODATA_value -9999\n")
        for j in range(ROWS):
            out.write(" ".join(f"{height(i, j):.2f}" for i in range(COLUMNS)) + "\n")
    with open(os.path.join(folder, "landscape-camera.txt"), "w") as out:
        out.write(f"{C}\n{X0}\n{Y0}\n0\n0\n0\n0\n0\n")
    r, o = camera_pose()
    points = []
    for j in range(2, ROWS - 8, 5):
        for i in range(4, COLUMNS - 4, 6):
            p = (*centre(i, j), height(i, j))
            at = project(r, o, p)
            if at and 50 < at[0] < WIDTH - 50 and 50 < at[1] < HEIGHT - 50:
                points.append((p, at))
    chosen = random.sample(points, 12)
    with open(os.path.join(folder, "landscape-points.txt"), "w") as out:
        for n, (p, (x, y)) in enumerate(chosen, start=1):
            x += random.gauss(0, 0.3)
            y += random.gauss(0, 0.3)
            out.write(f"{n} {p[0]:.3f} {p[1]:.3f} {p[2]:.3f} {x:.2f} {y:.2f}\n")
    with open(os.path.join(folder, "landscape-features.csv"), "w") as out:
        out.write("id,x,y\n")
        for n, (x, y) in enumerate([(2000, 1700), (800, 2200), (3300, 1900), (1500, 2800), (2600, 1560)], 1):
            out.write(f"tree{n},{x},{y}\n")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_landscape.py FOLDER")
    main(sys.argv[1])
