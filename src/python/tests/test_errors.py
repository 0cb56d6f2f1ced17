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


BAD_POINT_NUMBERS = [
    (lambda n, xyz, xy: (n + 0.5, xyz, xy), None, "Chyba - pole numbers má v řádku 0 hodnotu 101.5, která není celé číslo bodu",
     "numbers holds 101.5 in row 0"),
    (lambda n, xyz, xy: (np.where(n == 105, 101, n), xyz, xy), None, "Chyba - bod 101 je v poli numbers 2krát",
     "point 101 occurs 2 times in numbers"),
    (lambda n, xyz, xy: (n, xyz, xy), [101, 102, 103, 999], "Chyba - use: bod 999 není v poli numbers",
     "use: point 999 is not in numbers"),
    (lambda n, xyz, xy: (n, xyz, xy), [101, 102, 102, 104], "Chyba - use: bod 102 je uveden dvakrát",
     "use: point 102 is listed twice"),
    (lambda n, xyz, xy: (n, xyz, xy), [101.5, 102, 103, 104], "Chyba - pole use má v řádku 0 hodnotu 101.5", "use holds 101.5"),
]


@pytest.mark.parametrize("change, use, message, summary", BAD_POINT_NUMBERS)
@pytest.mark.parametrize("method", [stelvar.resection, stelvar.minimal_set])
def test_point_numbers_are_whole_and_named_once(photo, change, use, message, summary, method):
    camera, *arrays = photo
    with pytest.raises(stelvar.StelvarError) as raised:
        method(camera, *change(*arrays), use)
    assert raised.value.message.startswith(message)
    assert raised.value.summary.startswith(summary)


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
        (lambda k, n, xyz, xy: stelvar.resection(k, n, xyz, xy, threshold="Auto"), None, "'Auto' není platné číslo"),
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


def _other_camera(k, n, xyz, xy):
    k.k1 = [1]


def _protocol(k, n, xyz, xy, separator):
    stelvar.resection(k, n, xyz, xy).protocol(separator)


# (call, the argument its message must name). Each would otherwise be a
# TypeError, a ValueError, a RuntimeError "Unable to cast", or silently taken.
BAD_ARGUMENTS = [
    (lambda k, n, xyz, xy: stelvar.resection(k, n, xyz, xy, seed=math.nan), "seed"),
    (lambda k, n, xyz, xy: stelvar.resection(k, n, xyz, xy, seed="abc"), "seed"),
    (lambda k, n, xyz, xy: stelvar.resection(k, n, xyz, xy, seed=1.7), "seed"),
    (lambda k, n, xyz, xy: stelvar.resection(k, n, xyz, xy, seed=-1), "seed"),
    (lambda k, n, xyz, xy: stelvar.resection(k, n, xyz, xy, seed=2**64), "seed"),
    (lambda k, n, xyz, xy: stelvar.resection(k, n, xyz, xy, seed=True), "seed"),
    (lambda k, n, xyz, xy: stelvar.genetic(k, n, xyz, xy, seed=7.0), "seed"),
    (lambda k, n, xyz, xy: stelvar.resection(k, n, xyz, xy, threshold=[2]), "threshold"),
    (lambda k, n, xyz, xy: stelvar.resection(k, n, xyz, xy, threshold=np.array([2.0])), "threshold"),
    (lambda k, n, xyz, xy: stelvar.resection(k, n, xyz, xy, threshold=math.nan), "threshold"),
    (lambda k, n, xyz, xy: stelvar.resection(k, n, xyz, xy, confidence=object()), "confidence"),
    (lambda k, n, xyz, xy: stelvar.resection(k, n, xyz, xy, confidence="abc"), "confidence"),
    (lambda k, n, xyz, xy: stelvar.voxel(k, n, xyz, xy, decimals=[8]), "decimals"),
    (lambda k, n, xyz, xy: stelvar.voxel(k, n, xyz, xy, distance=2.5), "distance"),
    (lambda k, n, xyz, xy: stelvar.genetic(k, n, xyz, xy, failures=True), "failures"),
    (lambda k, n, xyz, xy: stelvar.minimal_set(k, n, xyz, xy, tolerance={}), "tolerance"),
    (lambda k, n, xyz, xy: stelvar.resection("camera", n, xyz, xy), "camera"),
    (lambda k, n, xyz, xy: stelvar.correct_distortion(None, xy), "camera"),
    (lambda k, n, xyz, xy: stelvar.resection(k, n, xyz, xy, "101"), "use"),
    (lambda k, n, xyz, xy: stelvar.resection(k, n, xyz, xy, start=[[1, 2]]), "start"),
    (lambda k, n, xyz, xy: stelvar.orient_many(k, [(n, xyz, xy)], threads=1.5), "threads"),
    (lambda k, n, xyz, xy: stelvar.orient_many(k, [(n, xyz, xy)], threads="2"), "threads"),
    (lambda k, n, xyz, xy: stelvar.orient_many(k, [(n, xyz, xy)], threads=2**70), "threads"),
    (lambda k, n, xyz, xy: stelvar.orient_many(k, [(n, xyz, xy)], threads=0), "threads"),
    (lambda k, n, xyz, xy: stelvar.orient_many(k, [(n, xyz, xy)], errors=None), "errors"),
    (lambda k, n, xyz, xy: stelvar.orient_many(k, [(n, xyz, xy)], errors="ignore"), "errors"),
    (lambda k, n, xyz, xy: stelvar.orient_many(k, [(n, xyz, xy)], seed=0.5), "seed"),
    (lambda k, n, xyz, xy: stelvar.orient_many(k, 5), "photos"),
    (lambda k, n, xyz, xy: stelvar.orient_many("k", [(n, xyz, xy)]), "cameras"),
    (lambda k, n, xyz, xy: stelvar.orient_many([k, 1], [(n, xyz, xy)] * 2), "cameras: camera 2"),
    (lambda k, n, xyz, xy: stelvar.read_camera(5), "path"),
    (lambda k, n, xyz, xy: stelvar.read_points(b"points.txt"), "path"),
    (lambda k, n, xyz, xy: stelvar.read_points("points.txt", dtype="abc"), "dtype"),
    (lambda k, n, xyz, xy: stelvar.read_points("points.txt", dtype=np.float32), "dtype"),
    (lambda k, n, xyz, xy: stelvar.write_camera("camera.txt", "k"), "camera"),
    (lambda k, n, xyz, xy: stelvar.Camera("4000"), "c"),
    (lambda k, n, xyz, xy: stelvar.Camera(4000, y0=math.inf), "y0"),
    (_other_camera, "k1"),
    (lambda k, n, xyz, xy: _protocol(k, n, xyz, xy, "ab"), "decimal_separator"),
]


