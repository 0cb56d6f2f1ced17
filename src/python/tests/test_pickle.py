"""Camera, Solutions and Resection through pickle, copy and a process pool:
the same values bit for bit, the same repr, and damaged states refused."""

import copy
import multiprocessing
import pickle
import struct

import numpy as np
import pytest

import stelvar
from conftest import EXAMPLES, synthetic_photo


def bits(value):
    """A value as bytes, so that -0.0 differs from 0.0 and NaN equals NaN."""
    if isinstance(value, np.ndarray):
        return (value.dtype.str, value.shape, value.tobytes())
    if isinstance(value, float):
        return struct.pack("<d", value)
    if isinstance(value, dict):
        return {key: bits(item) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [bits(item) for item in value]
    return (type(value), value)


def attributes(value):
    """Every public attribute the object shows, the protocol in both decimal marks."""
    shown = {"repr": repr(value)}
    for name in dir(value):
        if name.startswith("_"):
            continue
        item = getattr(value, name)
        if name == "protocol" and callable(item):
            shown[name] = [item("."), item(",")]
        elif not callable(item):
            shown[name] = bits(item)
    return shown


def example_photo(dtype=np.longdouble):
    numbers, points = stelvar.read_points(str(EXAMPLES / "points.txt"), dtype=dtype)
    return numbers, points[:, :3], points[:, 3:]


def objects():
    """One of each kind a function of the module returns, the unusual cases included."""
    camera = stelvar.read_camera(str(EXAMPLES / "camera.txt"))
    photo = example_photo()
    rng = np.random.default_rng(30)
    gross = synthetic_photo(rng, points=14, gross=3)
    plain = stelvar.Camera(3000, 2000, 1500)
    return {
        "camera from a file": camera,
        # 80-bit values no float holds, a negative zero and a subnormal double
        "camera of 80-bit values": stelvar.Camera(np.longdouble(1) / 3, -0.0, 5e-324, k1=np.longdouble("1e-4000")),
        "voxel": stelvar.voxel(camera, *photo),
        "genetic": stelvar.genetic(camera, *photo, seed=7),
        "minimal set": stelvar.minimal_set(camera, *photo),
        "resection": stelvar.resection(camera, *photo),
        "resection with gross errors": stelvar.resection(plain, *gross, threshold=2.0),
        "three points (P3P rows)": stelvar.resection(camera, *photo, use=[101, 102, 103]),
        "calibrated": stelvar.resection(camera, *photo, calibrate=["c"]),
        "from start rows": stelvar.resection(camera, *photo, start=stelvar.voxel(camera, *photo).rows),
    }


CASES = objects()


@pytest.mark.parametrize("name", list(CASES))
def test_round_trip_keeps_every_value(name):
    original = CASES[name]
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        back = pickle.loads(pickle.dumps(original, protocol=protocol))
        assert type(back) is type(original)
        assert back == original and not back != original
        assert attributes(back) == attributes(original)
        assert back.__getstate__() == original.__getstate__()
    for copied in (copy.copy(original), copy.deepcopy(original)):
        assert copied is not original and copied == original
        assert attributes(copied) == attributes(original)


def test_80_bit_values_survive():
    camera = CASES["camera of 80-bit values"]
    back = pickle.loads(pickle.dumps(camera))
    # repr shows the shortest decimals that read back to the 80-bit value
    assert repr(back) == "Camera(c=0.33333333333333333334, x0=-0, y0=5e-324, k1=1e-4000, k2=0, k3=0, p1=0, p2=0)"
    assert back == camera and back != stelvar.Camera(float(np.longdouble(1) / 3), -0.0, 5e-324, k1=np.longdouble("1e-4000"))
    # the camera is still a camera: it takes new values and computes
    back.c = 3000
    assert back != camera and back.c == 3000.0


def test_equality_and_hashing():
    first, other = CASES["resection"], CASES["calibrated"]
    assert first != other and first != CASES["voxel"] and first != "resection"
    assert hash(pickle.loads(pickle.dumps(first))) == hash(first)
    assert len({first, pickle.loads(pickle.dumps(first)), other}) == 2
    camera = CASES["camera from a file"]
    with pytest.raises(TypeError):
        hash(camera)  # it can be changed, as a list can


def test_orient_many_results_and_errors_travel():
    camera = CASES["camera from a file"]
    photo = example_photo()
    collinear = (np.array([1, 2, 3, 4]), np.array([[0, 0, 0], [1, 1, 1], [2, 2, 2], [3, 3, 3]]), photo[2][:4])
    many = stelvar.orient_many(camera, [photo, collinear, photo], errors="none")
    back = pickle.loads(pickle.dumps(many))
    assert back[1] is None and back[0] == back[2] == many[0] == CASES["resection"]
    with pytest.raises(stelvar.StelvarError) as raised:
        stelvar.orient_many(camera, [photo, collinear])
    error = pickle.loads(pickle.dumps(raised.value))
    assert type(error) is stelvar.StelvarError
    assert (error.message, error.summary, str(error)) == (raised.value.message, raised.value.summary, str(raised.value))


def test_80_bit_arrays_that_came_through_pickle_are_not_rounded():
    # numpy gives such an array a dtype equal to numpy.longdouble, not the same object
    camera = CASES["camera from a file"]
    photo = example_photo()
    travelled = pickle.loads(pickle.dumps(photo))
    assert travelled[1].dtype is not photo[1].dtype
    assert stelvar.resection(camera, *travelled) == CASES["resection"]
    assert stelvar.resection(camera, *example_photo(np.float64)) != CASES["resection"]
    dtype = pickle.loads(pickle.dumps(np.dtype(np.longdouble)))
    numbers, points = stelvar.read_points(str(EXAMPLES / "points.txt"), dtype=dtype)
    assert points.dtype == np.longdouble and (points == np.hstack(photo[1:])).all()


def orient_in_a_worker(camera, photo):
    """Runs in a fresh interpreter of the pool: the arguments arrive pickled and
    the results go back so."""
    return stelvar.resection(camera, *photo), stelvar.voxel(camera, *photo), repr(camera)


def describe_in_a_worker(result):
    return attributes(result)


def test_through_a_process_pool():
    camera = stelvar.read_camera(str(EXAMPLES / "camera.txt"))
    camera.k1 = np.longdouble("2.4e-10") + np.longdouble(2.0**-100)  # a value of 80 bits
    photo = example_photo()
    local = orient_in_a_worker(camera, photo)
    # spawn: a new interpreter that shares nothing with this one but the pickles
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        remote = pool.starmap(orient_in_a_worker, [(camera, photo)] * 2)
        described = pool.map(describe_in_a_worker, [local[0], CASES["three points (P3P rows)"]])
    for result in remote:
        assert result == local  # computed there on the same bits: the same bits back
        assert [attributes(x) for x in result[:2]] == [attributes(x) for x in local[:2]]
    assert described == [attributes(local[0]), attributes(CASES["three points (P3P rows)"])]


def blank(kind):
    return kind.__new__(kind)


def damaged(kind, state):
    with pytest.raises(stelvar.StelvarError) as raised:
        blank(kind).__setstate__(state)
    return raised.value


@pytest.mark.parametrize(
    "state, czech, english",
    [
        ((1,), "není dvojice (verze, bajty)", "is not a tuple (version, bytes)"),
        ([1, b""], "není dvojice (verze, bajty)", "is not a tuple (version, bytes)"),
        ((True, b""), "není dvojice (verze, bajty)", "is not a tuple (version, bytes)"),
        ((1, "text"), "není dvojice (verze, bajty)", "is not a tuple (version, bytes)"),
        ((10**30, b""), "má verzi 1000000000000000000000000000000", "state version 1000000000000000000000000000000"),
        ((1, b""), "je poškozený", "is damaged: cut short"),
    ],
)
def test_states_that_are_not_ones_are_refused(state, czech, english):
    for kind in (stelvar.Camera, stelvar.Solutions, stelvar.Resection):
        error = damaged(kind, state)
        assert czech in error.message and f"stelvar.{kind.__name__}" in error.message
        assert english in error.summary


# The newest state of each type: the second of a Camera and of a Resection carries the camera model, a
# Resection's the whole covariance of its interior unknowns too.
NEWEST_STATE = {stelvar.Camera: 2, stelvar.Solutions: 1, stelvar.Resection: 2}


def test_versions_beyond_the_modules_are_refused():
    for kind, newest in NEWEST_STATE.items():
        for version, english in ((0, "has state version 0"), (newest + 1, "made by a newer stelvar")):
            error = damaged(kind, (version, b""))
            assert f"má verzi {version}; tento modul čte verze 1 až {newest}" in error.message
            assert f"stelvar.{kind.__name__}" in error.message and english in error.summary


def test_damaged_bytes_are_refused():
    version, state = CASES["resection"].__getstate__()
    assert "cut short" in damaged(stelvar.Resection, (version, state[:-1])).summary
    assert "1 bytes left over" in damaged(stelvar.Resection, (version, state + b"\0")).summary
    # the first field is the flag `ok`, the second the failure kind
    assert "neither 0 nor 1" in damaged(stelvar.Resection, (version, b"\x02" + state[1:])).summary
    assert "enumeration out of range" in damaged(stelvar.Resection, (version, state[:1] + b"\xff" * 8 + state[9:])).summary
    # Solutions begin with the method's name: a length beyond the state
    version, state = CASES["voxel"].__getstate__()
    assert "a length beyond the state" in damaged(stelvar.Solutions, (version, b"\xff" * 8 + state[8:])).summary
    # a camera's values are finite, as Camera() sees to: c is the third
    version, state = CASES["camera from a file"].__getstate__()
    nan = np.array([np.nan], dtype=np.longdouble).tobytes()[:10]
    error = damaged(stelvar.Camera, (version, state[:20] + nan + state[30:]))
    assert "a camera value that is not finite" in error.summary
