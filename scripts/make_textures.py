#!/usr/bin/env python3
"""Writes the game's few textures to assets/Textures as small PNGs.

They are drawn here rather than painted so that anyone can rebuild them and see what they are:
wood grain for boards, year rings for their cut faces, hazard stripes for dangerous pillars, a
checker for the goal, a soft round spot for the touch marker, a pointing hand for the "hold and
drag" hint, crisp paper bits for the confetti, and a toothed saw blade for the blade hazards.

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


def capsule(px, py, ax, ay, bx, by, r):
    """Signed distance from a point to a capsule from a to b of radius r."""
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)))
    return math.hypot(px - ax - t * vx, py - ay - t * vy) - r


def hand():
    # A hand pointing up with its index finger: white, with a dark rim so it shows on sky, grass
    # and wood alike.
    parts = [(64, 16, 64, 66, 11), (82, 62, 82, 78, 10), (98, 68, 98, 82, 9), (112, 74, 112, 86, 8),
             (44, 86, 28, 66, 9), (60, 82, 96, 96, 20), (56, 100, 92, 104, 18)]

    def px(x, y):
        d = min(capsule(x + 0.5, y + 0.5, *p) for p in parts)
        fill = max(0.0, min(1.0, 0.5 - d))
        rim = max(0.0, min(1.0, 6.5 - d))
        c = 255 * fill + 30 * (1 - fill)
        return c, c, c + 8 * (1 - fill), 255 * rim

    write_png("Hand", 128, 128, px)


def confetti():
    # A crisp paper bit: a full square with hard edges, so each piece reads as one.
    write_png("Confetti", 16, 16, lambda x, y: (255, 255, 255, 255 if 1 <= x <= 14 and 3 <= y <= 12 else 0))


def saw_blade():
    # A circular saw seen face on: steel with sixteen hooked teeth, a darker ring and a red hub.
    teeth = 16

    def px(x, y):
        dx, dy = x - 63.5, y - 63.5
        d = math.hypot(dx, dy)
        a = (math.atan2(dy, dx) / math.tau) % 1.0
        edge = 62 - 9 * ((a * teeth) % 1.0)
        alpha = 255 * max(0.0, min(1.0, edge - d))
        if d < 13:
            return 200, 30, 25, alpha
        if d < 17:
            return 40, 40, 45, alpha
        shade = 0.55 + 0.35 * math.cos(2 * (math.atan2(dy, dx) - 0.8)) ** 2
        if 38 < d < 43:
            shade *= 0.6
        return 210 * shade, 215 * shade, 225 * shade, alpha

    write_png("SawBlade", 128, 128, px)


if __name__ == "__main__":
    os.makedirs(ROOT, exist_ok=True)
    wood_grain()
    wood_rings()
    hazard_stripes()
    checker()
    circle()
    ring()
    hand()
    confetti()
    saw_blade()
