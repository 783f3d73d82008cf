#!/usr/bin/env python3
"""Writes the tiny seed PNGs of the texture decoder's fuzzer into corpus/texture_image/ beside this
script (or the directory given as the argument).

Each file is a 7x5 picture in one of the layouts the decoder handles differently: grey, grey and
alpha, RGB, RGBA, a palette, 1 to 16 bits a sample, transparency chunks, Adam7 interlacing, and rows
under each of the five filters. Seeds that reach those paths let the fuzzer start from them instead
of finding each by chance. The three shipped textures (8-bit RGBA) are copied in beside them.
"""

import pathlib
import shutil
import struct
import sys
import zlib

WIDTH, HEIGHT = 7, 5
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def sample(x, y, c, depth):
    """A sample of `depth` bits that differs from pixel to pixel and channel to channel."""
    return (x * 37 + y * 91 + c * 53 + x * y * 7) % (1 << depth)


def pack_row(pixels, depth):
    """pixels: list of per-pixel sample lists. Returns the packed bytes of one scanline."""
    if depth >= 8:
        size = depth // 8
        return b"".join(s.to_bytes(size, "big") for p in pixels for s in p)
    bits, count, out = 0, 0, bytearray()
    for p in pixels:
        for s in p:
            bits = bits << depth | s
            count += depth
            if count == 8:
                out.append(bits)
                bits, count = 0, 0
    if count:
        out.append(bits << (8 - count))
    return bytes(out)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_row(kind, row, previous, bpp):
    """Filters one scanline with filter `kind` (0 none, 1 sub, 2 up, 3 average, 4 Paeth)."""
    out = bytearray()
    for i, v in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = previous[i] if previous else 0
        c = previous[i - bpp] if previous and i >= bpp else 0
        predictor = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
        out.append((v - predictor) & 0xFF)
    return bytes([kind]) + bytes(out)


def scanlines(width, height, colour, depth, interlaced, filters):
    channels = CHANNELS[colour]
    bpp = max(1, channels * depth // 8)
    passes = ADAM7 if interlaced else [(0, 0, 1, 1)]
    data, n = b"", 0
    for x0, y0, dx, dy in passes:
        xs = range(x0, width, dx)
        if not xs:
            continue
        previous = None
        for y in range(y0, height, dy):
            raw = pack_row([[sample(x, y, c, depth) for c in range(channels)] for x in xs], depth)
            data += filter_row(filters[n % len(filters)], raw, previous, bpp)
            previous, n = raw, n + 1
    return data


def png(colour, depth, interlaced=False, filters=(0,), extra=b""):
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, depth, colour, 0, 0, 1 if interlaced else 0)
    data = scanlines(WIDTH, HEIGHT, colour, depth, interlaced, filters)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra + chunk(b"IDAT", zlib.compress(data, 9))
            + chunk(b"IEND", b""))


def palette(entries):
    return chunk(b"PLTE", bytes((i * 40 + c * 90) % 256 for i in range(entries) for c in range(3)))


SEEDS = {
    "grey_1_bit.png": png(0, 1),
    "grey_2_bit.png": png(0, 2),
    "grey_4_bit.png": png(0, 4),
    "grey_8_bit_all_filters.png": png(0, 8, filters=(0, 1, 2, 3, 4)),
    "grey_16_bit_transparent.png": png(0, 16, extra=chunk(b"tRNS", b"\x00\x25")),
    "grey_alpha_8_bit.png": png(4, 8, filters=(4,)),
    "grey_alpha_16_bit.png": png(4, 16),
    "rgb_8_bit_transparent.png": png(2, 8, extra=chunk(b"tRNS", b"\x00\x25\x00\x5a\x00\x0b")),
    "rgb_16_bit_interlaced.png": png(2, 16, interlaced=True, filters=(1, 3)),
    "rgba_8_bit_interlaced_all_filters.png": png(6, 8, interlaced=True, filters=(0, 1, 2, 3, 4)),
    "rgba_16_bit.png": png(6, 16, filters=(2, 4)),
    "palette_1_bit.png": png(3, 1, extra=palette(2)),
    "palette_4_bit_interlaced.png": png(3, 4, interlaced=True, extra=palette(16)),
    "palette_8_bit_transparent.png": png(3, 8, extra=palette(256) + chunk(b"tRNS", bytes(range(0, 256, 9)))),
}


def main():
    here = pathlib.Path(__file__).resolve().parent
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else here / "corpus" / "texture_image"
    out.mkdir(parents=True, exist_ok=True)
    for name, data in SEEDS.items():
        (out / name).write_bytes(data)
    for shipped in sorted((here.parent.parent / "resource" / "texture").glob("*.png")):
        shutil.copyfile(shipped, out / shipped.name)


if __name__ == "__main__":
    main()
