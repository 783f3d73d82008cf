#!/usr/bin/env python3
"""Writes the cube textures under resource/texture/ (or the directory given as the argument).

Each is a 32x32 RGBA PNG with 8 bits per channel. Every run writes the same bytes: the speckle comes
from a fixed-seed generator and the PNG is written here with zlib at a fixed level.

- white_cube.png: near-white speckled face with a two-step grey border, so neighbouring blocks of the
  white world stay apart on the white sky.
- green_cube.png: the same pattern in green.
- reference_cube.png: red, with a yellow bar along the top edge and a white arrow pointing at it, so
  a texture drawn upside down or mirrored top to bottom is obvious.
"""

import pathlib
import struct
import sys
import zlib

SIZE = 32


def write_png(path, width, height, rows):
    """rows: list of `height` bytes objects of width*4 RGBA bytes, top row first."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)  # filter type 0 (none) on every row
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))  # 8-bit RGBA
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    path.write_bytes(png)


class Speckle:
    """Fixed-seed linear congruential generator: the same texture on every run and machine."""

    def __init__(self, seed):
        self.state = seed

    def next(self, spread):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 16) % (2 * spread + 1) - spread


def clamp(v):
    return max(0, min(255, v))


def block(face, inner_edge, outer_edge, seed, spread=8):
    """A face colour with speckle, framed by a 1-pixel outer and a 1-pixel inner edge."""
    rnd = Speckle(seed)
    pixels = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            ring = min(x, y, SIZE - 1 - x, SIZE - 1 - y)
            if ring == 0:
                colour = outer_edge
            elif ring == 1:
                colour = inner_edge
            else:
                d = rnd.next(spread)
                colour = tuple(clamp(c + d) for c in face)
            row.append(colour + (255,))
        pixels.append(row)
    return pixels


def plain(face, seed, spread=10, alpha=255):
    """A face colour with speckle and no frame: land that reads as one surface."""
    rnd = Speckle(seed)
    return [[tuple(clamp(c + d) for c in face) + (alpha,) for d in (rnd.next(spread) for _ in range(SIZE))]
            for _ in range(SIZE)]


def add_orientation_mark(pixels):
    """A yellow bar along the top edge and a white arrow pointing up at it."""
    bar = (250, 220, 40, 255)
    arrow = (255, 255, 255, 255)
    for y in (3, 4):
        for x in range(3, SIZE - 3):
            pixels[y][x] = bar
    # head: rows 7..14 widen by one pixel per row on each side, centred between columns 15 and 16
    for i, y in enumerate(range(7, 15)):
        for x in range(15 - i, 17 + i):
            pixels[y][x] = arrow
    # shaft
    for y in range(15, 28):
        for x in range(13, 19):
            pixels[y][x] = arrow
    return pixels


def to_rows(pixels):
    return [bytes(c for px in row for c in px) for row in pixels]


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "resource" / "texture"
    out.mkdir(parents=True, exist_ok=True)

    textures = {
        "white_cube.png": block((238, 238, 238), (176, 176, 176), (96, 96, 96), seed=1),
        "green_cube.png": block((70, 170, 60), (40, 120, 35), (20, 70, 20), seed=2),
        "reference_cube.png": add_orientation_mark(block((200, 35, 35), (140, 20, 20), (80, 10, 10), seed=3)),
        "stone.png": plain((125, 125, 125), seed=4),
        "dirt.png": plain((134, 96, 67), seed=5),
        "grass_top.png": plain((95, 159, 53), seed=6),
        "grass_side.png": plain((134, 96, 67), seed=7),
        "sand.png": plain((219, 207, 163), seed=8),
        "snow.png": plain((245, 248, 252), seed=9, spread=4),
        "water.png": plain((40, 90, 200), seed=10, spread=6, alpha=160),
        "log_end.png": plain((160, 130, 80), seed=11),
        "log_side.png": plain((100, 75, 45), seed=12),
        "leaves.png": plain((50, 120, 40), seed=13, spread=20),
        "bedrock.png": plain((60, 60, 60), seed=14, spread=30),
        "planks.png": plain((170, 135, 85), seed=15),
        "cobblestone.png": plain((110, 110, 110), seed=16, spread=30),
        "brick.png": plain((150, 70, 55), seed=17),
        "glass.png": plain((200, 230, 240), seed=18, spread=4, alpha=60),
        "gravel.png": plain((130, 122, 118), seed=19, spread=25),
        "sandstone_top.png": plain((216, 200, 150), seed=20, spread=5),
        "sandstone_side.png": plain((210, 192, 140), seed=21),
        "ice.png": plain((160, 195, 245), seed=22, spread=5),
    }
    for name, pixels in textures.items():
        write_png(out / name, SIZE, SIZE, to_rows(pixels))


if __name__ == "__main__":
    main()
