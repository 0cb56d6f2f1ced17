"""The README's Dask example, pasted as a user pastes it in the project's root
after `make test`: in a copy of the examples beside bin/stelvar-cli and
build/python links like the ones the build makes, without standard input.
Every line must succeed, nothing may be left in the checkout, and the
results of the cluster must be those of stelvar-cli --batch on the same
manifest, value for value (the centre as the module rounds the 80-bit value
--batch writes). Exit 77 (skipped) when Dask is not installed.

    python3 readme_dask.py SOURCE_DIR STELVAR_CLI PYTHON_MODULE_DIR
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np

source, cli, module = (Path(arg).resolve() for arg in sys.argv[1:4])
HEADING = "## On a cluster: Dask"

try:
    import distributed  # noqa: F401
except ImportError:
    print("readme_dask: python3-distributed is not installed (scripts/install-deps installs it)")
    sys.exit(77)


def first_block():
    lines = (source / "README.md").read_text(encoding="utf-8").splitlines()
    start = lines.index(HEADING)
    fences = [i for i in range(start + 1, len(lines)) if lines[i].startswith("```")]
    return "\n".join(lines[fences[0] + 1 : fences[1]]) + "\n"


def fail(why, block):
    print(f"readme_dask: {why}\n--- the block:\n{block}")
    sys.exit(1)


def files(root):
    return sorted(str(p.relative_to(root)) for p in root.rglob("*"))


def main():
    block = first_block()
    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        root, tmp = work / "root", work / "tmp"
        (root / "bin").mkdir(parents=True)
        (root / "build").mkdir()
        tmp.mkdir()
        shutil.copytree(source / "examples", root / "examples")
        (root / "bin" / "stelvar-cli").symlink_to(cli)
        (root / "build" / "python").symlink_to(module)
        before = files(root)
        environment = dict(os.environ, TMPDIR=str(tmp))
        environment.pop("PYTHONPATH", None)  # the block names the module's folder itself
        done = subprocess.run(["bash", "-e", "-c", block], cwd=root, env=environment, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=120)
        if done.returncode != 0:
            print(done.stderr)
            fail(f"the example failed (exit {done.returncode})", block)
        if files(root) != before:
            fail(f"the example left files in the checkout: {sorted(set(files(root)) - set(before))}", block)
        outputs = {p.name: p for p in tmp.rglob("*.jsonl")}
        if not {"dask.jsonl", "batch.jsonl"} <= set(outputs):
            fail(f"the example wrote no dask.jsonl and batch.jsonl: {sorted(outputs)}", block)
        dask = [json.loads(line) for line in outputs["dask.jsonl"].read_text().splitlines()]
        batch = [json.loads(line) for line in outputs["batch.jsonl"].read_text().splitlines()]
        compare(dask, batch, block)
        print(f"readme_dask: {len(dask)} photographs on the cluster, the same values as --batch")


def compare(dask, batch, block):
    if len(dask) < 2 or [d["id"] for d in dask] != [b["id"] for b in batch]:
        fail("the cluster's photographs are not the manifest's", block)
    for d, b in zip(dask, batch):
        if ("error" in d) != ("error" in b):
            fail(f"{d['id']}: failed in one run only: {d.get('error')!r} / {b.get('error')!r}", block)
        if "error" in d:
            continue
        final = b["final"]
        # The module hands out the 80-bit centre rounded once to float64.
        expected = {k: float(np.float64(np.longdouble(final[k]))) for k in ("X0", "Y0", "Z0")}
        expected.update({k: final[k] for k in ("omega", "phi", "kappa", "sigma0Px", "pointsUsed", "grossErrors")})
        expected.update(id=b["id"], line=b["line"])
        if d != expected:
            differ = {k: (d.get(k), v) for k, v in expected.items() if d.get(k) != v}
            fail(f"{d['id']}: the cluster and --batch differ: {differ}", block)


main()
