#!/usr/bin/env python3
"""Writes the cube textures under resource/texture/ (or the directory given as the argument).

Each is a 32x32 RGBA PNG with 8 bits per channel. Every run writes the same bytes: the speckle comes
from a fixed-seed generator and the PNG is written here with zlib at a fixed level.

- white_cube.png: near-white speckled face with a two-step grey border, so neighbouring blocks of the
  white world stay apart on the white sky.
- green_cube.png: the same pattern in green.
- reference_cube.png: red, with a yellow bar along the top edge and a white arrow pointing at it, so
  a texture drawn upside down or mirrored top to bottom is obvious.
- the kinds of the natural land and of building: each drawn from a few plain rules (rings, bark,
  courses, boards, stones, a frame). Side textures are drawn top row up, as the chunk mesh shows the
  sides of these kinds upright (grass's green fringe on top). Water (alpha 165) and glass (a clear pane
  in an opaque frame) are blended; leaves are cut out, alpha 0 or 255 only, which the frames draw as
  holes.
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


def noise(seed, spread):
    """A SIZE x SIZE table of speckle offsets."""
    rnd = Speckle(seed)
    return [[rnd.next(spread) for _ in range(SIZE)] for _ in range(SIZE)]


def shade(colour, d, alpha=255):
    return tuple(clamp(c + d) for c in colour) + (alpha,)


def grass_side():
    """Dirt with a green fringe along the top edge that hangs down unevenly."""
    dirt = plain((134, 96, 67), seed=7, spread=14)
    rnd = Speckle(23)
    green = noise(24, 12)
    for x in range(SIZE):
        depth = 5 + rnd.next(2)  # 3 to 7 rows
        for y in range(depth):
            dirt[y][x] = shade((95, 159, 53), green[y][x] - 16 * (y == depth - 1))
    return dirt


def log_end():
    """Rings around the centre inside a band of bark."""
    d = noise(11, 5)
    pixels = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            if min(x, y, SIZE - 1 - x, SIZE - 1 - y) < 2:
                row.append(shade((100, 75, 45), d[y][x] * 3))
                continue
            r = ((x - 15.5) ** 2 + (y - 15.5) ** 2) ** 0.5
            row.append(shade((132, 100, 60) if int(r) % 4 == 0 else (176, 144, 92), d[y][x]))
        pixels.append(row)
    return pixels


def log_side():
    """Bark: dark vertical furrows that waver a little down the trunk."""
    rnd = Speckle(12)
    waver = [rnd.next(1) for _ in range(SIZE)]
    d = noise(25, 8)
    pixels = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            groove = (x + waver[y]) % 6 in (0, 1)
            row.append(shade((70, 52, 30) if groove else (104, 78, 46), d[y][x]))
        pixels.append(row)
    return pixels


def leaves():
    """Leaves with holes: alpha 0 where what is behind shows, 255 elsewhere."""
    rnd = Speckle(13)
    d = noise(26, 22)
    pixels = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            hole = rnd.next(50) > 28  # about a fifth of the texels
            row.append((0, 0, 0, 0) if hole else shade((50, 120, 40), d[y][x]))
        pixels.append(row)
    return pixels


def planks():
    """Four boards across, with dark seams and ends staggered from board to board."""
    d = noise(15, 6)
    pixels = []
    for y in range(SIZE):
        row = []
        board = y // 8
        for x in range(SIZE):
            seam = y % 8 == 7 or (x + board * 11) % 32 == 0
            grain = (x * 3 + y * 7 + board * 5) % 13 == 0
            colour = (110, 84, 50) if seam else (150, 116, 70) if grain else (172, 136, 86)
            row.append(shade(colour, d[y][x]))
        pixels.append(row)
    return pixels


def courses(face, mortar, seed, height, length, spread=8):
    """Bricks in courses of this height, each course shifted by half a brick, each brick its own tint."""
    d = noise(seed, spread)
    rnd = Speckle(seed + 100)
    tint = [[rnd.next(12) for _ in range(SIZE // length + 2)] for _ in range(SIZE // height + 1)]
    pixels = []
    for y in range(SIZE):
        row = []
        course = y // height
        shift = (length // 2) * (course % 2)
        for x in range(SIZE):
            if y % height == height - 1 or (x + shift) % length == length - 1:
                row.append(shade(mortar, d[y][x] // 2))
            else:
                row.append(shade(face, d[y][x] + tint[course][(x + shift) // length]))
        pixels.append(row)
    return pixels


def cobblestone():
    """Stones of several greys in dark joints: each texel belongs to the nearest of a few centres, and
    texels about as near to two are joint. Distances wrap, so the texture tiles."""
    rnd = Speckle(16)
    centres = [((rnd.next(16) + 16) % SIZE, (rnd.next(16) + 16) % SIZE, rnd.next(20)) for _ in range(14)]
    d = noise(27, 8)
    pixels = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            near = sorted((min(abs(x - cx), SIZE - abs(x - cx)) ** 2 + min(abs(y - cy), SIZE - abs(y - cy)) ** 2, g)
                          for cx, cy, g in centres)
            (first, grey), (second, _) = near[0], near[1]
            if second ** 0.5 - first ** 0.5 < 1.2:
                row.append(shade((60, 60, 60), d[y][x] // 2))
            else:
                row.append(shade((122, 122, 122), grey + d[y][x]))
        pixels.append(row)
    return pixels


def glass():
    """An opaque light frame around a clear pane with a faint tint and a highlight streak."""
    pixels = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            ring = min(x, y, SIZE - 1 - x, SIZE - 1 - y)
            if ring == 0:
                row.append((150, 180, 190, 255))
            elif ring == 1:
                row.append((215, 235, 240, 255))
            elif 4 <= x - y + 10 <= 6 and 6 <= x <= 14:
                row.append((255, 255, 255, 110))
            else:
                row.append((200, 230, 240, 40))
        pixels.append(row)
    return pixels


def water():
    """Blue with lighter ripples, semi-transparent."""
    d = noise(10, 6)
    pixels = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            ripple = (x + 2 * y) % 11 in (0, 1) and (x // 4 + y // 3) % 3 != 0
            row.append(shade((70, 130, 225) if ripple else (40, 90, 200), d[y][x], alpha=165))
        pixels.append(row)
    return pixels


def ice():
    """Pale blue with a few white cracks."""
    d = noise(22, 5)
    pixels = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            crack = x == (y * 5 // 8 + 4) % SIZE or (y == 22 and 14 <= x <= 27) or x + y == 40
            row.append((235, 245, 255, 255) if crack else shade((160, 195, 245), d[y][x]))
        pixels.append(row)
    return pixels


def bedrock():
    """Near-black and mid-grey patches: plainly not stone."""
    d = noise(14, 30)
    rnd = Speckle(28)
    patch = [[rnd.next(10) for _ in range(SIZE // 4)] for _ in range(SIZE // 4)]
    return [[shade((36, 36, 36) if patch[y // 4][x // 4] > 2 else (84, 84, 84), d[y][x] // 2)
             for x in range(SIZE)] for y in range(SIZE)]


def sandstone_side():
    """Sandstone in bands: a smooth band at the top, thin layers below, a darker foot."""
    d = noise(21, 4)
    pixels = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            if y < 6:
                colour = (222, 207, 158)
            elif y >= 27:
                colour = (188, 170, 120)
            else:
                colour = (200, 182, 130) if (y // 3) % 2 else (212, 195, 143)
            row.append(shade(colour, d[y][x]))
        pixels.append(row)
    return pixels


def gravel():
    """Pebbles of several greys and browns, two texels across each."""
    d = noise(19, 25)
    rnd = Speckle(29)
    tones = [(130, 122, 118), (100, 95, 92), (160, 152, 146), (120, 108, 96)]
    pebble = [[tones[(rnd.next(2) + 2) % 4] for _ in range(SIZE // 2)]
              for _ in range(SIZE // 2)]
    return [[shade(pebble[y // 2][x // 2], d[y][x] // 2) for x in range(SIZE)] for y in range(SIZE)]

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
        "stone.png": plain((125, 125, 125), seed=4, spread=14),
        "dirt.png": plain((134, 96, 67), seed=5, spread=14),
        "grass_top.png": plain((95, 159, 53), seed=6, spread=16),
        "grass_side.png": grass_side(),
        "sand.png": plain((219, 207, 163), seed=8, spread=8),
        "snow.png": plain((245, 248, 252), seed=9, spread=4),
        "water.png": water(),
        "log_end.png": log_end(),
        "log_side.png": log_side(),
        "leaves.png": leaves(),
        "bedrock.png": bedrock(),
        "planks.png": planks(),
        "cobblestone.png": cobblestone(),
        "brick.png": courses((150, 70, 55), (190, 185, 175), seed=17, height=8, length=16),
        "glass.png": glass(),
        "gravel.png": gravel(),
        "sandstone_top.png": plain((222, 207, 158), seed=20, spread=5),
        "sandstone_side.png": sandstone_side(),
        "ice.png": ice(),
    }
    for name, pixels in textures.items():
        write_png(out / name, SIZE, SIZE, to_rows(pixels))


if __name__ == "__main__":
    main()
