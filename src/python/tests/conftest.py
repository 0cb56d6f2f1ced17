"""Shared helpers of the module's tests: stelvar-cli's JSON for the same input,
and synthetic photographs whose numbers a file holds exactly."""

import json
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

EXAMPLES = Path(os.environ.get("STELVAR_EXAMPLES", Path(__file__).resolve().parents[3] / "examples"))
CLI = os.environ.get("STELVAR_CLI", "stelvar-cli")


def run_cli(camera, points, *args):
    """stelvar-cli --json on two files; the document, or its exit status and stderr."""
    done = subprocess.run(
        [CLI, "--camera", str(camera), "--points", str(points), "--json", *args],
        capture_output=True,
        text=True,
        check=False,
    )
    document = json.loads(done.stdout) if done.stdout.strip() else None
    return done.returncode, document, done.stderr


def ld(text):
    """A full-precision number of the JSON, rounded once to float64 as the module rounds it."""
    return np.float64(np.longdouble(text))


def rotation(angles):
    omega, phi, kappa = angles
    rx = np.array([[1, 0, 0], [0, np.cos(omega), -np.sin(omega)], [0, np.sin(omega), np.cos(omega)]])
    ry = np.array([[np.cos(phi), 0, np.sin(phi)], [0, 1, 0], [-np.sin(phi), 0, np.cos(phi)]])
    rz = np.array([[np.cos(kappa), -np.sin(kappa), 0], [np.sin(kappa), np.cos(kappa), 0], [0, 0, 1]])
    return rx @ ry @ rz


def quantise(values, step):
    """Multiples of a power of two: exact in float64 and in a short decimal text."""
    return np.round(np.asarray(values) / step) * step


def synthetic_photo(rng, points=10, gross=0, noise=0.3, c=3000.0, x0=2000.0, y0=1500.0):
    """A photograph of points around the origin from about 30 m up the Z axis:
    (numbers, xyz, xy measured with y down), every value exact in a file."""
    R = rotation(rng.uniform(-0.15, 0.15, 3))
    centre = np.array([0.0, 0.0, 30.0]) + rng.uniform(-2, 2, 3)
    xyz = quantise(rng.uniform([-8, -6, -3], [8, 6, 3], (points, 3)), 2.0**-12)
    d = (xyz - centre) @ R  # camera directions, R^T (P - O) row by row
    scale = -c / d[:, 2]
    x = x0 + scale * d[:, 0]
    y_up = scale * d[:, 1] - y0
    xy = np.column_stack([x, -y_up]) + rng.normal(0, noise, (points, 2))
    xy[:gross] += rng.choice([-1, 1], (gross, 2)) * rng.uniform(20, 60, (gross, 2))
    xy = quantise(xy, 2.0**-10)
    numbers = np.arange(1, points + 1, dtype=float)
    return numbers, xyz, xy


def write_photo(folder, numbers, xyz, xy, c=3000.0, x0=2000.0, y0=1500.0):
    camera = folder / "camera.txt"
    camera.write_text(f"{c}\n{x0}\n{y0}\n0\n0\n0\n0\n0\n")
    points = folder / "points.txt"
    with points.open("w") as out:
        for n, (X, Y, Z), (x, y) in zip(numbers, xyz, xy):
            out.write(f"{int(n)} {X:.12f} {Y:.12f} {Z:.12f} {x:.10f} {y:.10f}\n")
    return camera, points


@pytest.fixture
def example():
    return EXAMPLES / "camera.txt", EXAMPLES / "points.txt"
