#!/usr/bin/env python3
"""Makes the README's format pictures (docs/formats/*.png) from the snapshots qor-demo writes.

Each snapshot (a phone screen, 8-bit RGB or RGBA PNG), cut to a rectangle where one is given, is shrunk by a
whole factor, averaging each square of pixels, and written as an 8-bit RGB PNG of a few kilobytes. Plain Python:
no imaging library needed.
Usage: scripts/format-pictures.py <snapshot.png>[@x,y,width,height] <factor> <picture.png> [...]
"""
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"format-pictures: {path} is no PNG")
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at : at + 8])
        body = data[at + 8 : at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                sys.exit(f"format-pictures: {path}: only 8-bit RGB or RGBA, not interlaced")
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1 : (y + 1) * (stride + 1)])
        for i in range(stride):
            left = row[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + up) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append(row)
        previous = row
    return width, height, channels, rows


def cut(width, height, channels, rows, box):
    if box is None:
        return width, height, channels, rows
    x, y, w, h = box
    if x < 0 or y < 0 or x + w > width or y + h > height:
        sys.exit(f"format-pictures: {box} lies outside the {width} x {height} snapshot")
    return w, h, channels, [row[x * channels : (x + w) * channels] for row in rows[y : y + h]]


def level(value):
    """The nearest of 32 evenly spaced levels from 0 to 255."""
    return ((value * 31 + 127) // 255 * 255 + 15) // 31


def shrunk(width, height, channels, rows, factor):
    out_width, out_height = width // factor, height // factor
    out = []
    for oy in range(out_height):
        line = bytearray()
        for ox in range(out_width):
            sums = [0, 0, 0]
            for y in range(oy * factor, oy * factor + factor):
                row = rows[y]
                for x in range(ox * factor, ox * factor + factor):
                    at = x * channels
                    # Transparent pixels count as white, as the page behind a snapshot would be.
                    alpha = row[at + 3] if channels == 4 else 255
                    for c in range(3):
                        sums[c] += (row[at + c] * alpha + 255 * (255 - alpha)) // 255
            # Colours kept to 5 bits a channel: the pictures are small and compress several times better.
            line += bytes(level(s // (factor * factor)) for s in sums)
        out.append(line)
    return out_width, out_height, out


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def main():
    args = sys.argv[1:]
    if not args or len(args) % 3:
        sys.exit(__doc__)
    for source, factor, target in zip(args[0::3], args[1::3], args[2::3]):
        path, _, box = source.partition("@")
        box = tuple(int(v) for v in box.split(",")) if box else None
        write_png(target, *shrunk(*cut(*read_png(path), box), int(factor)))


if __name__ == "__main__":
    main()
