"""Cameras of the field's models: read from their programs' files, written back, oriented with."""

import os
import pickle

import numpy
import pytest

import stelvar

CAMERAS = os.path.join(os.environ["STELVAR_SOURCE"], "tests", "cameras")


def test_an_opencv_file_gives_its_model_and_parameters():
    camera = stelvar.read_camera(os.path.join(CAMERAS, "sample.xml"))
    assert camera.model == "OpenCV pinhole"
    assert camera.parameters["fx"] == 657.46697944293521
    assert camera.parameters["k3"] == -0.57843597214487474
    assert (camera.width, camera.height) == (640, 480)
    # the pinhole the methods compute with: fx and the principal point in Stelvar's pixels
    assert camera.c == camera.parameters["fx"] and camera.x0 == 320.0
    assert "Camera.of_model(\"OpenCV pinhole\", {\"fx\": 657.46697944293521" in repr(camera)
    # the eight values of Stelvar's model belong to its parameters here
    with pytest.raises(stelvar.StelvarError, match="změňte parametry"):
        camera.k1 = 0.1
    assert stelvar.read_camera(os.path.join(STELVAR_EXAMPLES, "camera.txt")).model == "stelvar"


STELVAR_EXAMPLES = os.environ["STELVAR_EXAMPLES"]


def test_the_resection_through_the_file_opencv_wrote():
    camera = stelvar.read_camera(os.path.join(CAMERAS, "drone.yml"))
    numbers, points = stelvar.read_points(os.path.join(CAMERAS, "drone-points.txt"))
    result = stelvar.resection(camera, numbers, points[:, :3], points[:, 3:])
    truth = numpy.loadtxt(os.path.join(CAMERAS, "drone-centre.txt"))
    assert numpy.linalg.norm(result.centre - truth) < 1e-5 * 20
    assert result.sigma0 < 0.05


@pytest.mark.parametrize("name", ["cam.yml", "cam.xml", "cam.json", "cameras.txt", "own"])
def test_write_and_read_back(tmp_path, name):
    camera = stelvar.Camera.of_model(
        "COLMAP OPENCV", {"fx": 3000.5, "fy": 3010.25, "cx": 2000.1, "cy": 1500.2, "k1": -0.1, "p2": 2e-4},
        width=4000, height=3000)
    path = tmp_path / name
    stelvar.write_camera(path, camera)
    back = stelvar.read_camera(path)
    if name in ("cameras.txt", "own"):  # the model's own format: COLMAP's
        assert back == camera
    else:
        assert back.model == "OpenCV pinhole"
        assert back.parameters["cx"] == pytest.approx(2000.1 - 0.5, rel=1e-12)
        assert back.parameters["p2"] == pytest.approx(2e-4, rel=1e-12)


def test_what_a_format_cannot_hold_is_refused(tmp_path):
    metashape = stelvar.Camera.of_model("Metashape frame", {"f": 3000, "b2": 0.5, "k1": 0.01}, width=4000, height=3000)
    with pytest.raises(stelvar.StelvarError, match="beze ztráty"):
        stelvar.write_camera(tmp_path / "cam.yml", metashape)
    assert not (tmp_path / "cam.yml").exists()
    with pytest.raises(stelvar.StelvarError, match="neznámý model kamery COLMAP FISHEYE"):
        stelvar.Camera.of_model("COLMAP FISHEYE", {})
    with pytest.raises(stelvar.StelvarError, match="parametr fx"):
        stelvar.Camera.of_model("OpenCV pinhole", {"fx": -1, "fy": 1})
    with pytest.raises(stelvar.StelvarError, match="takové parametry nemá"):
        stelvar.Camera.of_model("OpenCV pinhole", {"fx": 1, "fy": 1, "k7": 1})


def test_a_bad_file_is_named_with_its_field(tmp_path):
    path = tmp_path / "cameras.txt"
    path.write_text("1 PINHOLE 4000 3000 3100 3110 2000 1500\n")
    with pytest.raises(stelvar.StelvarError) as raised:
        stelvar.read_camera(f"{path}#3")
    assert f"Chyba - soubor kamery {path}#3, pole CAMERA_ID: kamera 3 v souboru není (jsou tam: 1)" in raised.value.message


def test_a_field_camera_pickles():
    camera = stelvar.read_camera(os.path.join(CAMERAS, "rational.yml"))
    back = pickle.loads(pickle.dumps(camera))
    assert back == camera and back.model == camera.model and back.parameters == camera.parameters


def test_a_point_beyond_the_lens_is_refused_by_its_number():
    camera = stelvar.Camera.of_model("COLMAP SIMPLE_RADIAL", {"f": 1000, "cx": 500, "cy": 500, "k": -0.5},
                                     width=1000, height=1000)
    xyz = numpy.array([[0.0, 0, 10], [1, 0, 10], [0, 1, 10], [1, 1, 11]])
    xy = numpy.array([[500.0, 500], [600, 500], [500, 600], [1100, 500]])  # the last beyond r (1 - r^2 / 2) = 0.544
    with pytest.raises(stelvar.StelvarError) as raised:
        stelvar.resection(camera, [1, 2, 3, 4], xyz, xy)
    assert "Chyba - bod 4 leží za poloměrem, do něhož model kamery měřené body opraví" in raised.value.message
    assert "point 4 lies beyond the radius" in raised.value.summary


def test_calibrate_estimates_the_models_own_unknowns():
    """The phone's OpenCV camera with f 5 % off and k1 rough: f and k1 by the
    model's names, the true values back, and a name the model has not
    refused."""
    numbers, points = stelvar.read_points(os.path.join(CAMERAS, "phone-points.txt"))
    truth = stelvar.read_camera(os.path.join(CAMERAS, "phone.yml")).parameters
    values = dict(truth, fx=truth["fx"] * 1.05, fy=truth["fy"] * 1.05, k1=0.1)
    rough = stelvar.Camera.of_model("OpenCV pinhole", values, width=4032, height=3024)
    final = stelvar.resection(rough, numbers, points[:, :3], points[:, 3:], calibrate=("f", "k1"))
    camera = final.camera
    assert camera["estimated"] == ["f", "k1"] and camera["warning"] == ""
    assert set(camera) >= {"f", "cx", "cy", "k1", "k2", "k3", "p1", "p2"} and "c" not in camera
    assert camera["f"] == pytest.approx(truth["fx"], rel=1e-9)
    assert camera["k1"] == pytest.approx(truth["k1"], rel=1e-7)
    assert camera["cx"] == truth["cx"]
    pinhole = stelvar.Camera.of_model("COLMAP PINHOLE", {"fx": 3000, "fy": 3000, "cx": 2016, "cy": 1512},
                                      width=4032, height=3024)
    with pytest.raises(stelvar.StelvarError, match="nemá prvky vnitřní orientace k1"):
        stelvar.resection(pinhole, numbers, points[:, :3], points[:, 3:], calibrate="f,k1")
