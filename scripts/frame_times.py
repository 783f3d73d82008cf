#!/usr/bin/env python3
"""Frame times of one stretch of a run of the game, from the record that bench/swap_counter.cpp writes
(SWAP_COUNTER_FRAMES: the Unix time each buffer swap returned, one per line).

usage: scripts/frame_times.py RECORD FROM TO [SERIES]

Prints "FRAMES FPS MEDIAN_MS P99_MS WORST_MS LOCAL_P99" for the frames that ended after FROM and no
later than TO (Unix seconds); with SERIES, also writes there "SECONDS_SINCE_FROM FRAME_MS", one line per
frame. Fails when no frame ended in the stretch.

- A frame's time is the gap between its swap and the swap before it.
- FPS is the count of those frames over the stretch's length, so a frame still unfinished at TO (a
  stall) lowers it although its time is not among the frame times.
- The median of an even count is the mean of the two middle frame times.
- p99 is the nearest-rank one: the smallest frame time that at least 99 % of the frames do not exceed
  (the ceil(0.99 n)-th smallest), so it is always a frame time that really occurred.
- LOCAL_P99 tells stutter from scenery: each frame's time over the median of the frames that ended
  within half a second of it, and of those ratios the p99 (nearest rank). Frames that grow slower
  because more of the world is in view keep it near 1; single frames that stall raise it.
"""

import bisect
import math
import statistics
import sys


def nearest_rank_p99(ascending):
    return ascending[math.ceil(0.99 * len(ascending)) - 1]


def over_local_median(frames):
    """Each frame's time over the median time of the frames that ended within 0.5 s of it."""
    ends = [t for t, _ in frames]
    ratios = []
    for t, ms in frames:
        near = [m for _, m in frames[bisect.bisect_left(ends, t - 0.5) : bisect.bisect_right(ends, t + 0.5)]]
        ratios.append(ms / statistics.median(near))
    return ratios


def main(argv):
    if len(argv) not in (4, 5):
        sys.exit(__doc__.split("\n\n")[1])
    record, start, end = argv[1], float(argv[2]), float(argv[3])
    with open(record) as lines:
        # A line without its newline is one the game was still writing when it was killed.
        swaps = [float(line) for line in lines if line.endswith("\n")]
    frames = [(t, (t - before) * 1000) for before, t in zip(swaps, swaps[1:]) if start < t <= end]
    if not frames:
        sys.exit(f"frame_times: no frames counted between {start:.3f} and {end:.3f} in {record}")

    times = sorted(ms for _, ms in frames)
    fps = len(frames) / (end - start)
    print(f"{len(frames)} {fps:.1f} {statistics.median(times):.2f} {nearest_rank_p99(times):.2f} "
          f"{times[-1]:.2f} {nearest_rank_p99(sorted(over_local_median(frames))):.2f}")
    if len(argv) == 5:
        with open(argv[4], "w") as series:
            series.writelines(f"{t - start:.6f} {ms:.3f}\n" for t, ms in frames)


if __name__ == "__main__":
    main(sys.argv)
