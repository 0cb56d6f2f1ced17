"""The module computes what stelvar-cli computes: bit for bit where both run
the same routine on the same numbers (the example files read in longdouble,
synthetic scenes whose numbers a file holds exactly)."""

import numpy as np
import pytest

import stelvar
from conftest import ld, run_cli, synthetic_photo, write_photo

COLUMNS = ["r11", "r12", "r13", "r21", "r22", "r23", "r31", "r32", "r33", "X0", "Y0", "Z0"]


def assert_solutions_equal(solutions, document):
    rows = document["solutions"]
    assert solutions.rows.shape == (len(rows), 12)
    for got, want in zip(solutions.rows, rows):
        assert list(got) == [ld(want[c]) for c in COLUMNS]
    for got, want in zip(solutions.rms_px, rows):
        assert (np.isnan(got) and want["rmsPx"] is None) or got == want["rmsPx"]
    assert list(solutions.all_in_front) == [bool(row["allInFront"]) for row in rows]


def assert_resection_equal(result, final):
    assert list(result.R.ravel()) == [ld(v) for v in final["rotation"]]
    assert list(result.centre) == [ld(final["X0"]), ld(final["Y0"]), ld(final["Z0"])]
    assert (result.omega, result.phi, result.kappa) == (final["omega"], final["phi"], final["kappa"])
    assert result.has_precision == final["hasPrecision"]
    if final["hasPrecision"]:
        assert result.sigma0 == final["sigma0Px"]
        assert result.dof == final["degreesOfFreedom"]
        assert result.covariance.tolist() == final["covariance"]
        assert list(result.std_dev) == list(final["stdDev"].values())
        assert result.critical_standardised == final["criticalStandardised"]
    points = final["points"]
    assert result.roles == [p["role"] for p in points]
    assert list(result.inliers) == [p["role"] == "used" for p in points]
    assert result.gross_errors == final["grossErrors"]
    for (vx, vy), s, p in zip(result.residuals, result.standardised, points):
        assert (vx, vy) == (p["vx"], p["vy"]) if p["vx"] is not None else np.isnan(vx)
        assert s == p["standardised"] if p["standardised"] is not None else np.isnan(s)
    for row, p in zip(result.reliability, points):
        for got, key in zip(row, ("redundancy", "minimalErrorPx", "centreShiftM")):
            assert got == p[key] if p[key] is not None else np.isnan(got)
    assert result.gross_error_may_remain == final["grossErrorMayRemain"]
    assert (result.threshold, result.threshold_auto) == (final["thresholdPx"], final["thresholdAuto"])
    assert (result.samples, result.iterations) == (final["samples"], final["iterations"])
    ranked = final.get("p3pSolutions", [])
    if not final["hasPrecision"]:
        assert result.p3p_rows.shape == (len(ranked), 12)
    for row, rms, behind, want in zip(result.p3p_rows, result.p3p_rms_px, result.p3p_behind, ranked):
        assert list(row) == [ld(v) for v in want["row"]]
        assert rms == want["rmsPx"] if want["rmsPx"] is not None else np.isnan(rms)
        assert behind == want["behind"]


@pytest.mark.parametrize(
    "method, args, call",
    [
        ("minimal", [], lambda k, n, p: stelvar.minimal_set(k, n, p[:, :3], p[:, 3:])),
        ("voxel", [], lambda k, n, p: stelvar.voxel(k, n, p[:, :3], p[:, 3:])),
        ("voxel", ["--use", "103,105,107", "--decimals", "8"],
         lambda k, n, p: stelvar.voxel(k, n, p[:, :3], p[:, 3:], [103, 105, 107], decimals=8)),
        ("genetic", ["--seed", "7"], lambda k, n, p: stelvar.genetic(k, n, p[:, :3], p[:, 3:], seed=7)),
        ("minimal", ["--tolerance", "0.001"],
         lambda k, n, p: stelvar.minimal_set(k, n, p[:, :3], p[:, 3:], tolerance=0.001)),
    ],
)
def test_approximate_methods_on_the_example(example, method, args, call):
    status, document, _ = run_cli(*example, "--method", method, *args)
    assert status == 0
    camera = stelvar.read_camera(str(example[0]))
    numbers, points = stelvar.read_points(str(example[1]), dtype=np.longdouble)
    solutions = call(camera, numbers, points)
    assert_solutions_equal(solutions, document)
    assert solutions.protocol and document["protocol"][-len(solutions.protocol):] == solutions.protocol


@pytest.mark.parametrize("args, kwargs", [
    ([], {}),
    (["--threshold", "auto"], {"threshold": None}),
    (["--threshold", "3"], {"threshold": 3}),
    (["--threshold", "1.5", "--seed", "99"], {"threshold": 1.5, "seed": 99}),
])
def test_resection_on_the_example(example, args, kwargs):
    status, document, _ = run_cli(*example, "--method", "resection", *args)
    assert status == 0
    camera = stelvar.read_camera(str(example[0]))
    numbers, points = stelvar.read_points(str(example[1]), dtype=np.longdouble)
    result = stelvar.resection(camera, numbers, points[:, :3], points[:, 3:], **kwargs)
    assert_resection_equal(result, document["final"])
    # The window's protocol, with the CLI's decimal mark; the CLI's names its
    # inputs under the heading (date, camera, points, photograph, a blank).
    cli = document["protocol"]
    first = next(i for i, line in enumerate(cli) if line.startswith("Datum a čas výpočtu: "))
    assert cli[first + 1].startswith("Kamera: soubor ") and cli[first + 3].startswith("Vlícovací body: soubor ")
    cli = cli[:first] + cli[first + 6:]
    assert result.protocol(".") == cli[-len(result.protocol(".")):]


