"""map_points and Surface: the same numbers as stelvar-cli --map, terrain models
read through GDAL, and the refusals."""

import numpy as np
import pytest

import stelvar
from conftest import CLI, EXAMPLES, run_cli

XY = np.array([[3000.0, 2000.0], [1000.0, 1000.0], [5000.0, 3500.0]])


@pytest.fixture(scope="module")
def oriented():
    camera = stelvar.read_camera(EXAMPLES / "camera.txt")
    numbers, points = stelvar.read_points(EXAMPLES / "points.txt")
    return camera, stelvar.resection(camera, numbers, points[:, :3], points[:, 3:])


def test_map_points_gives_what_the_command_line_writes(oriented, tmp_path):
    camera, resection = oriented
    coords, cov = stelvar.map_points(resection, camera, XY, stelvar.Surface.plane(z=20))
    features = tmp_path / "f.csv"
    features.write_text("".join(f"P{k},{x!r},{y!r}\n" for k, (x, y) in enumerate(XY)))
    status, document, err = run_cli(
        EXAMPLES / "camera.txt", EXAMPLES / "points.txt", "--method", "resection",
        "--map", str(features), "--plane", "z=20", "--map-out", str(tmp_path / "out.csv"),
    )
    assert status == 0, err
    mapped = document["mapped"]["points"]
    np.testing.assert_allclose(coords, [p["XYZ"] for p in mapped], rtol=1e-12)
    upper = cov[:, [0, 0, 0, 1, 1, 2], [0, 1, 2, 1, 2, 2]]
    # the command line takes the camera as its fields show it (15 digits)
    np.testing.assert_allclose(upper, [p["covariance"] for p in mapped], rtol=1e-6, atol=1e-18)
    assert np.all(coords[:, 2] == 20)


def test_a_terrain_model_of_the_wall_maps_as_its_plane(oriented, tmp_path):
    camera, resection = oriented
    # An ASCII grid over the facade, its "height" Z = 20 everywhere but one
    # nodata cell far from the points.
    rows = ["20 " * 30 for _ in range(20)]
    rows[0] = "-9999 " + "20 " * 29
    grid = tmp_path / "wall.asc"
    grid.write_text("ncols 30\nnrows 20\nxllcorner 90\nyllcorner 45\ncellsize 1\nNODATA_value -9999\n" + "\n".join(rows))
    wall = stelvar.Surface.from_file(grid)
    assert wall.kind == "terrain" and wall.shape == (20, 30)
    assert np.isnan(wall.height_at(90.2, 64.8)) and wall.height_at(100, 50) == 20
    on_grid, cov_grid = stelvar.map_points(resection, camera, XY, wall)
    on_plane, cov_plane = stelvar.map_points(resection, camera, XY, stelvar.Surface.plane(z=20))
    np.testing.assert_allclose(on_grid, on_plane, atol=1e-9)
    np.testing.assert_allclose(cov_grid, cov_plane, rtol=1e-6, atol=1e-15)
    # The surface's own error widens every point's covariance.
    _, wider = stelvar.map_points(resection, camera, XY, wall, surface_sigma=0.05)
    assert np.all(wider[:, 0, 0] > cov_grid[:, 0, 0])
    # A ray past the model's edge is a NaN row.
    far, _ = stelvar.map_points(resection, camera, [[-50000.0, 2000.0]], wall)
    assert np.isnan(far).all()


def test_bad_surfaces_and_settings_are_refused(oriented, tmp_path):
    camera, resection = oriented
    broken = tmp_path / "broken.tif"
    broken.write_text("not a raster")
    cases = [
        (lambda: stelvar.Surface.from_file(broken), "nelze použít"),
        (lambda: stelvar.Surface.plane(points=[[0, 0, 0], [1, 1, 1], [2, 2, 2]]), "přímce"),
        (lambda: stelvar.Surface.plane(), "z=H"),
        (lambda: stelvar.map_points(resection, camera, XY, stelvar.Surface.plane(z=20), surface_sigma=-1), "sigma"),
    ]
    for call, czech in cases:
        with pytest.raises(stelvar.StelvarError) as raised:
            call()
        assert czech in raised.value.message
