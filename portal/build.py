#!/usr/bin/env python3
"""Builds the demo portal's tree for a portal address: its pages, the remote
configuration (GBK text, as the program reads it), the ad pictures and the
sample files. scripts/portal serves it from a clone; the tumoli-demo package
ships one built for 127.0.0.1:8860.

    portal/build.py HOST:PORT ROOT
"""
import base64
import glob
import os
import re
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))


def pages(portal, root):
    # @PORTAL@ becomes the portal's address; @BASE64{text}@ the Base64 form
    # of the text (after that), as command links without a "." must be written.
    for page in glob.glob(os.path.join(here, "*.html")) + glob.glob(os.path.join(here, "tumo", "*.html")):
        text = open(page, encoding="utf-8").read().replace("@PORTAL@", portal)
        encode = lambda m: base64.b64encode(m.group(1).encode("utf-8")).decode("ascii")
        text = re.sub(r"@BASE64\{(.*?)\}@", encode, text, flags=re.S)
        out = os.path.join(root, os.path.relpath(page, here))
        open(out, "w", encoding="utf-8").write(text)
    config = open(os.path.join(here, "config", "mvconfig.txt"), encoding="utf-8").read()
    open(os.path.join(root, "config", "mvconfig.txt"), "wb").write(
        config.replace("@PORTAL@", portal).encode("gbk"))


def bmp(path, r, g, b, w=32, h=32):
    # A gradient of the colour, 24-bit BMP (rows padded to 4 bytes).
    pad = b"\0" * ((4 - w * 3 % 4) % 4)
    rows = b""
    for y in range(h):
        row = b"".join(bytes([min(255, b + x * 96 // w), min(255, g + y * 96 // h), min(255, r + x * 64 // w)]) for x in range(w))
        rows += row + pad
    header = b"BM" + struct.pack("<IHHI", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    open(path, "wb").write(header + info + rows)


def gif(path, w, h, frames):
    # An animated GIF: each frame is a function (x, y) -> palette index of
    # 128 colours. Codes stay 8 bits wide: a clear code every 126 pixels.
    palette = b"".join(bytes([(i * 37) % 256, (i * 91 + 60) % 256, (i * 53 + 120) % 256]) for i in range(128))
    out = b"GIF89a" + struct.pack("<HHBBB", w, h, 0xF6, 0, 0) + palette
    out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for pixel in frames:
        out += b"\x21\xf9\x04\x04" + struct.pack("<H", 40) + b"\x00\x00"  # 0.4 s a frame
        out += b"\x2c" + struct.pack("<HHHHB", 0, 0, w, h, 0)
        codes = []
        pixels = [pixel(x, y) for y in range(h) for x in range(w)]
        for i in range(0, len(pixels), 126):
            codes.append(128)
            codes.extend(pixels[i:i + 126])
        codes.append(129)
        data = bytes(codes)
        out += b"\x07" + b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255)) + b"\x00"
    open(path, "wb").write(out + b"\x3b")


def samples(d, ads):
    # Made here, so nothing is copied from anywhere.
    stripes = lambda shift: (lambda x, y: ((x + shift) // 26 + y // 10) % 128)
    gif(os.path.join(ads, "banner-ring.gif"), 468, 50, [stripes(0), stripes(9), stripes(18)])
    bmp(os.path.join(ads, "banner-games.bmp"), 200, 90, 40, 468, 50)
    bmp(os.path.join(ads, "newtask.bmp"), 40, 140, 200, 400, 50)
    bmp(os.path.join(ads, "notice.bmp"), 90, 90, 90, 64, 64)
    for name, size in [("ring-spring.mp3", 48000), ("ring-rain.amr", 12000), ("ring-morning.mid", 3000),
                       ("Ring-Sunset.MP3", 36000),
                       ("game-snake.jar", 64000), ("game-tetris.jar", 80000)]:
        open(os.path.join(d, name), "wb").write(os.urandom(size))
    bmp(os.path.join(d, "icon-ring.bmp"), 47, 120, 196)
    bmp(os.path.join(d, "pic-lake.bmp"), 60, 160, 90)
    bmp(os.path.join(d, "pic-city.bmp"), 200, 120, 40)
    open(os.path.join(d, "book-poems.txt"), "w", encoding="gbk").write("床前明月光，疑是地上霜。\r\n举头望明月，低头思故乡。\r\n")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: portal/build.py HOST:PORT ROOT")
    portal, root = sys.argv[1], sys.argv[2]
    for sub in ("files", "tumo", "config", "ads"):
        os.makedirs(os.path.join(root, sub), exist_ok=True)
    pages(portal, root)
    samples(os.path.join(root, "files"), os.path.join(root, "ads"))


main()