def test_float64_inputs_round_once_and_stay_close(example):
    """float64 arrays differ from the file's 80-bit values in the last bits only."""
    _, document, _ = run_cli(*example, "--method", "resection")
    camera = stelvar.read_camera(str(example[0]))
    numbers, points = stelvar.read_points(str(example[1]))
    assert points.dtype == np.float64
    result = stelvar.resection(camera, numbers, points[:, :3], points[:, 3:])
    final = document["final"]
    np.testing.assert_allclose(result.centre, [ld(final[k]) for k in ("X0", "Y0", "Z0")], rtol=1e-12)
    np.testing.assert_allclose(result.sigma0, final["sigma0Px"], rtol=1e-8)


# Synthetic photographs: (points, gross errors, noise [px], seed). Three points
# give the P3P case without precision; gross errors exercise the set-aside;
# two of five points wrong leave no orientation, and both faces fail alike;
# 1 px of noise and more takes the threshold from the photograph above 3 px.
SCENES = [(10, 0, 0.3, 1), (20, 4, 0.5, 2), (6, 1, 0.2, 3), (3, 0, 0.0, 4), (40, 12, 1.0, 5), (5, 2, 0.3, 6),
          (30, 3, 2.0, 7)]


@pytest.mark.parametrize("points, gross, noise, seed", SCENES)
def test_synthetic_scenes_same_as_cli(tmp_path, points, gross, noise, seed):
    rng = np.random.default_rng(seed)
    numbers, xyz, xy = synthetic_photo(rng, points, gross, noise)
    files = write_photo(tmp_path, numbers, xyz, xy)
    camera = stelvar.read_camera(str(files[0]))

    status, document, err = run_cli(*files, "--method", "resection")
    if status == 0:
        assert_resection_equal(stelvar.resection(camera, numbers, xyz, xy), document["final"])
        assert document["final"]["thresholdAuto"]
        assert (document["final"]["thresholdPx"] > 3) == (noise >= 1)
    else:
        # Both fail, with the same lines.
        with pytest.raises(stelvar.StelvarError) as raised:
            stelvar.resection(camera, numbers, xyz, xy)
        assert raised.value.message.splitlines() == document["status"][-2:]

    if points >= 4:
        status, document, _ = run_cli(*files, "--method", "minimal")
        if status == 0:
            assert_solutions_equal(stelvar.minimal_set(camera, numbers, xyz, xy), document)
        else:
            with pytest.raises(stelvar.StelvarError):
                stelvar.minimal_set(camera, numbers, xyz, xy)


def test_start_rows_are_the_clis_start(example):
    status, document, _ = run_cli(*example, "--method", "resection", "--start", "voxel")
    assert status == 0
    camera = stelvar.read_camera(str(example[0]))
    numbers, points = stelvar.read_points(str(example[1]), dtype=np.longdouble)
    start = stelvar.voxel(camera, numbers, points[:, :3], points[:, 3:])
    # The rows cross as float64 here; the CLI keeps them in 80 bits, so the
    # final orientation agrees to rounding, not bit for bit.
    result = stelvar.resection(camera, numbers, points[:, :3], points[:, 3:], start=start.rows)
    final = document["final"]
    np.testing.assert_allclose(result.centre, [ld(final[k]) for k in ("X0", "Y0", "Z0")], rtol=1e-12)
    assert result.roles == [p["role"] for p in final["points"]]


def test_a_camera_of_17_digits_computes_as_the_cli(tmp_path):
    """The window and the CLI compute with the camera fields (15 significant
    digits); read_camera gives those values, so longdouble points still give
    the CLI's bits when the file has more digits."""
    rng = np.random.default_rng(17)
    numbers, xyz, xy = synthetic_photo(rng, 12, 2, 0.4)
    _, points = write_photo(tmp_path, numbers, xyz, xy)
    camera_file = tmp_path / "camera17.txt"
    camera_file.write_text("3000.0000000000001\n2000.0000000000002\n1499.9999999999998\n"
                           "1.2345678901234567e-13\n-2.3456789012345678e-20\n0\n3.4567890123456789e-11\n"
                           "-4.5678901234567891e-11\n")
    status, document, _ = run_cli(camera_file, points, "--method", "resection")
    assert status == 0
    camera = stelvar.read_camera(camera_file)
    assert repr(camera) == ("Camera(c=3000, x0=2000, y0=1500, k1=1.23456789012346e-13, k2=-2.34567890123457e-20, "
                            "k3=0, p1=3.45678901234568e-11, p2=-4.56789012345679e-11)")
    numbers, points = stelvar.read_points(points, dtype=np.longdouble)
    assert_resection_equal(stelvar.resection(camera, numbers, points[:, :3], points[:, 3:]), document["final"])