@pytest.mark.parametrize("call, name", BAD_ARGUMENTS)
def test_every_bad_argument_is_named(photo, call, name):
    with pytest.raises(stelvar.StelvarError) as raised:
        call(*photo)
    assert raised.value.summary.startswith(name + " "), raised.value.summary


def test_numbers_given_as_numbers_are_taken(photo):
    """numpy scalars and integers stand for the numbers they hold."""
    camera, numbers, xyz, xy = photo
    want = stelvar.resection(camera, numbers, xyz, xy, threshold=2, seed=5)
    got = stelvar.resection(camera, numbers.astype(np.int32), xyz, xy, threshold=np.float32(2), seed=np.uint8(5))
    assert got.centre.tolist() == want.centre.tolist()
    assert stelvar.orient_many(camera, [(numbers, xyz, xy)], threads=np.int64(1))[0].centre.tolist() == got.centre.tolist()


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
        ("1 0 0 0 10 10\n2 0 1 0 10 20\n", "Chyba v minimálním počtu vlícovacích bodů - snímek 1\n"
                                          "Chyba - Vlícovací body nenačteny do programu"),
        ("1 0 0 0 10 x\n2 0 1 0 10 20\n3 1 1 1 1 1\n", "Chyba - Vlícovací body nenačteny do programu"),
        # Point numbers come back as integers: a fraction is refused, not rounded.
        ("1 0 0 0 10 10\n2.5 0 1 0 10 20\n3 1 1 1 1 1\n",
         "Chyba - soubor vlícovacích bodů {path}, řádek 2: číslo bodu \"2.5\" není celé číslo od -9223372036854775807 do 9223372036854775807\n"
         "Chyba - Vlícovací body nenačteny do programu"),
        ("1 0 0 0 10 10\n2 0 1 0 10 20\n1E4000 1 1 1 1 1\n",
         "Chyba - soubor vlícovacích bodů {path}, řádek 3: číslo bodu \"1E4000\" není celé číslo od -9223372036854775807 do 9223372036854775807\n"
         "Chyba - Vlícovací body nenačteny do programu"),
    ],
)
def test_read_points_refuses_as_the_program(tmp_path, content, message):
    path = tmp_path / "points.txt"
    path.write_text(content)
    with pytest.raises(stelvar.StelvarError) as raised:
        stelvar.read_points(str(path))
    assert raised.value.message == message.format(path=path)


# A missing file is read as an empty one (the minimum count is its fixed
# message); a folder is refused while reading.
@pytest.mark.parametrize("read, fixed_missing, fixed_folder", [
    (stelvar.read_points, "Chyba v minimálním počtu vlícovacích bodů - snímek 1\n"
                          "Chyba - Vlícovací body nenačteny do programu",
     "Chyba - Vlícovací body nenačteny do programu"),
    (stelvar.read_camera, "Chyba - Parametry kamery nenačteny", "Chyba - Parametry kamery nenačteny"),
])
def test_a_file_that_cannot_be_opened_says_why(tmp_path, read, fixed_missing, fixed_folder):
    missing = tmp_path / "missing.txt"
    for path, verb, reason, fixed in [(missing, "otevřít", "No such file or directory", fixed_missing),
                                      (tmp_path, "přečíst", "Is a directory", fixed_folder)]:
        with pytest.raises(stelvar.StelvarError) as raised:
            read(path)
        assert raised.value.message == f"Chyba - soubor nelze {verb}: {path} ({reason})\n{fixed}"
        assert str(path) in raised.value.summary and reason in raised.value.summary


def test_cameras_refused(tmp_path, photo):
    _, numbers, xyz, xy = photo
    bad = tmp_path / "camera.txt"
    bad.write_text("4000\nabc\n")
    with pytest.raises(stelvar.StelvarError, match="Chyba - Parametry kamery nenačteny"):
        stelvar.read_camera(str(bad))
    with pytest.raises(stelvar.StelvarError, match="Chyba - c: musí být konečné reálné číslo, ne nan"):
        stelvar.Camera(math.nan)
    # A write that fails names the file and the reason, not the values.
    for path, reason in [(str(tmp_path / "missing" / "camera.txt"), "No such file or directory"),
                         (str(tmp_path), "je to složka"), ("/dev/full", "No space left on device"),
                         ("", "neplatný název")]:
        with pytest.raises(stelvar.StelvarError) as raised:
            stelvar.write_camera(path, stelvar.Camera(4000))
        assert raised.value.message.startswith(
            f'Chyba - parametry kamery nebyly uloženy. Soubor "{path}" nelze uložit'), raised.value.message
        assert reason in raised.value.message
        assert f"the camera file could not be written: {path} - " in raised.value.summary
