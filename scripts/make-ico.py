#!/usr/bin/env python3
"""Writes a Windows icon file from 8-bit RGBA PNG images.

Usage: make-ico.py OUT.ico IMAGE.png:BITS ...   (BITS is 4, 8 or 32)

Each argument becomes one image of the icon, in the order given. Images
256 pixels wide are stored as PNG, smaller ones as a bitmap with an AND mask.
4- and 8-bit images get their own palette, made by median cut; palette entry 0
is black and serves the transparent pixels, which are those less than half
opaque (32-bit images keep their alpha; only fully clear pixels are masked).
"""
import struct
import sys
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def read_png(path):
    """Returns (width, height, PNG bytes, pixels as (r, g, b, a) row by row, top first)."""
    data = open(path, "rb").read()
    if data[:8] != PNG_SIGNATURE:
        sys.exit(f"{path}: not a PNG file")
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if (depth, colour, interlace) != (8, 6, 0):
                sys.exit(f"{path}: not an 8-bit RGBA PNG without interlace")
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    stride = width * 4
    prev = bytearray(stride)
    pixels = []
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                near = a if pa <= pb and pa <= pc else b if pb <= pc else c
                line[i] = (line[i] + near) & 255
        pixels += [tuple(line[i:i + 4]) for i in range(0, stride, 4)]
        prev = line
    return width, height, data, pixels


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def pack_row(indices, bits):
    """Packs palette indices (4 or 8 bits each), first pixel in the high bits."""
    if bits == 8:
        return bytes(indices)
    padded = list(indices) + [0] * (len(indices) % 2)
    return bytes(padded[i] << 4 | padded[i + 1] for i in range(0, len(padded), 2))


def median_cut(counts, n):
    """Splits the colours (colour -> pixel count) into at most n boxes, always the box whose
    colours stray furthest from their mean (summed squared error), at the median of its widest
    channel. Returns the mean colour of each box."""
    def mean(items):
        total = sum(count for _, count in items)
        return tuple(sum(c[k] * count for c, count in items) / total for k in range(3))

    def box(items):
        centre = mean(items)
        error = sum(count * sum((c[k] - centre[k]) ** 2 for k in range(3)) for c, count in items)
        ranges = [max(c[k] for c, _ in items) - min(c[k] for c, _ in items) for k in range(3)]
        return error, ranges.index(max(ranges)), items

    boxes = [box(list(counts.items()))]
    while len(boxes) < n:
        worst = max(range(len(boxes)), key=lambda i: boxes[i][0])
        error, channel, items = boxes[worst]
        if error == 0:
            break
        items.sort(key=lambda item: item[0][channel])
        half, seen = sum(count for _, count in items) / 2, 0
        for cut, (_, count) in enumerate(items[:-1], 1):
            seen += count
            if seen >= half:
                break
        boxes[worst:worst + 1] = [box(items[:cut]), box(items[cut:])]
    return [tuple(round(v) for v in mean(items)) for _, _, items in boxes]


def quantise(pixels, bits, threshold):
    """Returns (palette of 2**bits (r, g, b), index per pixel). Index 0 is black and kept for
    the transparent pixels; each opaque pixel takes the nearest of the other entries."""
    counts = {}
    for r, g, b, a in pixels:
        if a >= threshold:
            counts[(r, g, b)] = counts.get((r, g, b), 0) + 1
    palette = [(0, 0, 0)] + (median_cut(counts, 2 ** bits - 1) if counts else [])
    nearest = {colour: min(range(1, len(palette)),
                           key=lambda i: sum((colour[k] - palette[i][k]) ** 2 for k in range(3)))
               for colour in counts}
    palette += [(0, 0, 0)] * (2 ** bits - len(palette))
    return palette, [nearest[(r, g, b)] if a >= threshold else 0 for r, g, b, a in pixels]


def paletted_png(width, height, palette, indices, bits):
    rows = b"".join(b"\0" + pack_row(indices[y * width:(y + 1) * width], bits) for y in range(height))
    return (PNG_SIGNATURE
            + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bits, 3, 0, 0, 0))
            + png_chunk(b"PLTE", b"".join(bytes(c) for c in palette))
            + png_chunk(b"tRNS", b"\0")
            + png_chunk(b"IDAT", zlib.compress(rows, 9))
            + png_chunk(b"IEND", b""))


def bitmap(width, height, pixels, bits, palette, indices, threshold):
    """A BITMAPINFOHEADER, the palette, the colour rows and the AND mask rows, bottom row first."""
    def padded(row):
        return row + b"\0" * (-len(row) % 4)

    colour, mask = b"", b""
    for y in reversed(range(height)):
        row = pixels[y * width:(y + 1) * width]
        if bits == 32:
            colour += b"".join(bytes((b, g, r, a)) for r, g, b, a in row)
        else:
            colour += padded(pack_row(indices[y * width:(y + 1) * width], bits))
        mask_bits = "".join("0" if a >= threshold else "1" for *_, a in row).ljust(-(-width // 8) * 8, "0")
        mask += padded(int(mask_bits, 2).to_bytes(len(mask_bits) // 8, "big"))
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, bits, 0, len(colour) + len(mask), 0, 0, 0, 0)
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    return header + table + colour + mask


def icon_image(path, bits):
    width, height, png, pixels = read_png(path)
    threshold = 1 if bits == 32 else 128
    palette, indices = quantise(pixels, bits, threshold) if bits < 32 else ([], [])
    if width == 256 and bits == 32:
        data = png
    elif width == 256:
        data = paletted_png(width, height, palette, indices, bits)
    else:
        data = bitmap(width, height, pixels, bits, palette, indices, threshold)
    return width, height, bits, data


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    images = []
    for arg in sys.argv[2:]:
        path, bits = arg.rsplit(":", 1)
        if bits not in ("4", "8", "32"):
            sys.exit(f"{arg}: bits must be 4, 8 or 32")
        images.append(icon_image(path, int(bits)))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    for width, height, bits, data in images:
        directory += struct.pack("<BBBBHHII", width % 256, height % 256, 16 if bits == 4 else 0, 0, 1,
                                 bits, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as out:
        out.write(directory + b"".join(data for *_, data in images))


if __name__ == "__main__":
    main()
