#!/usr/bin/env python3
"""Frame times of one stretch of a run of the game, from the record that bench/swap_counter.cpp writes
(SWAP_COUNTER_FRAMES: the Unix time each buffer swap returned, one per line).

usage: scripts/frame_times.py RECORD FROM TO [SERIES]

Prints "FRAMES FPS MEDIAN_MS P99_MS WORST_MS" for the frames that ended after FROM and no later than
TO (Unix seconds); with SERIES, also writes there "SECONDS_SINCE_FROM FRAME_MS", one line per frame.
Fails when no frame ended in the stretch.

- A frame's time is the gap between its swap and the swap before it.
- FPS is the count of those frames over the stretch's length, so a frame still unfinished at TO (a
  stall) lowers it although its time is not among the frame times.
- The median of an even count is the mean of the two middle frame times.
- p99 is the nearest-rank one: the smallest frame time that at least 99 % of the frames do not exceed
  (the ceil(0.99 n)-th smallest), so it is always a frame time that really occurred.
"""

import math
import statistics
import sys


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
    p99 = times[math.ceil(0.99 * len(times)) - 1]
    fps = len(frames) / (end - start)
    print(f"{len(frames)} {fps:.1f} {statistics.median(times):.2f} {p99:.2f} {times[-1]:.2f}")
    if len(argv) == 5:
        with open(argv[4], "w") as series:
            series.writelines(f"{t - start:.6f} {ms:.3f}\n" for t, ms in frames)


if __name__ == "__main__":
    main(sys.argv)
