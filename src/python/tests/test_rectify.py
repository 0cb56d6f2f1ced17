"""rectify() and orthophoto(): the command line's --rectify and --ortho for scripts."""

import importlib.util
import json
import subprocess

import numpy as np
import pytest

import stelvar
from conftest import CLI, EXAMPLES

gdal = pytest.importorskip("osgeo.gdal")


def examples_script():
    found = importlib.util.spec_from_file_location("make_rectify_examples", EXAMPLES / "make_rectify_examples.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


@pytest.fixture(scope="module")
def facade(tmp_path_factory):
    """The example house's photograph, its camera and final orientation."""
    folder = tmp_path_factory.mktemp("facade")
    photo = folder / "facade.pgm"
    examples_script().facade(str(photo))
    camera = stelvar.read_camera(str(EXAMPLES / "camera.txt"))
    numbers, points = stelvar.read_points(str(EXAMPLES / "points.txt"))
    result = stelvar.resection(camera, numbers, points[:, :3], points[:, 3:])
    return folder, photo, camera, result


def test_rectify_writes_what_the_command_line_writes(facade):
    folder, photo, camera, result = facade
    placed = stelvar.rectify(str(photo), camera, result, str(folder / "py.tif"), plane="z=20", pixel_size=0.01,
                             extent=(100, 50, 108, 56))
    done = subprocess.run(
        [CLI, "--camera", str(EXAMPLES / "camera.txt"), "--points", str(EXAMPLES / "points.txt"), "--method",
         "resection", "--photo", str(photo), "--rectify", str(folder / "cli.tif"), "--plane", "z=20",
         "--pixel-size", "0.01", "--extent", "100,50,108,56", "--json"],
        capture_output=True, text=True, check=True)
    block = json.loads(done.stdout)["rectified"]
    for key in ("origin", "u", "v"):
        np.testing.assert_array_equal(placed[key], block[key])
    assert (placed["pixelSize"], placed["width"], placed["height"]) == (0.01, 800, 600) == (
        block["pixelSize"], block["width"], block["height"])
    ours, theirs = gdal.Open(str(folder / "py.tif")), gdal.Open(str(folder / "cli.tif"))
    assert ours.GetGeoTransform() == (100.0, 0.01, 0.0, 56.0, 0.0, -0.01)
    np.testing.assert_array_equal(ours.ReadAsArray(), theirs.ReadAsArray())
    # An array in place of the file gives the same pixels.
    pixels = gdal.Open(str(photo)).ReadAsArray()
    stelvar.rectify(pixels, camera, result, str(folder / "array.tif"), plane=20.0, pixel_size=0.01,
                    extent=(100, 50, 108, 56))
    np.testing.assert_array_equal(gdal.Open(str(folder / "array.tif")).ReadAsArray(), ours.ReadAsArray())


def test_rectify_with_an_estimated_camera_constant_draws_through_it(facade, tmp_path):
    """The orientation's estimated c, not the camera file's, projects every cell: as the command line draws it."""
    _, photo, camera, _ = facade
    rough = stelvar.Camera(camera.c * 1.05, camera.x0, camera.y0, camera.k1, camera.k2, camera.k3, camera.p1, camera.p2)
    stelvar.write_camera(str(tmp_path / "rough.txt"), rough)
    numbers, points = stelvar.read_points(str(EXAMPLES / "points.txt"))
    result = stelvar.resection(rough, numbers, points[:, :3], points[:, 3:], calibrate=["c"])
    stelvar.rectify(str(photo), rough, result, str(tmp_path / "py.tif"), plane="z=20", pixel_size=0.01,
                    extent=(100, 50, 108, 56))
    subprocess.run(
        [CLI, "--camera", str(tmp_path / "rough.txt"), "--points", str(EXAMPLES / "points.txt"), "--method",
         "resection", "--calibrate", "c", "--photo", str(photo), "--rectify", str(tmp_path / "cli.tif"), "--plane",
         "z=20", "--pixel-size", "0.01", "--extent", "100,50,108,56"],
        capture_output=True, text=True, check=True)
    ours = gdal.Open(str(tmp_path / "py.tif")).ReadAsArray()
    np.testing.assert_array_equal(ours, gdal.Open(str(tmp_path / "cli.tif")).ReadAsArray())


@pytest.mark.parametrize(
    "change, message",
    [
        (dict(plane="z=27.2"), "z boku"),
        (dict(plane="z=40"), "za kamerou"),
        (dict(pixel_size=1e-6), "pixelů, nejvýše lze"),
        (dict(extent=(110, 60, 111, 61)), "není nic ze snímku"),
        (dict(resampling="cubic"), "resampling"),
        (dict(extent=(108, 50, 100, 56)), "extent"),
        (dict(photo=np.zeros((400, 600), np.uint8)), "rám kamery"),
        (dict(photo=np.zeros((4000, 6000), np.float32)), "uint8 nebo uint16"),
        (dict(plane=np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0.5]])), "rovin"),
    ],
)
def test_refusals_leave_the_old_file(facade, change, message):
    folder, photo, camera, result = facade
    out = folder / "kept.tif"
    out.write_text("old")
    arguments = dict(photo=str(photo), plane="z=20", pixel_size=0.01, extent=(100, 50, 108, 56))
    arguments.update(change)
    picture = arguments.pop("photo")
    with pytest.raises(stelvar.StelvarError, match=message):
        stelvar.rectify(picture, camera, result, str(out), **arguments)
    assert out.read_text() == "old"
    assert sorted(p.name for p in folder.iterdir() if p.name.startswith(".")) == []


