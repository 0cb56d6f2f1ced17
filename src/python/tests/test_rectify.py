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
    spec = importlib.util.spec_from_file_location("make_rectify_examples", EXAMPLES / "make_rectify_examples.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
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
