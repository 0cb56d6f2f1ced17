"""Points in a left-handed grid (frame="left") and in a declared reference
system (crs=): the same orientation as the right-handed original, and the
refusals in the program's words."""

import json
import os
import subprocess

import numpy as np
import pytest

import stelvar

EXAMPLES = os.environ["STELVAR_EXAMPLES"]


def photo(name):
    numbers, points = stelvar.read_points(os.path.join(EXAMPLES, name), dtype=np.longdouble)
    return numbers, points[:, :3], points[:, 3:]


def test_a_left_handed_grid_gives_the_original_centre_in_its_own_axes():
    camera = stelvar.read_camera(os.path.join(EXAMPLES, "camera.txt"))
    numbers, xyz, xy = photo("points.txt")
    swapped = xyz[:, [1, 0, 2]]
    right = stelvar.resection(camera, numbers, xyz, xy)
    left = stelvar.resection(camera, numbers, swapped, xy, frame="left")
    assert left.object_frame == "left" and right.object_frame == "right"
    assert left.centre.tolist() == right.centre[[1, 0, 2]].tolist()
    assert (left.omega, left.phi, left.kappa) == (right.omega, right.phi, right.kappa)
    # R maps camera directions into the points' own axes.
    assert left.R.tolist() == right.R[[1, 0, 2]].tolist()
    # ... and projects the points' own coordinates where they were measured.
    np.testing.assert_allclose(stelvar.project(camera, left.R, left.centre, swapped, frame="left"),
                               stelvar.project(camera, right.R, right.centre, xyz), atol=1e-9)
    with pytest.raises(stelvar.StelvarError, match="frame=\"left\""):
        stelvar.project(camera, left.R, left.centre, swapped)
    with pytest.raises(stelvar.StelvarError, match="levotočivé"):
        stelvar.project(camera, right.R, right.centre, xyz, frame="left")
    rows = stelvar.voxel(camera, numbers, swapped, xy, frame="left").rows
    np.testing.assert_array_equal(rows[:, [10, 9, 11]], stelvar.voxel(camera, numbers, xyz, xy).rows[:, 9:])
    with pytest.raises(stelvar.StelvarError, match="tvoří levotočivou soustavu"):
        stelvar.resection(camera, numbers, swapped, xy)
    with pytest.raises(stelvar.StelvarError, match="frame"):
        stelvar.resection(camera, numbers, swapped, xy, frame="mirror")


def test_geographic_points_give_the_command_lines_centre():
    camera = stelvar.read_camera(os.path.join(EXAMPLES, "camera.txt"))
    numbers, xyz, xy = photo("points-wgs84.txt")
    result = stelvar.resection(camera, numbers, xyz, xy, crs="EPSG:4326")
    assert result.crs == "EPSG:4326" and list(result.roles).count("used") == 10
    done = subprocess.run([os.environ["STELVAR_CLI"], "--camera", os.path.join(EXAMPLES, "camera.txt"), "--points",
                           os.path.join(EXAMPLES, "points-wgs84.txt"), "--crs", "EPSG:4326", "--method", "resection",
                           "--json", "--fields", "final"], capture_output=True, text=True, check=True)
    final = json.loads(done.stdout)["final"]
    assert result.centre.tolist() == [float(final[k]) for k in ("X0", "Y0", "Z0")]
    assert result.centre_local.tolist() == [float(final[k]) for k in ("X0Local", "Y0Local", "Z0Local")]
    for crs, says in [("EPSG:99999", "nelze použít"), ("+proj=utm", "crs"), (4326, "crs")]:
        with pytest.raises(stelvar.StelvarError, match=says):
            stelvar.resection(camera, numbers, xyz, xy, crs=crs)
    with pytest.raises(stelvar.StelvarError, match="odporuje"):
        stelvar.resection(camera, *photo("points-sjtsk.txt"), crs="EPSG:5513", frame="right")