def test_orthophoto_of_the_generated_landscape(tmp_path):
    examples_script().hills(str(tmp_path))
    camera = stelvar.read_camera(str(tmp_path / "hills-camera.txt"))
    numbers, points = stelvar.read_points(str(tmp_path / "hills-points.txt"))
    result = stelvar.resection(camera, numbers, points[:, :3], points[:, 3:])
    out = tmp_path / "ortho.png"
    placed = stelvar.orthophoto(str(tmp_path / "hills.pgm"), camera, result, str(out),
                                surface=str(tmp_path / "hills-dem.asc"), pixel_size=1.0,
                                extent=(100, 100, 500, 500))
    assert (placed["width"], placed["height"]) == (400, 400)
    np.testing.assert_array_equal(placed["origin"], [100, 500, 0])
    grey, alpha = gdal.Open(str(out)).ReadAsArray()
    assert ((alpha == 255) == (grey > 0)).all() and (alpha == 255).mean() > 0.5
    assert (tmp_path / "ortho.pgw").read_text().split()[:4] == ["1", "0", "0", "-1"]
    with pytest.raises(stelvar.StelvarError, match="nepokrývá"):
        stelvar.orthophoto(str(tmp_path / "hills.pgm"), camera, result, str(out),
                           surface=str(tmp_path / "hills-dem.asc"), extent=(-100, 100, 500, 500))


@pytest.fixture(scope="module")
def hills(tmp_path_factory):
    """The generated landscape, its camera and final orientation."""
    folder = tmp_path_factory.mktemp("hills")
    examples_script().hills(str(folder))
    camera = stelvar.read_camera(str(folder / "hills-camera.txt"))
    numbers, points = stelvar.read_points(str(folder / "hills-points.txt"))
    return folder, camera, stelvar.resection(camera, numbers, points[:, :3], points[:, 3:]), numbers, points


def hills_cli(folder, *more):
    return subprocess.run(
        [CLI, "--camera", str(folder / "hills-camera.txt"), "--points", str(folder / "hills-points.txt"),
         "--method", "resection", "--photo", str(folder / "hills.pgm"), "--surface", str(folder / "hills-dem.asc"),
         "--pixel-size", "1", "--extent", "100,100,500,500", *more],
        capture_output=True, text=True, check=False)


