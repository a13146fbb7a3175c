#!/usr/bin/env python3
"""Writes the tone-curve filters of the catalogue as curve files (".acv").

A file is 16-bit big-endian numbers: a version, the number of curves, then each curve as its point count and
its points, output before input, on a 0..255 scale. The curves are the composite one, then red, green and blue.
Run it from anywhere; it writes next to itself.
"""

import os
import struct

IDENTITY = [(0, 0), (255, 255)]

# name: (composite, red, green, blue), each a list of (input, output) points.
LOOKS = {
    # Soft and romantic: lifted blacks, gentle highlights, a pink-lavender cast.
    "Paris": ([(0, 28), (64, 78), (128, 140), (192, 205), (255, 245)],
              [(0, 10), (128, 136), (255, 255)],
              [(0, 0), (128, 124), (255, 246)],
              [(0, 18), (128, 132), (255, 240)]),
    # Gritty and warm: firm contrast, teal shadows, orange highlights.
    "Baltimore": ([(0, 0), (56, 42), (128, 128), (200, 214), (255, 255)],
                  [(0, 0), (64, 58), (128, 136), (192, 206), (255, 255)],
                  [(0, 8), (128, 128), (255, 244)],
                  [(0, 30), (64, 72), (128, 120), (192, 170), (255, 215)]),
    # Cool steel: deep contrast with a blue bias.
    "Chicago": ([(0, 0), (50, 32), (128, 128), (205, 225), (255, 255)],
                [(0, 0), (128, 118), (255, 240)],
                [(0, 0), (128, 126), (255, 250)],
                [(0, 16), (128, 142), (255, 255)]),
    # Cold and faded winter light.
    "Moscow": ([(0, 22), (80, 86), (160, 170), (255, 238)],
               [(0, 0), (128, 120), (255, 248)],
               [(0, 4), (128, 128), (255, 252)],
               [(0, 20), (128, 140), (255, 255)]),
    # Overcast: muted, low contrast, a faint green-grey.
    "London": ([(0, 18), (128, 122), (255, 232)],
               [(0, 0), (128, 124), (255, 246)],
               [(0, 6), (128, 132), (255, 250)],
               [(0, 10), (128, 126), (255, 236)]),
    # Golden hour: warm and soft.
    "Venice": ([(0, 12), (64, 70), (128, 138), (192, 204), (255, 250)],
               [(0, 8), (128, 142), (255, 255)],
               [(0, 4), (128, 130), (255, 245)],
               [(0, 0), (128, 108), (255, 215)]),
    # Vintage matte print with a yellow-green tint.
    "Brooklyn": ([(0, 40), (64, 82), (128, 134), (192, 190), (255, 228)],
                 [(0, 0), (128, 126), (255, 250)],
                 [(0, 8), (128, 134), (255, 255)],
                 [(0, 24), (128, 118), (255, 205)]),
    # Crisp and punchy, neutral colour.
    "New York": ([(0, 0), (48, 28), (128, 128), (208, 228), (255, 255)],
                 IDENTITY, IDENTITY, IDENTITY),
    # Vivid tropical colour: steep red and green, held-back blue.
    "Bangkok": ([(0, 0), (128, 132), (255, 255)],
                [(0, 0), (64, 52), (128, 140), (192, 215), (255, 255)],
                [(0, 0), (64, 56), (128, 130), (192, 202), (255, 255)],
                [(0, 0), (64, 66), (128, 120), (192, 180), (255, 240)]),
    # Peachy late afternoon.
    "Atlanta": ([(0, 10), (128, 134), (255, 248)],
                [(0, 6), (128, 140), (255, 255)],
                [(0, 0), (128, 126), (255, 244)],
                [(0, 0), (128, 114), (255, 226)]),
    # Bright summer: high key, cyan shadows, warm highlights.
    "Rio": ([(0, 16), (64, 88), (128, 154), (192, 214), (255, 255)],
            [(0, 0), (64, 56), (192, 200), (255, 255)],
            [(0, 8), (128, 134), (255, 252)],
            [(0, 30), (128, 132), (255, 230)]),
    # Desert sand: warm yellow-brown with little blue.
    "Cairo": ([(0, 14), (128, 130), (255, 242)],
              [(0, 16), (128, 150), (255, 255)],
              [(0, 6), (128, 128), (255, 236)],
              [(0, 0), (128, 104), (255, 204)]),
}


def curve_file(curves):
    data = struct.pack(">hh", 4, len(curves))
    for points in curves:
        data += struct.pack(">h", len(points))
        for x, y in points:
            data += struct.pack(">hh", y, x)
    return data


def main():
    folder = os.path.dirname(os.path.abspath(__file__))
    for name, curves in LOOKS.items():
        with open(os.path.join(folder, name + ".acv"), "wb") as out:
            out.write(curve_file(curves))


if __name__ == "__main__":
    main()
