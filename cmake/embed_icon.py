#!/usr/bin/env python3
"""Decodes an 8-bit RGBA (or RGB) non-interlaced PNG and writes a C++ header
holding its pixels as RGBA bytes. Used at build time for the default window
icon, so the program carries no PNG decoder of its own.

usage: embed_icon.py INPUT.png OUTPUT.h"""
import struct
import sys
import zlib


def decode(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("not a PNG file")
    pos, idat, width = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise SystemExit("only 8-bit RGB/RGBA non-interlaced PNGs are supported")
        elif kind == b"IDAT":
            idat += body
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    out, prev = bytearray(), bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        if channels == 4:
            out += line
        else:
            for x in range(width):
                out += line[x * 3:x * 3 + 3] + b"\xff"
    return width, height, bytes(out)


def main():
    src, dst = sys.argv[1], sys.argv[2]
    with open(src, "rb") as f:
        width, height, rgba = decode(f.read())
    lines = ["// Generated from the default window icon at build time. Do not edit.",
             "#pragma once", "#include <cstdint>", "namespace tallowmere::config::generated {",
             f"inline constexpr unsigned kDefaultIconWidth = {width};",
             f"inline constexpr unsigned kDefaultIconHeight = {height};",
             f"inline constexpr std::uint8_t kDefaultIconRgba[{len(rgba)}] = {{"]
    for i in range(0, len(rgba), 16):
        lines.append("  " + ",".join(str(b) for b in rgba[i:i + 16]) + ",")
    lines += ["};", "}  // namespace tallowmere::config::generated", ""]
    with open(dst, "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
