"""The module built with a dummy fourth method in the table: its function,
signature, docstring and the checks of its settings are made from the row."""

import os
from pathlib import Path

import pytest

import stelvar

EXAMPLES = Path(os.environ.get("STELVAR_EXAMPLES", Path(__file__).resolve().parents[3] / "examples"))


@pytest.fixture
def photo():
    camera = stelvar.read_camera(str(EXAMPLES / "camera.txt"))
    numbers, points = stelvar.read_points(str(EXAMPLES / "points.txt"))
    return camera, numbers, points[:, :3].copy(), points[:, 3:].copy()


def test_the_row_is_a_function_with_its_settings():
    signature, _, doc = stelvar.dummy.__doc__.partition("\n\n")
    assert signature.startswith("dummy(camera: stelvar.Camera, ")
    assert signature.endswith(
        "= None, *, spread: int = 2, tolerance: float = 0.01, seed: Optional[int] = None, "
        "frame: Optional[str] = None, crs: Optional[str] = None) -> stelvar.Solutions"
    )
    assert doc.startswith("A dummy method of the tests: five points.\n")
    assert "(exactly 5)" in doc
    assert "  spread: Rozptyl vzorků (initial 2)\n" in doc
    assert doc.rstrip().endswith("seed: of its random numbers, 0 .. 2**64 - 1 (None: from the clock).")
    # The shipped methods are still there, unchanged in their place.
    assert "tolerance: float = 0.1," in stelvar.minimal_set.__doc__


@pytest.mark.parametrize(
    "settings, message",
    [
        ({"spread": 4}, "'4' - rozptyl může být nejvýše 3"),
        ({"spread": 1.5}, "spread"),
        ({"tolerance": "x"}, "'x' není platné číslo"),
    ],
)
def test_its_settings_are_checked_by_the_row(photo, settings, message):
    with pytest.raises(stelvar.StelvarError) as raised:
        stelvar.dummy(*photo, **settings)
    assert message in str(raised.value)
