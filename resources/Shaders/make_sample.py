#!/usr/bin/env python3
"""Paints Raw.png, the sample picture that the filter icons are rendered from.

A procedural lakeside evening in portrait (240 x 320): a sky running from deep blue to a warm horizon, a low
sun, clouds, hazy mountains, green hills, a lake that mirrors them with ripples, a red boat, a tree and a
flowered meadow, with a touch of grain. Only the standard library is used; the output is deterministic.
Run it from anywhere; it writes next to itself.
"""

import math
import os
import random
import struct
import zlib

WIDTH, HEIGHT = 240, 320
rng = random.Random(2718)


class Noise:
    """Smooth value noise on a random lattice, summed over octaves."""

    def __init__(self, seed, size=64):
        r = random.Random(seed)
        self.size = size
        self.grid = [[r.random() for _ in range(size)] for _ in range(size)]

    def value(self, x, y):
        s = self.size
        x0, y0 = math.floor(x), math.floor(y)
        fx, fy = x - x0, y - y0
        fx, fy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
        g = self.grid
        a = g[y0 % s][x0 % s]
        b = g[y0 % s][(x0 + 1) % s]
        c = g[(y0 + 1) % s][x0 % s]
        d = g[(y0 + 1) % s][(x0 + 1) % s]
        return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy

    def fbm(self, x, y, octaves=4):
        total, amplitude, norm = 0.0, 1.0, 0.0
        for _ in range(octaves):
            total += amplitude * self.value(x, y)
            norm += amplitude
            x, y, amplitude = x * 2.03, y * 2.03, amplitude * 0.5
        return total / norm


clouds, ridges, hills, ripples, grass, leaves = (Noise(seed) for seed in range(1, 7))


def mix(a, b, t):
    t = min(max(t, 0.0), 1.0)
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def smooth(e0, e1, x):
    t = min(max((x - e0) / (e1 - e0), 0.0), 1.0)
    return t * t * (3 - 2 * t)


HORIZON = 0.47
LAKE_TOP, LAKE_BOTTOM = 0.58, 0.80
SUN = (0.68, 0.36)


def mountain_line(u):
    return 0.37 + 0.09 * ridges.fbm(u * 5.0, 1.5, 5)


def hill_line(u):
    return 0.50 + 0.05 * hills.fbm(u * 3.0, 7.5, 4) - 0.04 * math.sin(u * 2.2)


def sky(u, v):
    colour = mix((28, 62, 138), (118, 150, 205), smooth(0.0, 0.30, v))
    colour = mix(colour, (250, 188, 140), smooth(0.22, HORIZON, v))
    du, dv = (u - SUN[0]) * WIDTH / HEIGHT, v - SUN[1]
    distance = math.hypot(du, dv)
    colour = mix(colour, (255, 226, 170), 0.75 * math.exp(-distance * 9.0))
    if distance < 0.028:
        colour = mix(colour, (255, 246, 222), smooth(0.028, 0.022, distance))
    density = smooth(0.52, 0.78, clouds.fbm(u * 4.0, v * 11.0, 5)) * smooth(0.42, 0.08, v)
    cloud_colour = mix((244, 226, 236), (255, 196, 168), smooth(0.05, 0.35, v))
    return mix(colour, cloud_colour, density * 0.85)


def land(u, v):
    """The scene above the lake's surface, or None where the sky shows."""
    if v > hill_line(u):
        shade = hills.fbm(u * 18.0, v * 18.0, 4)
        colour = mix((58, 96, 48), (96, 134, 62), shade)
        return mix(colour, (40, 66, 40), smooth(hill_line(u), hill_line(u) + 0.08, v))
    if v > mountain_line(u):
        depth = smooth(mountain_line(u), HORIZON + 0.05, v)
        rock = mix((120, 118, 158), (86, 92, 126), ridges.fbm(u * 14.0, v * 20.0, 3))
        return mix(rock, (170, 150, 170), 0.45 * (1.0 - depth))
    return None


def scene(u, v):
    return land(u, v) or sky(u, v)


def lake(u, v):
    mirrored = 2 * LAKE_TOP - v
    wobble = (ripples.fbm(u * 6.0, v * 60.0, 3) - 0.5) * 0.03
    reflected = scene(u + wobble, max(mirrored, 0.0))
    water = mix(reflected, (30, 64, 92), 0.35 + 0.4 * smooth(LAKE_TOP, LAKE_BOTTOM, v))
    # The sun's glitter: thin horizontal streaks in a path that widens towards the shore.
    path = 0.03 + 0.2 * (v - LAKE_TOP)
    glitter = smooth(0.58, 0.8, ripples.fbm(u * 30.0, v * 260.0, 2)) * smooth(path, path * 0.3, abs(u - SUN[0]))
    return mix(water, (255, 230, 186), glitter * 0.8)


def boat(u, v):
    x, y = (u - 0.33) * WIDTH, (v - 0.66) * HEIGHT
    if -14 < x < 14 and 0 < y < 5 and abs(x) < 14 - y:
        return (176, 36, 32)
    if -1 < x < 1 and -16 < y <= 0:
        return (60, 44, 36)
    if 1 <= x < 11 and -15 < y < -2 and x < 11 * (y + 15) / 13:
        return (240, 236, 226)
    return None


def tree(u, v):
    x, y = u * WIDTH, v * HEIGHT
    if 24 < x < 31 and 170 < y < 262:
        return mix((72, 48, 32), (104, 72, 46), grass.fbm(x * 0.3, y * 0.05, 2))
    crown = math.hypot((x - 28) / 42.0, (y - 150) / 52.0) + (leaves.fbm(x * 0.12, y * 0.12, 4) - 0.5) * 0.5
    if crown < 1.0:
        return mix((34, 74, 30), (92, 138, 54), leaves.fbm(x * 0.2, y * 0.2, 3) * (1.1 - crown * 0.4))
    return None


def meadow(u, v):
    blades = grass.fbm(u * 60.0, v * 12.0, 4)
    colour = mix((66, 108, 40), (148, 168, 72), blades)
    colour = mix(colour, (48, 80, 32), smooth(LAKE_BOTTOM + 0.1, 1.0, v) * 0.6)
    cell = (int(u * 36), int(v * 60))
    r = random.Random(cell[0] * 7919 + cell[1])
    if v > LAKE_BOTTOM + 0.03 and r.random() < 0.35:
        cx, cy = (cell[0] + r.random()) / 36, (cell[1] + r.random()) / 60
        if math.hypot((u - cx) * WIDTH, (v - cy) * HEIGHT) < 1.6 + r.random():
            return r.choice([(232, 60, 70), (250, 210, 60), (246, 246, 236), (190, 90, 200)])
    return colour


def pixel(x, y):
    u, v = (x + 0.5) / WIDTH, (y + 0.5) / HEIGHT
    colour = tree(u, v) or boat(u, v)
    if colour is None:
        if v < LAKE_TOP:
            colour = scene(u, v)
        elif v < LAKE_BOTTOM:
            colour = lake(u, v)
        else:
            colour = meadow(u, v)
    grain = rng.gauss(0.0, 3.0)
    return bytes(min(255, max(0, int(round(c + grain)))) for c in colour)


def png(width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    rows = [b"".join(pixel(x, y) for x in range(WIDTH)) for y in range(HEIGHT)]
    folder = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(folder, "Raw.png"), "wb") as out:
        out.write(png(WIDTH, HEIGHT, rows))


if __name__ == "__main__":
    main()
