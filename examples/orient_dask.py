"""The photographs of a manifest oriented on a Dask cluster: the final
orientation of each, with the same values as stelvar-cli --batch.

    python3 orient_dask.py MANIFEST [--workers N] [--shard N] [--scheduler ADDRESS] >results.jsonl

MANIFEST is JSON Lines as for stelvar-cli --batch, a line per photograph with
its "id", "camera" file and "points" file (relative names from the
manifest's folder); every photograph is computed with the default settings,
as `stelvar-cli --batch MANIFEST --method resection` computes it. The files
are read here, and the cameras and points travel to the workers pickled, the
Resection objects back the same way: the workers need the stelvar module,
not the files. The photographs go out in shards of --shard, each one task
that calls stelvar.orient_many.

Without --scheduler a LocalCluster of --workers processes (default 2) runs
on this machine; with --scheduler tcp://HOST:8786 the work goes to a cluster
that dask-scheduler and dask-worker started.

Writes a JSON line per photograph, in the manifest's order: "id", "line",
then "X0", "Y0", "Z0" [m], "omega", "phi", "kappa" [rad], "sigma0Px",
"pointsUsed" and "grossErrors" (numbers as float64, the names those of
--batch's "final"), or "error" with the program's message.
"""

import argparse
import json
import sys
from pathlib import Path

import numpy as np
from dask.distributed import Client, LocalCluster

import stelvar


def read_photographs(manifest):
    """(id, line, camera, (numbers, xyz, xy)) or (id, line, error) for each line."""
    folder = manifest.parent
    for line, text in enumerate(manifest.read_text(encoding="utf-8").splitlines(), start=1):
        if not text.strip():
            continue
        entry = {}
        try:
            try:
                entry = json.loads(text)
            except json.JSONDecodeError as error:
                raise ValueError(f"line {line}: not JSON ({error})") from None
            if not isinstance(entry, dict):
                raise ValueError(f"line {line}: not a JSON object")
            unknown = sorted(set(entry) - {"id", "camera", "points"})
            if unknown:
                raise ValueError(f"line {line}: this script takes id, camera and points only, not {unknown}")
            camera = stelvar.read_camera(str(folder / entry["camera"]))
            # numpy.longdouble: the file's 80-bit values, as stelvar-cli reads them
            numbers, points = stelvar.read_points(str(folder / entry["points"]), dtype=np.longdouble)
        except (stelvar.StelvarError, ValueError, KeyError) as error:
            yield entry.get("id"), line, getattr(error, "message", str(error))
            continue
        yield entry.get("id"), line, camera, (numbers, points[:, :3], points[:, 3:])


def orient_shard(cameras, photos):
    """Runs on a worker: the shard's orientations, or the message of a failed one."""
    results = stelvar.orient_many(cameras, photos, threads=1, errors="none")
    for k, result in enumerate(results):
        if result is None:  # orient_many said only that it failed; resection says why
            try:
                stelvar.resection(cameras[k], *photos[k])
            except stelvar.StelvarError as error:
                results[k] = error.message
    return results


def stelvar_missing():
    """Runs on each worker: None when it imports the module, else why not."""
    try:
        import stelvar  # noqa: F401
    except ImportError as error:
        return str(error)
    return None


def orient(client, photographs, shard):
    """Every photograph's Resection (or the message of its failure) in the given order."""
    missing = {worker: why for worker, why in client.run(stelvar_missing).items() if why}
    if missing:
        sys.exit(f"orient_dask: workers without the stelvar module (install it there, or start dask-worker "
                 f"with PYTHONPATH set): {missing}")
    todo = [p for p in photographs if len(p) == 4]
    shards = [todo[i : i + shard] for i in range(0, len(todo), shard)]
    futures = client.map(orient_shard, [[p[2] for p in s] for s in shards], [[p[3] for p in s] for s in shards])
    computed = iter([result for results in client.gather(futures) for result in results])
    return [next(computed) if len(p) == 4 else p[2] for p in photographs]


def line_of(photograph, result):
    out = {"id": photograph[0], "line": photograph[1]}
    if isinstance(result, str):
        out["error"] = result
        return out
    X0, Y0, Z0 = result.centre.tolist()
    out.update(X0=X0, Y0=Y0, Z0=Z0, omega=result.omega, phi=result.phi, kappa=result.kappa,
               sigma0Px=result.sigma0, pointsUsed=int(result.inliers.sum()), grossErrors=result.gross_errors)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("manifest", type=Path)
    parser.add_argument("--workers", type=int, default=2, help="worker processes of the LocalCluster")
    parser.add_argument("--shard", type=int, default=4, help="photographs a task")
    parser.add_argument("--scheduler", help="the address of a running dask-scheduler, tcp://HOST:8786")
    args = parser.parse_args()
    if args.workers < 1 or args.shard < 1:
        parser.error("--workers and --shard must be at least 1")
    photographs = list(read_photographs(args.manifest))
    if args.scheduler:
        with Client(args.scheduler) as client:
            results = orient(client, photographs, args.shard)
    else:
        # One thread a worker: orient_many runs each shard on one core.
        with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster) as client:
            results = orient(client, photographs, args.shard)
    for photograph, result in zip(photographs, results):
        print(json.dumps(line_of(photograph, result), ensure_ascii=False))
    return 1 if any(isinstance(result, str) for result in results) else 0


if __name__ == "__main__":
    sys.exit(main())
