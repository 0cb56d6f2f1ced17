"""find_targets(): centring circular targets on a numpy image."""

import numpy as np
import pytest

import stelvar


def render(width, height, targets, white=True, noise=0.0, seed=1, blur_passes=1):
    """Discs seen at an angle (ellipses), each pixel by its covered share of 8 x 8
    samples, smoothed a little, with noise; levels as parts of the full scale.
    targets: (x, y, diameter, tilt [rad], azimuth [rad])."""
    s = 8
    yy, xx = np.mgrid[0:height * s, 0:width * s]
    px, py = (xx + 0.5) / s, (yy + 0.5) / s
    inside = np.zeros(px.shape, bool)
    for x, y, d, tilt, azimuth in targets:
        u = (px - x) * np.cos(azimuth) + (py - y) * np.sin(azimuth)
        v = -(px - x) * np.sin(azimuth) + (py - y) * np.cos(azimuth)
        a, b = d / 2, d / 2 * np.cos(tilt)
        inside |= u * u / (b * b) + v * v / (a * a) <= 1
    share = inside.reshape(height, s, width, s).mean(axis=(1, 3))
    for _ in range(blur_passes):  # a [1 2 1] / 4 kernel each way
        share = np.pad(share, 1, mode="edge")
        share = (share[:-2] + 2 * share[1:-1] + share[2:]) / 4
        share = (share[:, :-2] + 2 * share[:, 1:-1] + share[:, 2:]) / 4
    level = 0.15 + 0.7 * share if white else 0.85 - 0.7 * share
    return level + np.random.default_rng(seed).normal(0, noise, level.shape)


def quantised(level, dtype):
    full = np.iinfo(dtype).max
    return np.clip(np.round(level * full), 0, full).astype(dtype)


TRUTH = [(30.3, 40.6, 14, 0.0, 0.0), (80.55, 38.2, 20, np.radians(60), 0.4), (60.1, 90.9, 8, np.radians(30), 1.2)]


@pytest.mark.parametrize("dtype,colour,white", [(np.uint8, False, True), (np.uint16, False, False),
                                                (np.uint8, True, False), (np.uint16, True, True)])
def test_centres_within_hundredths_of_a_pixel(dtype, colour, white):
    level = render(120, 120, TRUTH, white=white, noise=0.004)
    image = quantised(level, dtype)
    if colour:
        image = np.dstack([image, image, image])
    truth = np.array([t[:2] for t in TRUTH])
    centres, sigmas = stelvar.find_targets(image, truth + [[1.5, -1.0], [-2.0, 0.5], [0.7, 1.8]], radius=22)
    assert centres.shape == (3, 2) and centres.dtype == np.float64 and sigmas.shape == (3, 2)
    np.testing.assert_allclose(centres, truth, atol=0.05)
    assert np.all((sigmas > 0) & (sigmas < 0.05))


def test_what_is_not_found_is_nan_with_its_reason():
    image = quantised(render(120, 120, TRUTH + [(3, 100, 10, 0, 0), (100, 100, 8, 0, 0), (112, 100, 8, 0, 0)]),
                      np.uint8)
    xy = [[30, 41], [np.nan, 5], [3, 100], [106, 100], [60, 10], [np.inf, 3], [-4, 50], [200, 5]]
    centres, sigmas, reasons = stelvar.find_targets(image, xy, radius=15, reasons=True)
    assert not np.isnan(centres[0]).any()
    assert np.isnan(centres[1:]).all() and np.isnan(sigmas[1:]).all()
    assert reasons[0] == "found"
    assert "cut" in reasons[2] and "more than one" in reasons[3] and "no contrast" in reasons[4]
    assert reasons[5] == reasons[1] and "outside" in reasons[6] and "outside" in reasons[7]
    # A saturated window and a uniform image: NaN, never an exception.
    for image in (np.full((50, 50), 255, np.uint8), np.zeros((50, 50), np.uint16)):
        centres, _ = stelvar.find_targets(image, [[25, 25]])
        assert np.isnan(centres).all()
    # No positions: empty results.
    centres, sigmas = stelvar.find_targets(image, np.zeros((0, 2)))
    assert centres.shape == (0, 2) and sigmas.shape == (0, 2)


def test_any_layout_of_the_array_is_read_as_its_pixels():
    image = quantised(render(120, 120, TRUTH, noise=0.003), np.uint16)
    truth = np.array([t[:2] for t in TRUTH])
    centres, _ = stelvar.find_targets(image, truth)
    # A Fortran-ordered copy and a view of every other column of a wider array.
    wide = np.zeros((120, 240), np.uint16)
    wide[:, ::2] = image
    for other in (np.asfortranarray(image), wide[:, ::2]):
        np.testing.assert_array_equal(stelvar.find_targets(other, truth)[0], centres)
    # Dark targets asked for as white are not found.
    assert np.isnan(stelvar.find_targets(image, truth, polarity="dark")[0]).all()


@pytest.mark.parametrize("call", [
    lambda image: stelvar.find_targets(image.astype(np.float32), [[30, 40]]),
    lambda image: stelvar.find_targets(image[:, :, None].repeat(2, axis=2), [[30, 40]]),
    lambda image: stelvar.find_targets(image[0], [[30, 40]]),
    lambda image: stelvar.find_targets("image.png", [[30, 40]]),
    lambda image: stelvar.find_targets(image, [30, 40]),
    lambda image: stelvar.find_targets(image, [[30, 40, 1]]),
    lambda image: stelvar.find_targets(image, [[30, 40]], radius=2),
    lambda image: stelvar.find_targets(image, [[30, 40]], radius=float("nan")),
    lambda image: stelvar.find_targets(image, [[30, 40]], radius=1000),
    lambda image: stelvar.find_targets(image, [[30, 40]], polarity="black"),
])
def test_bad_arguments_raise_stelvar_error(call):
    image = quantised(render(60, 60, TRUTH[:1]), np.uint8)
    with pytest.raises(stelvar.StelvarError):
        call(image)
