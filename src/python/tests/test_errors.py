"""Bad input raises StelvarError with the program's message, before anything
is computed; nothing crashes."""

import math

import numpy as np
import pytest

import stelvar
from conftest import run_cli


@pytest.fixture
def photo(example):
    camera = stelvar.read_camera(str(example[0]))
    numbers, points = stelvar.read_points(str(example[1]))
    return camera, numbers, points[:, :3].copy(), points[:, 3:].copy()


def with_nan(array, row):
    array = array.copy()
    array[row, 0] = math.nan
    return array


BAD_ARRAYS = [
    # (what to change, message start, summary fragment)
    (lambda n, xyz, xy: (n, xyz[:, :2], xy), "Chyba - pole xyz musí mít tvar (n, 3), má (10, 2)", "shape"),
    (lambda n, xyz, xy: (n, xyz, xy.T), "Chyba - pole xy musí mít tvar (n, 2), má (2, 10)", "shape"),
    (lambda n, xyz, xy: (n.reshape(-1, 1), xyz, xy), "Chyba - pole numbers musí mít tvar (n,)", "shape"),
    (lambda n, xyz, xy: (n, with_nan(xyz, 4), xy), "Chyba - pole xyz má v řádku 4 hodnotu", "not finite"),
    (lambda n, xyz, xy: (n, xyz, xy + np.inf), "Chyba - pole xy má v řádku 0 hodnotu", "not finite"),
    (lambda n, xyz, xy: (n[:2], xyz[:2], xy[:2]), "Chyba v minimálním počtu vlícovacích bodů - snímek 1", "at least 3"),
    (lambda n, xyz, xy: (n, xyz[:9], xy), "Chyba - pole numbers, xyz a xy nemají stejný počet řádků", "same number"),
    (lambda n, xyz, xy: (n, xyz.astype(str), xy), "Chyba - xyz není pole čísel", "real numbers"),
    (lambda n, xyz, xy: (n, "xyz", xy), "Chyba - xyz není pole čísel", "real numbers"),
]


@pytest.mark.parametrize("change, message, summary", BAD_ARRAYS)
@pytest.mark.parametrize("method", [stelvar.resection, stelvar.minimal_set, stelvar.voxel, stelvar.genetic])
def test_bad_arrays_are_refused(photo, change, message, summary, method):
    camera, *arrays = photo
    with pytest.raises(stelvar.StelvarError) as raised:
        method(camera, *change(*arrays))
    assert raised.value.message.startswith(message)
    assert summary in raised.value.summary
    assert message in str(raised.value) and raised.value.summary in str(raised.value)


@pytest.mark.parametrize(
    "call, cli_args, message",
    [
        (lambda k, n, xyz, xy: stelvar.resection(k, n, xyz, xy, threshold=-1), ["--method", "resection", "--threshold", "-1"],
         "'-1' - hranice hrubé chyby musí být kladná a menší než 1000000 pix"),
        (lambda k, n, xyz, xy: stelvar.resection(k, n, xyz, xy, confidence=1.0), ["--method", "resection", "--confidence", "1.0"],
         "'1.0' - spolehlivost musí ležet mezi 0 a 1"),
        (lambda k, n, xyz, xy: stelvar.voxel(k, n, xyz, xy, distance=2.5), ["--method", "voxel", "--distance", "2.5"],
         "'2.5' není platné celé číslo"),
        (lambda k, n, xyz, xy: stelvar.genetic(k, n, xyz, xy, failures=10**9), ["--method", "genetic", "--failures", "1000000000"],
         "'1000000000' - počet špatných pokusů může být nejvýše 1000000"),
        (lambda k, n, xyz, xy: stelvar.minimal_set(k, n, xyz, xy, [101, 102, 103]), None,
         "Chyba - špatný počet vlícovacích bodů"),
        (lambda k, n, xyz, xy: stelvar.voxel(k, n, xyz, xy, []), None, "Chyba - špatný počet vlícovacích bodů"),
        (lambda k, n, xyz, xy: stelvar.resection(k, n, xyz, xy, np.arange(10) < 2), None,
         "Chyba - špatný počet vlícovacích bodů"),
        (lambda k, n, xyz, xy: stelvar.resection(k, n, xyz, xy, [101, 102]), None,
         "Chyba - špatný počet vlícovacích bodů"),
    ],
)
def test_refusals_carry_the_programs_message(photo, example, call, cli_args, message):
    with pytest.raises(stelvar.StelvarError) as raised:
        call(*photo)
    assert raised.value.message == message
    # The window's message box; stelvar-cli refuses a wrong --use count
    # already as a usage error, so only the settings are compared there.
    if cli_args is not None:
        status, _, err = run_cli(*example, *cli_args)
        assert status != 0 and message in err


def test_failed_final_orientation_says_why(photo):
    camera, numbers, xyz, xy = photo
    collinear = np.column_stack([np.arange(10.0), np.arange(10.0), np.arange(10.0)])
    with pytest.raises(stelvar.StelvarError) as raised:
        stelvar.resection(camera, numbers, collinear, xy)
    assert raised.value.message.endswith("Chyba - Vyrovnání vnější orientace - výpočet nelze provést")
    assert raised.value.summary.startswith("the final orientation failed")


@pytest.mark.parametrize(
    "content, message",
    [
        (None, "Chyba - soubor nelze otevřít: {path} (No such file or directory)\n"
               "Chyba v minimálním počtu vlícovacích bodů - snímek 1\nChyba - Vlícovací body nenačteny do programu"),
        ("1 0 0 0 10 10\n2 0 1 0 10 20\n", "Chyba v minimálním počtu vlícovacích bodů - snímek 1\n"
                                          "Chyba - Vlícovací body nenačteny do programu"),
        ("1 0 0 0 10 x\n2 0 1 0 10 20\n3 1 1 1 1 1\n", "Chyba - Vlícovací body nenačteny do programu"),
    ],
)
def test_read_points_refuses_as_the_program(tmp_path, content, message):
    path = tmp_path / "points.txt"
    if content is not None:
        path.write_text(content)
    with pytest.raises(stelvar.StelvarError) as raised:
        stelvar.read_points(str(path))
    assert raised.value.message == message.format(path=path)


def test_cameras_refused(tmp_path, photo):
    _, numbers, xyz, xy = photo
    bad = tmp_path / "camera.txt"
    bad.write_text("4000\nabc\n")
    with pytest.raises(stelvar.StelvarError, match="Chyba - Parametry kamery nenačteny"):
        stelvar.read_camera(str(bad))
    with pytest.raises(stelvar.StelvarError, match="Chyba - Špatné hodnoty parametrů kamery"):
        stelvar.resection(stelvar.Camera(math.nan), numbers, xyz, xy)
    with pytest.raises(stelvar.StelvarError, match="Chyba - Špatně zadané hodnoty parametrů kamery"):
        stelvar.write_camera(str(tmp_path / "missing" / "camera.txt"), stelvar.Camera(4000))
