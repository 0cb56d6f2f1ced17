"""orient_many against a loop, the camera file, the correction, and the
stubs' defaults against the method table's."""

import ast
import os
import threading
from pathlib import Path

import numpy as np
import pytest

import stelvar
from conftest import synthetic_photo


def same(a, b):
    assert a.R.tolist() == b.R.tolist() and a.centre.tolist() == b.centre.tolist()
    assert a.roles == b.roles and a.sigma0 == b.sigma0
    np.testing.assert_array_equal(a.residuals, b.residuals)


def test_orient_many_equals_a_loop():
    rng = np.random.default_rng(11)
    photos = [synthetic_photo(rng, points, gross) for points, gross in [(10, 0), (20, 3), (8, 2), (15, 0)] * 3]
    camera = stelvar.Camera(3000, 2000, 1500)
    loop = [stelvar.resection(camera, *photo, threshold=2.0) for photo in photos]
    for threads in (1, 2, 5):
        many = stelvar.orient_many(camera, photos, threshold=2.0, threads=threads)
        assert len(many) == len(photos)
        for a, b in zip(many, loop):
            same(a, b)
    # One camera a photograph gives the same.
    for a, b in zip(stelvar.orient_many([camera] * len(photos), photos), photos):
        same(a, stelvar.resection(camera, *b))


