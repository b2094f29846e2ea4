#!/usr/bin/python3
"""Writes the expected positions the world-coordinate tests check against.

Run once with Debian's python3-astropy; the output is checked in beside it:
    /usr/bin/python3 tests/wcs/make_expected.py > tests/wcs/ExpectedPositions.inc
"""
import numpy as np
from astropy.wcs import WCS


def frame_wcs(lon, lat):
    # The frame plane: TAN about the reference, x to the west, y to the north,
    # in degrees, origin at the reference.
    w = WCS(naxis=2)
    w.wcs.ctype = ["RA---TAN", "DEC--TAN"]
    w.wcs.crval = [lon, lat]
    w.wcs.crpix = [1.0, 1.0]
    w.wcs.cdelt = [-1.0, 1.0]
    w.wcs.set()
    return w


def frame_points():
    refs = [(0.0, 0.0), (150.0, 2.2), (266.4, -29.0), (10.0, 89.5), (359.9, -60.0)]
    offsets = [(0.0, 0.0), (1.0, 0.0), (0.0, 1.0), (-3.5, 2.0), (20.0, -30.0), (179.0, 12.0)]
    rows = []
    for lon0, lat0 in refs:
        w = frame_wcs(lon0, lat0)
        for dlon, dlat in offsets:
            lon = (lon0 + dlon) % 360.0
            lat = max(-89.0, min(89.0, lat0 + dlat))
            x, y = w.all_world2pix([[lon, lat]], 0)[0]
            # astropy gives its own positions for the far hemisphere; keep
            # only what the plane holds.
            c = np.degrees(np.arccos(np.clip(
                np.sin(np.radians(lat0)) * np.sin(np.radians(lat)) +
                np.cos(np.radians(lat0)) * np.cos(np.radians(lat)) *
                np.cos(np.radians(lon - lon0)), -1, 1)))
            if c < 80.0:
                rows.append((lon0, lat0, lon, lat, x, y))
    return rows


def main():
    print("// Made by tests/wcs/make_expected.py with astropy.wcs; do not edit.")
    print("// Sky frame: reference lon, lat; point lon, lat; plane x, y (degrees).")
    print("const FramePoint framePoints[] = {")
    for row in frame_points():
        print("    {" + ", ".join("%.17g" % v for v in row) + "},")
    print("};")


main()
