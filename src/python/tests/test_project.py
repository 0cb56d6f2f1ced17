"""project(): the orientation's prediction of where object points are measured."""

import numpy as np
import pytest

import stelvar
from conftest import synthetic_photo


def test_project_meets_the_measurements_and_inverts_the_correction(example):
    camera = stelvar.read_camera(str(example[0]))
    numbers, points = stelvar.read_points(str(example[1]))
    result = stelvar.resection(camera, numbers, points[:, :3], points[:, 3:])
    xy = stelvar.project(camera, result.R, result.centre, points[:, :3])
    assert xy.shape == (len(numbers), 2) and xy.dtype == np.float64
    # Within the residuals of the final orientation, y pointing down as measured.
    np.testing.assert_allclose(xy - points[:, 3:], result.residuals * [1, -1], atol=0.05)
    # Corrected again, the projection is where the solution's collinearity puts it.
    corrected = stelvar.correct_distortion(camera, xy)
    d = (points[:, :3] - result.centre) @ result.R
    expected = np.column_stack([camera.x0 - camera.c * d[:, 0] / d[:, 2], -camera.y0 - camera.c * d[:, 1] / d[:, 2]])
    np.testing.assert_allclose(corrected, expected, atol=1e-6)


def test_project_gives_nan_behind_the_camera():
    rng = np.random.default_rng(3)
    numbers, xyz, xy = synthetic_photo(rng, points=8, noise=0.0)
    camera = stelvar.Camera(3000, 2000, 1500)
    result = stelvar.resection(camera, numbers, xyz, xy)
    behind = 2 * result.centre - xyz[0]
    out = stelvar.project(camera, result.R, result.centre, np.vstack([xyz[:2], behind]))
    np.testing.assert_allclose(out[:2], xy[:2], atol=1e-3)
    assert np.isnan(out[2]).all()
    assert stelvar.project(camera, result.R, result.centre, np.zeros((0, 3))).shape == (0, 2)


@pytest.mark.parametrize(
    "R, centre, xyz, start",
    [
        (np.eye(2), np.zeros(3), np.zeros((1, 3)), "Chyba - pole R musí mít tvar (3, 3)"),
        (np.eye(3), np.zeros(2), np.zeros((1, 3)), "Chyba - pole centre musí mít tvar (3,)"),
        (np.eye(3), np.zeros((1, 3)), np.zeros((1, 3)), "Chyba - pole centre musí mít tvar (3,), má (1, 3)"),
        (np.eye(3), np.zeros(3), np.zeros((1, 2)), "Chyba - pole xyz musí mít tvar (n, 3)"),
        (np.full((3, 3), np.nan), np.zeros(3), np.zeros((1, 3)), "Chyba - pole R má v řádku 0 hodnotu"),
        # Not a rotation: scaled, sheared, mirrored.
        (2 * np.eye(3), np.zeros(3), np.zeros((1, 3)), "Chyba - pole R není matice rotace: RᵀR se od jednotkové"),
        (np.eye(3) + 1e-6 * np.triu(np.ones((3, 3)), 1), np.zeros(3), np.zeros((1, 3)),
         "Chyba - pole R není matice rotace: RᵀR"),
        (np.diag([1.0, 1.0, -1.0]), np.zeros(3), np.zeros((1, 3)),
         "Chyba - pole R není matice rotace: jeho determinant je -1 (zrcadlení"),
    ],
)
def test_project_refuses_bad_arrays(R, centre, xyz, start):
    with pytest.raises(stelvar.StelvarError) as raised:
        stelvar.project(stelvar.Camera(3000), R, centre, xyz)
    assert raised.value.message.startswith(start)
