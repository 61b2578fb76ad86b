#!/usr/bin/env python3
"""Writes the game's few textures to assets/Textures as small PNGs.

They are drawn here rather than painted so that anyone can rebuild them and see what they are:
wood grain for boards, year rings for their cut faces, hazard stripes for dangerous pillars, a
checker for the goal, and a soft round spot for the hand pointer and the confetti.

    python3 scripts/make_textures.py

Only the standard library is used; the output is the same on every run.
"""

import math
import os
import random
import struct
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "Textures")


def write_png(name, w, h, pixel):
    rows = bytearray()
    for y in range(h):
        rows.append(0)  # no filter
        for x in range(w):
            r, g, b, a = pixel(x, y)
            rows.extend(bytes((clamp(r), clamp(g), clamp(b), clamp(a))))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(os.path.join(ROOT, name + ".png"), "wb") as f:
        f.write(png)


def clamp(v):
    return max(0, min(255, int(round(v))))


def wood_grain():
    rng = random.Random(7)
    phases = [rng.uniform(0, math.tau) for _ in range(4)]

    def px(x, y):
        # Streaks along v with a slow wobble; the material colour tints it.
        u = x / 64.0
        wobble = 0.05 * math.sin(y / 64.0 * math.tau + phases[0]) + 0.02 * math.sin(y / 64.0 * 3 * math.tau + phases[1])
        s = 0.5 + 0.5 * math.sin((u + wobble) * 9 * math.tau + phases[2])
        v = 200 + 55 * (1 - s ** 3)
        return v, v, v, 255

    write_png("WoodGrain", 64, 64, px)


def wood_rings():
    def px(x, y):
        d = math.hypot(x - 31.5, y - 31.5) / 32.0
        s = 0.5 + 0.5 * math.cos(d * 7 * math.tau)
        v = 215 + 40 * s
        return v, v, v, 255

    write_png("WoodRings", 64, 64, px)


def hazard_stripes():
    def px(x, y):
        # Diagonal yellow and near-black bands, the universal "keep off".
        band = ((x + y) // 16) % 2
        return (250, 200, 20, 255) if band == 0 else (30, 24, 20, 255)

    write_png("HazardStripes", 64, 64, px)


def checker():
    def px(x, y):
        c = ((x // 16) + (y // 16)) % 2
        return (250, 250, 250, 255) if c == 0 else (25, 25, 25, 255)

    write_png("Checker", 64, 64, px)


def circle():
    def px(x, y):
        d = math.hypot(x - 31.5, y - 31.5) / 30.0
        a = 255 * max(0.0, min(1.0, (1.0 - d) * 8.0))
        return 255, 255, 255, a

    write_png("Circle", 64, 64, px)


def ring():
    def px(x, y):
        d = math.hypot(x - 31.5, y - 31.5) / 30.0
        a = 255 * max(0.0, min(1.0, (1.0 - d) * 8.0)) * max(0.0, min(1.0, (d - 0.62) * 8.0))
        return 255, 255, 255, a

    write_png("Ring", 64, 64, px)


if __name__ == "__main__":
    os.makedirs(ROOT, exist_ok=True)
    wood_grain()
    wood_rings()
    hazard_stripes()
    checker()
    circle()
    ring()
