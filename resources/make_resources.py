#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the program's pictures and sounds: the status-bar LEDs
(pics/led-*.gif) and the end-of-run chime (sounds/ringin.wav).

Run from any folder: python3 resources/make_resources.py
The output is committed; run it again only to change the designs.
"""
import math
import os
import struct
import wave

HERE = os.path.dirname(os.path.abspath(__file__))


def gif_bytes(width, height, pixels, palette, transparent=None):
    """A GIF89a of palette indices (row by row). The LZW stream sends one
    code per pixel and a clear code often enough that the code width never
    grows: larger than optimal, valid for every decoder."""
    min_code = 7
    while len(palette) < (1 << min_code):
        palette.append((0, 0, 0))
    assert len(palette) == 1 << min_code
    clear, eoi = 1 << min_code, (1 << min_code) + 1
    width_bits = min_code + 1
    codes = []
    for i, p in enumerate(pixels):
        if i % 100 == 0:
            codes.append(clear)
        codes.append(p)
    codes.append(eoi)
    data, acc, nbits = bytearray(), 0, 0
    for c in codes:
        acc |= c << nbits
        nbits += width_bits
        while nbits >= 8:
            data.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8
    if nbits:
        data.append(acc & 0xFF)
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", width, height, 0x80 | ((min_code - 1) << 4) | (min_code - 1), 0, 0)
    for r, g, b in palette:
        out += bytes((r, g, b))
    if transparent is not None:
        out += bytes((0x21, 0xF9, 4, 0x01, 0, 0, transparent, 0))
    out += bytes((0x2C,)) + struct.pack("<HHHHB", 0, 0, width, height, 0)
    out.append(min_code)
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out += b"\x00\x3B"
    return bytes(out)


def led(colour, lit):
    """A round LED, 16 x 16, with a highlight when lit."""
    size, r = 16, 6.6
    cx = cy = 7.5
    hx, hy = 5.6, 5.4
    palette = [(255, 255, 255)]  # index 0: transparent
    index = {}
    pixels = []
    for y in range(size):
        for x in range(size):
            d = math.hypot(x - cx, y - cy)
            if d > r + 0.5:
                pixels.append(0)
                continue
            if d > r - 0.6:
                rgb = (64, 64, 64)  # rim
            else:
                t = min(1.0, math.hypot(x - hx, y - hy) / (r * 1.5))
                shade = 1.0 - 0.45 * t * t
                base = [c * shade for c in colour]
                glow = (1.0 - t) ** 3 if lit else 0.25 * (1.0 - t) ** 3
                rgb = tuple(int(round(min(255, b + (255 - b) * glow))) for b in base)
            rgb = tuple((c // 8) * 8 for c in rgb)
            if rgb not in index:
                index[rgb] = len(palette)
                palette.append(rgb)
            pixels.append(index[rgb])
    assert len(palette) <= 128
    return gif_bytes(size, size, pixels, palette, transparent=0)


def chime(path):
    """Two decaying bell tones, about 1.2 s."""
    rate = 22050
    samples = []
    total = int(rate * 1.25)
    for i in range(total):
        t = i / rate
        v = 0.0
        for freq, start in ((1319.0, 0.0), (988.0, 0.35)):
            if t >= start:
                u = t - start
                env = math.exp(-u * 4.0) * min(1.0, u / 0.004)
                v += env * (math.sin(2 * math.pi * freq * u) + 0.35 * math.sin(2 * math.pi * 2.76 * freq * u)
                            + 0.15 * math.sin(2 * math.pi * 5.4 * freq * u))
        fade = min(1.0, (total - i) / (0.02 * rate))
        samples.append(int(max(-32767, min(32767, v * fade * 0.35 * 32767))))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))


def main():
    pics = os.path.join(HERE, "pics")
    sounds = os.path.join(HERE, "sounds")
    os.makedirs(pics, exist_ok=True)
    os.makedirs(sounds, exist_ok=True)
    designs = {
        "led-off.gif": ((110, 110, 110), False),
        "led-g-on.gif": ((0, 200, 0), True),
        "led-r-on.gif": ((225, 0, 0), True),
        "led-o-on.gif": ((255, 140, 0), True),
    }
    for name, (colour, lit) in designs.items():
        with open(os.path.join(pics, name), "wb") as f:
            f.write(led(colour, lit))
    chime(os.path.join(sounds, "ringin.wav"))


if __name__ == "__main__":
    main()