def test_orthophoto_precision_from_python_and_the_command_line(hills):
    folder, camera, result, _, _ = hills
    placed = stelvar.orthophoto(str(folder / "hills.pgm"), camera, result, str(folder / "py.tif"),
                                surface=str(folder / "hills-dem.asc"), pixel_size=1.0, extent=(100, 100, 500, 500),
                                sigma_path=folder / "py-sigma.tif", image_sigma=0.5, surface_sigma=0.2)
    done = hills_cli(folder, "--ortho", str(folder / "cli.tif"), "--ortho-sigma", str(folder / "cli-sigma.tif"),
                     "--image-sigma", "0.5", "--surface-sigma", "0.2", "--json", "--fields", "status,rectified")
    assert done.returncode == 0, done.stderr
    block = json.loads(done.stdout)["rectified"]["sigma"]
    assert block["path"] == str(folder / "cli-sigma.tif")
    assert json.loads(done.stdout)["status"][-1].endswith(", přesnost: " + str(folder / "cli-sigma.tif"))
    ours, theirs = gdal.Open(str(folder / "py-sigma.tif")), gdal.Open(str(folder / "cli-sigma.tif"))
    sigma = ours.ReadAsArray()
    np.testing.assert_allclose(sigma, theirs.ReadAsArray(), rtol=1e-6)
    ortho = gdal.Open(str(folder / "py.tif"))
    assert ours.GetGeoTransform() == ortho.GetGeoTransform()
    mask = ortho.GetRasterBand(2).ReadAsArray()
    np.testing.assert_array_equal(np.isnan(sigma), mask != 255)
    written = sigma[~np.isnan(sigma)]
    for summary in (placed["sigma"], block):
        assert summary["min"] == written.min() and summary["max"] == written.max()
        assert summary["median"] == pytest.approx(np.median(written), rel=1 / 4096)
    # The settings count: without the surface's sigma the values are smaller.
    plain = stelvar.orthophoto(str(folder / "hills.pgm"), camera, result, str(folder / "plain.tif"),
                               surface=str(folder / "hills-dem.asc"), pixel_size=1.0, extent=(100, 100, 500, 500),
                               sigma_path=str(folder / "plain-sigma.tif"))
    assert plain["sigma"]["median"] < placed["sigma"]["median"]
    # Not asked, no block.
    assert "sigma" not in stelvar.orthophoto(str(folder / "hills.pgm"), camera, result, str(folder / "none.tif"),
                                             surface=str(folder / "hills-dem.asc"), pixel_size=1.0,
                                             extent=(100, 100, 500, 500))


def test_orthophoto_precision_refusals_write_neither_file(hills, tmp_path):
    folder, camera, result, numbers, points = hills
    three = stelvar.resection(camera, numbers[:3], points[:3, :3], points[:3, 3:])
    arguments = dict(surface=str(folder / "hills-dem.asc"), pixel_size=1.0, extent=(100, 100, 500, 500))
    for orientation, sigma, message in [(result, tmp_path / "s.png", "jen jako GeoTIFF"),
                                        (result, tmp_path / "o.tif", "jiného souboru"),
                                        (three, tmp_path / "s.tif", "orientace nemá přesnost")]:
        with pytest.raises(stelvar.StelvarError, match=message):
            stelvar.orthophoto(str(folder / "hills.pgm"), camera, orientation, str(tmp_path / "o.tif"),
                               sigma_path=str(sigma), **arguments)
        assert list(tmp_path.iterdir()) == []
    with pytest.raises(stelvar.StelvarError, match="sigma_path"):
        stelvar.orthophoto(str(folder / "hills.pgm"), camera, result, str(tmp_path / "o.tif"), surface_sigma=0.1,
                           **arguments)
    # The command line: a Czech line, exit status 1, nothing written.
    for more, message in [(["--ortho-sigma", str(tmp_path / "s.png")], "jen jako GeoTIFF"),
                          (["--ortho-sigma", str(tmp_path / "s.tif"), "--use", "1,2,3"], "orientace nemá přesnost")]:
        done = hills_cli(folder, "--ortho", str(tmp_path / "o.tif"), *more)
        assert done.returncode == 1 and message in done.stderr, done.stderr
        assert list(tmp_path.iterdir()) == []
