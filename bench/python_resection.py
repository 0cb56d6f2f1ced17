"""`make bench`, Python part: 10 000 calls of stelvar.resection on the
20-point photograph of bench/data, against the same computation timed in C++
(BM_ResectionAsPython), and orient_many against a loop.

Usage: python_resection.py BENCH_BINARY DATA_FOLDER
"""

import json
import os
import subprocess
import sys
import time

import numpy as np

import stelvar

CALLS = 10_000


def main():
    bench, data = sys.argv[1], sys.argv[2]
    camera = stelvar.read_camera(os.path.join(data, "camera.txt"))
    numbers, points = stelvar.read_points(os.path.join(data, "points20.txt"))
    xyz, xy = np.ascontiguousarray(points[:, :3]), np.ascontiguousarray(points[:, 3:])

    for _ in range(200):  # warm caches and the allocator
        stelvar.resection(camera, numbers, xyz, xy)
    # CPU time as well as wall time: on a machine others load, the wall
    # clock counts their work too, the process's CPU time only ours.
    best = best_cpu = float("inf")
    for _ in range(3):
        start, start_cpu = time.perf_counter(), time.process_time()
        for _ in range(CALLS):
            stelvar.resection(camera, numbers, xyz, xy)
        best = min(best, (time.perf_counter() - start) / CALLS * 1e6)
        best_cpu = min(best_cpu, (time.process_time() - start_cpu) / CALLS * 1e6)

    done = subprocess.run(
        [bench, "--benchmark_filter=BM_ResectionAsPython$", "--benchmark_format=json",
         "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"],
        capture_output=True, text=True, check=True)
    runs = json.loads(done.stdout)["benchmarks"]
    chosen = [r for r in runs if r.get("aggregate_name", "mean") in ("mean", "median")]
    cpp = min(r["real_time"] for r in chosen)
    cpp_cpu = min(r["cpu_time"] for r in chosen)

    print(f"stelvar.resection, {len(numbers)} points, {CALLS} calls (best of 3 loops), a call:")
    print(f"  from Python                        {best_cpu:8.2f} us CPU {best:8.2f} us wall")
    print(f"  the same in C++ (BM_ResectionAsPython) {cpp_cpu:4.2f} us CPU {cpp:8.2f} us wall")
    print(f"  the Python boundary adds           {best_cpu - cpp_cpu:8.2f} us CPU "
          f"{best - cpp:8.2f} us wall (target: at most 10 us)")

    photos = [(numbers, xyz, xy)] * 2000
    start = time.perf_counter()
    loop = [stelvar.resection(camera, *photo) for photo in photos]
    looped = time.perf_counter() - start
    start, start_cpu = time.perf_counter(), time.process_time()
    many = stelvar.orient_many(camera, photos, threads=2)
    pooled = time.perf_counter() - start
    # Both threads computing at once show as CPU time above the wall time.
    busy = (time.process_time() - start_cpu) / pooled
    assert all((a.centre == b.centre).all() for a, b in zip(loop, many))
    print(f"2000 photographs, wall time: a loop {looped * 1e3:7.1f} ms, orient_many on 2 threads "
          f"{pooled * 1e3:7.1f} ms ({looped / pooled:.2f} x)")
    print(f"  orient_many kept {busy:.2f} cores busy (load average {os.getloadavg()[0]:.1f} on "
          f"{os.cpu_count()} cores)")


if __name__ == "__main__":
    main()