def test_orient_many_from_several_python_threads():
    """Calls at once from several Python threads, each with a pool of its own
    and the GIL released, a failing photograph among them: each gets what a
    loop gives. STELVAR_THREAD_STRESS (make check-thread): more callers, rounds."""
    stress = os.environ.get("STELVAR_THREAD_STRESS", "0") not in ("", "0")
    rng = np.random.default_rng(13)
    photos = [synthetic_photo(rng, points, gross) for points, gross in [(10, 0), (20, 3), (8, 2)] * 2]
    numbers, xyz, xy = photos[0]
    photos.insert(2, (numbers, np.column_stack([numbers, numbers, numbers]), xy))  # collinear: fails
    camera = stelvar.Camera(3000, 2000, 1500)
    loop = [stelvar.resection(camera, *photo, threshold=2.0) if k != 2 else None for k, photo in enumerate(photos)]
    callers, rounds = (6, 3) if stress else (3, 1)
    results = [[] for _ in range(callers)]
    problems = []
    start = threading.Barrier(callers)

    def call(k):
        try:
            start.wait()
            for _ in range(rounds):
                results[k].append(stelvar.orient_many(camera, photos, threshold=2.0, threads=1 + k % 3, errors="none"))
        except BaseException as problem:  # pylint: disable=broad-except
            problems.append(problem)

    threads = [threading.Thread(target=call, args=(k,)) for k in range(callers)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not problems
    for each in results:
        assert len(each) == rounds
        for many in each:
            assert many[2] is None
            for a, b in zip(many, loop):
                if b is not None:
                    same(a, b)


def test_marks_by_number_or_mask(example):
    camera = stelvar.read_camera(str(example[0]))
    numbers, points = stelvar.read_points(str(example[1]))
    xyz, xy = points[:, :3], points[:, 3:]
    mask = np.isin(numbers, [102, 104, 106, 108])
    by_number = stelvar.minimal_set(camera, numbers, xyz, xy, [108, 102, 106, 104])
    assert by_number.rows.tolist() == stelvar.minimal_set(camera, numbers, xyz, xy, mask).rows.tolist()
    assert by_number.rows.tolist() != stelvar.minimal_set(camera, numbers, xyz, xy).rows.tolist()
    final = stelvar.resection(camera, numbers, xyz, xy, ~mask)
    assert final.roles == ["used" if m else "notUsed" for m in ~mask]


def test_orient_many_failures():
    rng = np.random.default_rng(12)
    good = synthetic_photo(rng, 10)
    numbers, xyz, xy = synthetic_photo(rng, 10)
    collinear = (numbers, np.column_stack([numbers, numbers, numbers]), xy)
    camera = stelvar.Camera(3000, 2000, 1500)
    with pytest.raises(stelvar.StelvarError) as raised:
        stelvar.orient_many(camera, [good, collinear, good])
    assert raised.value.message.startswith("Snímek 2: Chyba")
    assert raised.value.summary.startswith("photograph 2: the final orientation failed")
    results = stelvar.orient_many(camera, [good, collinear, good], errors="none")
    assert results[1] is None and results[0] is not None and results[2] is not None
    # A refused photograph is refused before anything runs, named by its place
    # counted from 1; with errors="none" it is None as a failed one is.
    nan = xy.copy()
    nan[3, 1] = np.nan
    refused = [
        ((numbers[:2], xyz[:2], xy[:2]), "Snímek 4: Chyba v minimálním počtu vlícovacích bodů - snímek 4",
         "photograph 4: a photograph needs at least 3 points"),
        ((numbers, xyz, nan), "Snímek 4: Chyba - pole xy má v řádku 3 hodnotu", "photograph 4: xy holds"),
        ((numbers, xyz[:, :2], xy), "Snímek 4: Chyba - pole xyz musí mít tvar", "photograph 4: xyz must have shape"),
        ((numbers, xyz), "Snímek 4: Chyba - snímek musí být trojice", "photograph 4: it must be a tuple"),
    ]
    for bad, message, summary in refused:
        with pytest.raises(stelvar.StelvarError) as raised:
            stelvar.orient_many(camera, [good, good, collinear, bad])
        assert raised.value.message.startswith(message) and raised.value.summary.startswith(summary)
        results = stelvar.orient_many(camera, [good, good, collinear, bad, good], errors="none")
        assert [r is None for r in results] == [False, False, True, True, False]
    assert stelvar.orient_many(camera, [list(good)])[0].centre.tolist() == stelvar.resection(camera, *good).centre.tolist()
    with pytest.raises(stelvar.StelvarError, match="počet kamer"):
        stelvar.orient_many([camera], [good, good])


def test_camera_file_round_trip(tmp_path, example):
    camera = stelvar.read_camera(str(example[0]))
    assert (camera.c, camera.x0, camera.k1) == (4102.6, 3011.6, 2.4e-10)
    # The shortest decimals that read back to the 80-bit values.
    assert repr(camera) == "Camera(c=4102.6, x0=3011.6, y0=1987.3, k1=2.4e-10, k2=-1.5e-17, k3=0, p1=4e-08, p2=-2.5e-08)"
    assert repr(eval(repr(camera), {"Camera": stelvar.Camera})) == repr(camera)
    path = tmp_path / "camera.txt"
    stelvar.write_camera(path, camera)
    again = stelvar.read_camera(path)
    assert repr(again) == repr(camera)  # every bit of the 80-bit values
    made = stelvar.Camera(1234.5, 10, 20, k1=1e-9, p2=np.longdouble("-3e-8"))
    assert repr(made) == "Camera(c=1234.5, x0=10, y0=20, k1=1e-09, k2=0, k3=0, p1=0, p2=-3e-08)"
    stelvar.write_camera(str(path), made)
    assert repr(stelvar.read_camera(str(path))) == repr(made)


def test_correct_distortion_matches_the_export(tmp_path, example):
    from conftest import run_cli

    exported = tmp_path / "corrected.txt"
    status, _, _ = run_cli(*example, "--export-corrected", str(exported))
    assert status == 0
    rows = [line.split() for line in exported.read_text().splitlines() if line.split() and line.split()[0][0].isdigit()]
    want = np.array([[float(r[4]), float(r[5])] for r in rows])
    camera = stelvar.read_camera(str(example[0]))
    _, points = stelvar.read_points(str(example[1]))
    got = stelvar.correct_distortion(camera, points[:, 3:])
    np.testing.assert_allclose(got, want, atol=5e-6)  # the export's five decimals
    assert stelvar.correct_distortion(camera, np.zeros((0, 2))).shape == (0, 2)


def signature_arguments(function):
    """name -> (type, default or None) of a function's first docstring line."""
    signature = function.__doc__.splitlines()[0]
    inside = signature[signature.index("(") + 1:signature.rindex(") -> ")]
    parts, depth, start = [], 0, 0
    for i, char in enumerate(inside):
        depth += char == "["
        depth -= char == "]"
        if char == "," and depth == 0:
            parts.append(inside[start:i].strip())
            start = i + 1
    parts.append(inside[start:].strip())
    arguments = {}
    for part in parts:
        if part == "*":
            continue
        name, _, rest = part.partition(": ")
        kind, _, default = rest.partition(" = ")
        arguments[name] = (kind, default or None)
    return arguments, signature[signature.rindex(") -> ") + 5:]


FUNCTIONS = ["read_camera", "write_camera", "read_points", "correct_distortion", "voxel", "genetic", "minimal_set",
             "resection", "orient_many", "project", "find_targets"]


def test_signatures_give_real_types():
    """help() shows what each argument takes, not `object`."""
    for name in FUNCTIONS:
        arguments, returned = signature_arguments(getattr(stelvar, name))
        for argument, (kind, _) in arguments.items():
            assert kind and "object" not in kind, (name, argument, kind)
        assert "object" not in returned, (name, returned)
    assert signature_arguments(stelvar.resection)[0]["xyz"][0] == "numpy.ndarray[numpy.float64[n, 3]]"
    for cls in (stelvar.Resection, stelvar.Solutions, stelvar.Camera):
        for attribute, value in vars(cls).items():
            if isinstance(value, property) and value.fget.__doc__:
                assert "-> object" not in value.fget.__doc__, (cls, attribute)


def test_point_numbers_are_integers(example):
    camera = stelvar.read_camera(example[0])
    for dtype in (None, np.longdouble):
        numbers, points = stelvar.read_points(example[1], dtype=dtype)
        assert numbers.dtype == np.int64 and numbers.tolist()[:3] == [101, 102, 103]
    result = stelvar.resection(camera, numbers, points[:, :3], points[:, 3:])
    assert result.numbers.dtype == np.int64 and result.numbers.tolist() == numbers.tolist()
    assert isinstance(result.numbers.tolist()[0], int)


def test_stub_defaults_are_the_modules():
    """The stubs are written by hand: their defaults must be the method table's."""
    source = Path(os.environ.get("STELVAR_SOURCE", Path(__file__).resolve().parents[3]))
    stub = ast.parse((source / "src/python/stelvar.pyi").read_text())
    functions = {f.name: f for f in stub.body if isinstance(f, ast.FunctionDef)}
    assert set(FUNCTIONS) <= set(functions)
    for name in ("voxel", "genetic", "minimal_set", "resection", "orient_many"):
        module_defaults = {key: default for key, (_, default) in signature_arguments(getattr(stelvar, name))[0].items()}
        stub_args = functions[name].args
        stub_defaults = {a.arg: ast.literal_eval(d) for a, d in zip(stub_args.kwonlyargs, stub_args.kw_defaults)}
        for key, value in stub_defaults.items():
            assert repr(value) == module_defaults[key], (name, key)
        assert stub_defaults, name


def test_the_example_script_runs():
    import subprocess
    import sys

    source = Path(os.environ.get("STELVAR_SOURCE", Path(__file__).resolve().parents[3]))
    done = subprocess.run([sys.executable, str(source / "examples/orient_example.py")],
                          capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    assert "The protocol and the Python result agree." in done.stdout


def test_the_readme_example_runs():
    source = Path(os.environ.get("STELVAR_SOURCE", Path(__file__).resolve().parents[3]))
    readme = (source / "README.md").read_text()
    section = readme[readme.index("## From Python"):]
    code = section[section.index("```\n") + 4:section.index("\n```", section.index("```\n") + 4)]
    assert len(code.splitlines()) == 5
    cwd = os.getcwd()
    try:
        os.chdir(source)
        exec(compile(code, "README", "exec"), {})
    finally:
        os.chdir(cwd)


def test_calibrate_estimates_the_camera_constant(example):
    """The example house from a camera constant 27 % off: c estimated, the
    fixed-camera result without calibrate, and a bad list refused."""
    given = stelvar.read_camera(str(example[0]))
    numbers, points = stelvar.read_points(str(example[1]))
    xyz, xy = points[:, :3], points[:, 3:]
    rough = stelvar.Camera(3000, given.x0, given.y0, given.k1, given.k2, given.k3, given.p1, given.p2)
    final = stelvar.resection(rough, numbers, xyz, xy, calibrate=("c",))
    camera = final.camera
    assert camera["estimated"] == ["c"] and camera["not_determinable"] == [] and camera["warning"] == ""
    assert abs(camera["c"] - given.c) < 4 * camera["std_dev"]["c"] + 0.01 * given.c
    assert camera["x0"] == given.x0
    assert stelvar.resection(rough, numbers, xyz, xy).camera is None
    for bad in (("c", "c"), ("k3",), (1,), 5):
        with pytest.raises(stelvar.StelvarError):
            stelvar.resection(rough, numbers, xyz, xy, calibrate=bad)
