#!/usr/bin/env python3
"""Writes the game's icon: one of its own cubes seen from above at a corner, in the sizes a desktop's
menu asks for, under resource/desktop/ (or the directory given as the argument): zib-SIZE.png.

The three visible faces carry the green cube's texture (scripts/make_textures.py makes the very same
pixels), lit as the shaded frame lights them: the top brightest, the two sides darker. Each pixel of
the icon is sampled at four points and averaged, so the edges are smooth. Every run writes the same bytes.
"""

import pathlib
import sys

from make_textures import SIZE, block, write_png

ICON_SIZES = (48, 64, 128, 256)
# Light of the top and of the two sides facing the viewer, as the shaded frame has them.
TOP, LEFT, RIGHT = 1.0, 0.8, 0.62


def texel(texture, u, v):
    """The texture's pixel at (u, v) in 0..1, v = 0 at the top row."""
    x = min(SIZE - 1, max(0, int(u * SIZE)))
    y = min(SIZE - 1, max(0, int(v * SIZE)))
    return texture[y][x]


def cube_sample(texture, px, py):
    """The colour at (px, py) in 0..1 across the icon (y down), or None outside the cube.

    The cube is drawn in isometric view: its top is a rhombus around (0.5, 0.27), its sides hang
    below the top's lower edges."""
    cx, top_y, half_w, half_h, side_h = 0.5, 0.04, 0.44, 0.24, 0.46
    # Top face: a point is s * (half_w, half_h) + t * (-half_w, half_h) from the top corner.
    dx, dy = px - cx, py - top_y
    s = (dx / half_w + dy / half_h) / 2
    t = (dy / half_h - dx / half_w) / 2
    if 0 <= s <= 1 and 0 <= t <= 1:
        return texel(texture, s, t), TOP
    # Left side: from the top's left corner down; u runs along the lower-left edge of the top.
    left_x, left_y = cx - half_w, top_y + half_h
    u = (px - left_x) / half_w
    v = (py - left_y - u * half_h) / side_h
    if 0 <= u <= 1 and 0 <= v <= 1:
        return texel(texture, u, v), LEFT
    # Right side: from the top's front corner across to the right corner.
    front_x, front_y = cx, top_y + 2 * half_h
    u = (px - front_x) / half_w
    v = (py - front_y + u * half_h) / side_h
    if 0 <= u <= 1 and 0 <= v <= 1:
        return texel(texture, u, v), RIGHT
    return None


def icon(texture, size):
    offsets = ((0.25, 0.25), (0.75, 0.25), (0.25, 0.75), (0.75, 0.75))
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            r = g = b = a = 0.0
            for ox, oy in offsets:
                hit = cube_sample(texture, (x + ox) / size, (y + oy) / size)
                if hit is None:
                    continue
                (tr, tg, tb, _), light = hit
                r, g, b, a = r + tr * light, g + tg * light, b + tb * light, a + 1
            if a == 0:
                row += bytes(4)
            else:
                # Colours are averaged over the samples that hit, coverage gives alpha.
                row += bytes((round(r / a), round(g / a), round(b / a), round(255 * a / len(offsets))))
        rows.append(bytes(row))
    return rows


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "resource" / "desktop"
    out.mkdir(parents=True, exist_ok=True)
    green = block((70, 170, 60), (40, 120, 35), (20, 70, 20), seed=2)
    for size in ICON_SIZES:
        write_png(out / f"zib-{size}.png", size, size, icon(green, size))


if __name__ == "__main__":
    main()
