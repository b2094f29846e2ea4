#!/usr/bin/python3
"""Writes the HEALPix corners the map tests check against.

Run once with Debian's python3-healpy, python3-astropy-healpix and
python3-astropy; it writes ExpectedCorners.inc beside itself, which is
checked in:
    /usr/bin/python3 tests/healpix/make_expected.py

Corners come from healpy (boundaries, step 1: north, west, south, east),
checked here against astropy-healpix. In the plane they go into the gnomonic
plane about (0, 0) of the map's system, x to the west and y to the north, in
degrees, through astropy.wcs; a pixel is in the plane when every corner lies
within 80 degrees of (0, 0).
"""
import math
import os

import numpy as np
import healpy
from astropy import units as u
from astropy.wcs import WCS
from astropy_healpix import HEALPix

NSIDE = 32
LIMIT = 80.0


def plane_wcs():
    w = WCS(naxis=2)
    w.wcs.ctype = ["GLON-TAN", "GLAT-TAN"]
    w.wcs.crval = [0.0, 0.0]
    w.wcs.crpix = [1.0, 1.0]
    w.wcs.cdelt = [-1.0, 1.0]
    w.wcs.set()
    return w


def corners(pixel, nested):
    xyz = healpy.boundaries(NSIDE, pixel, step=1, nest=nested).T
    order = "nested" if nested else "ring"
    lon, lat = HEALPix(nside=NSIDE, order=order).boundaries_lonlat([pixel], step=1)
    other = np.column_stack([np.cos(lat[0]) * np.cos(lon[0]), np.cos(lat[0]) * np.sin(lon[0]),
                             np.sin(lat[0])])
    assert np.max(np.abs(other - xyz)) < 1e-12, (pixel, nested)
    return xyz


def in_plane(xyz):
    # The angle from (0, 0) is that from the x axis.
    return all(math.degrees(math.acos(max(-1.0, min(1.0, v[0])))) < LIMIT for v in xyz)


def main():
    frame = plane_wcs()
    rng = np.random.default_rng(32)
    npix = 12 * NSIDE * NSIDE
    # Both polar caps, the cap-belt edges, the equator, the last pixels, and some at random.
    chosen = sorted(set([0, 1, 2, 3, 4, 5, 6, 7, 8, 100, 1000, 2*NSIDE*(NSIDE-1) - 1,
                         2*NSIDE*(NSIDE-1), 2*NSIDE*(NSIDE+1), npix//2 - 1, npix//2, 8000,
                         npix - 4, npix - 3, npix - 2, npix - 1] +
                        [int(p) for p in rng.integers(0, npix, 24)]))
    lines = []
    for nested in (False, True):
        for pixel in chosen:
            xyz = corners(pixel, nested)
            lon = np.degrees(np.arctan2(xyz[:, 1], xyz[:, 0])) % 360.0
            lat = np.degrees(np.arcsin(np.clip(xyz[:, 2], -1.0, 1.0)))
            inside = in_plane(xyz)
            if inside:
                x, y = frame.all_world2pix(np.column_stack([lon, lat]), 0).T
            else:
                x = y = np.zeros(4)
            points = ", ".join("{%r, %r, %r}" % tuple(float(c) for c in v) for v in xyz)
            plane = ", ".join("{%r, %r}" % (float(a), float(b)) for a, b in zip(x, y))
            lines.append("    {%s, %d, {%s}, %s, {%s}}," %
                         ("true" if nested else "false", pixel, points,
                          "true" if inside else "false", plane))
    count = sum(in_plane(healpy.boundaries(NSIDE, p, step=1).T) for p in range(npix))
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "ExpectedCorners.inc"), "w") as out:
        out.write("// Written by tests/healpix/make_expected.py from healpy %s; do not edit.\n"
                  % healpy.__version__)
        out.write("const long long expectedNside = %d;\n" % NSIDE)
        out.write("// Pixels whose every corner lies within %g degrees of (0, 0).\n" % LIMIT)
        out.write("const long long expectedInPlane = %d;\n" % count)
        out.write("const ExpectedPixel expectedPixels[] = {\n")
        out.write("\n".join(lines) + "\n};\n")


if __name__ == "__main__":
    main()
