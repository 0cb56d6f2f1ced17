"""Orienting the example photograph from Python, step by step as in a notebook.

Run from the project's root after `make python`:

    PYTHONPATH=build/python /usr/bin/python3 examples/orient_example.py

or, after `make install`, from the installed examples (the module is then
on python3's path): python3 /usr/local/share/doc/stelvar/examples/orient_example.py

It loads the camera and the control points, runs an approximate method and
the final orientation, prints the result and then the protocol the window
writes for the same computation ("Výpočty" > "Vyrovnání vnější orientace"),
checking that the figures agree.
"""

from pathlib import Path

import numpy as np

import stelvar

HERE = Path(__file__).resolve().parent

# 1. The camera and the control points, as "Načíst kameru" and "Načíst orientaci" read them.
camera = stelvar.read_camera(str(HERE / "camera.txt"))
numbers, points = stelvar.read_points(str(HERE / "points.txt"))
xyz, xy = points[:, :3], points[:, 3:]
print(camera)
print(f"{len(numbers)} control points, numbers {numbers.astype(int).tolist()}")

# 2. An approximate orientation: the voxel method's four rows, ranked by how
#    well each fits all ten points (the mirror rows put points behind).
voxel = stelvar.voxel(camera, numbers, xyz, xy)
for row, (centre, rms, front) in enumerate(zip(voxel.centres, voxel.rms_px, voxel.all_in_front), start=1):
    print(f"voxel row {row}: centre {np.round(centre, 3)}  RMS {rms:8.3f} px  all in front: {front}")

# 3. The final orientation over every point, with the voxel rows as extra candidates.
result = stelvar.resection(camera, numbers, xyz, xy, start=voxel.rows)
gon = 200 / np.pi
print()
print(f"projection centre [m]   {result.centre.round(4)}  +- {result.std_dev[3:].round(4)}")
print(f"omega phi kappa [gon]   {np.round(np.array([result.omega, result.phi, result.kappa]) * gon, 6)}")
print(f"sigma0 {result.sigma0:.3f} px, {result.dof} degrees of freedom, "
      f"{int(result.inliers.sum())} points used, {result.gross_errors} gross errors")
for number, (vx, vy), role in zip(result.numbers, result.residuals, result.roles):
    print(f"  point {int(number)}: vx {vx:+.3f} vy {vy:+.3f} px  {role}")

# 4. The window's protocol of the same result (decimal comma, as in a Czech
#    locale), and a check that it states the same centre and sigma0.
protocol = result.protocol(decimal_separator=",")
print()
print("\n".join(protocol))
centre_line = protocol[protocol.index("  X0[m]     Y0[m]     Z0[m]") + 1]
in_protocol = np.array([float(value.replace(",", ".")) for value in centre_line.split()])
assert np.allclose(in_protocol, result.centre, atol=5e-7), (in_protocol, result.centre)
sigma_line = next(line for line in protocol if line.startswith("Jednotková střední chyba"))
assert abs(float(sigma_line.split()[-1].replace(",", ".")) - result.sigma0) < 5e-4
print("The protocol and the Python result agree.")
