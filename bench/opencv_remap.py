#!/usr/bin/env python3
"""OpenCV's own remap beside stelvar_rectify_bench's BilinearRemap.

The orthophoto's speed is measured against bilinear resampling alone over
precomputed maps. stelvar_rectify_bench writes that resampling out in plain
C++; OpenCV's cv2.remap does it with SIMD and fixed-point weights. This
times cv2.remap on one thread over maps of the benchmark's size (a
5000 x 5000 output from a 6000 x 4000 grey photograph, positions stepping
about 1.1 px a cell as the orthophoto's do), so both references are known.
Skipped with a line where python3-opencv is not installed.
"""

import time

try:
    import cv2
    import numpy as np
except ImportError:
    print("opencv_remap: SKIPPED, python3-opencv (cv2) or numpy is not installed")
    raise SystemExit(0)

cv2.setNumThreads(1)
height, width, side = 4000, 6000, 5000
y, x = np.mgrid[0:height, 0:width]
photo = (128 + 60 * np.sin(x * 0.05) * np.cos(y * 0.037)).astype(np.uint8)
j, i = np.mgrid[0:side, 0:side].astype(np.float32)
map_x = (i * 1.1 + 250 + 1e-5 * j * j).astype(np.float32)
map_y = (j * 0.75 + 100 + 1e-5 * i * i).astype(np.float32)
best = float("inf")
for _ in range(3):
    start = time.perf_counter()
    cv2.remap(photo, map_x, map_y, cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT)
    best = min(best, time.perf_counter() - start)
print("opencv_remap: cv2.remap INTER_LINEAR, float maps, 25 Mpx, one thread: %.0f ms (%.2f ns a cell), OpenCV %s"
      % (1e3 * best, 1e9 * best / side**2, cv2.__version__))
