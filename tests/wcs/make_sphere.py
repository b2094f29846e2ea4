#!/usr/bin/python3
"""Writes the expected sphere positions the sky-sphere tests check against.

Run once with Debian's python3-astropy; it writes ExpectedSphere.inc beside
itself, which is checked in:
    /usr/bin/python3 tests/wcs/make_sphere.py

Sky positions come from astropy.wcs (all_pix2world) at every node of each
mesh (node k of an axis at FITS pixel k + 0.5), then go on the sphere of
radius 1 in the map's own system through astropy.coordinates: X toward
(0, 0), Y toward (90, 0), Z toward the pole. A node astropy gives no sky
position (outside the projection) is written as NaN. A cube's spectral
value (km/s) scales the radius by 1 + s * v. Catalog rows go on the sphere
the same way.
"""
import math
import os
import sys

import numpy as np
from astropy import units as u
from astropy.coordinates import UnitSphericalRepresentation
from astropy.io import fits
from astropy.wcs import WCS

# name, axis lengths, cards, spectral scale (radius 1 + s * v, v in km/s).
CASES = [
    ("car_all_sky", [36, 18], [("CTYPE1", "RA---CAR"), ("CTYPE2", "DEC--CAR"),
                               ("CRVAL1", 0.0), ("CRVAL2", 0.0), ("CRPIX1", 18.5),
                               ("CRPIX2", 9.5), ("CDELT1", -10.0), ("CDELT2", 10.0)], 0.0),
    # The ellipse spans 2 sqrt(2) x sqrt(2) radians: the corners lie outside.
    ("mollweide_galactic", [36, 18], [("CTYPE1", "GLON-MOL"), ("CTYPE2", "GLAT-MOL"),
                                      ("CRVAL1", 0.0), ("CRVAL2", 0.0), ("CRPIX1", 18.5),
                                      ("CRPIX2", 9.5), ("CDELT1", -9.0), ("CDELT2", 9.0)], 0.0),
    ("car_cube_vrad", [12, 6, 4], [("CTYPE1", "RA---CAR"), ("CTYPE2", "DEC--CAR"),
                                   ("CRVAL1", 180.0), ("CRVAL2", 0.0), ("CRPIX1", 6.5),
                                   ("CRPIX2", 3.5), ("CDELT1", -30.0), ("CDELT2", 30.0),
                                   ("CTYPE3", "VRAD"), ("CUNIT3", "m/s"), ("CRVAL3", -20000.0),
                                   ("CRPIX3", 1.0), ("CDELT3", 10000.0)], 0.01),
]

# Catalog rows (lon, lat) in degrees all over the sky; a latitude past the
# pole has no place.
CATALOG = [(0.0, 0.0), (90.0, 0.0), (180.0, -89.9), (45.0, 90.0), (300.0, -45.0),
           (359.5, 60.0), (120.0, -90.0), (10.0, 95.0), (237.25, 12.5)]


def header_of(lengths, cards):
    h = fits.Header()
    h["NAXIS"] = len(lengths)
    for i, n in enumerate(lengths):
        h["NAXIS%d" % (i + 1)] = n
    for key, value in cards:
        h[key] = value
    return h


def on_sphere(lon, lat, radius):
    xyz = UnitSphericalRepresentation(lon * u.deg, lat * u.deg).to_cartesian()
    return (radius * xyz.x.value, radius * xyz.y.value, radius * xyz.z.value)


def case_rows(lengths, cards, scale):
    w = WCS(header_of(lengths, cards))
    n = [l + 1 for l in lengths]
    if len(n) == 2:
        n.append(1)
    rows = []
    for k in range(n[2]):
        for j in range(n[1]):
            for i in range(n[0]):
                pixel = [i + 0.5, j + 0.5] + ([k + 0.5] if len(lengths) == 3 else [])
                world = w.all_pix2world([pixel], 1)[0]
                lon, lat = world[0], world[1]
                if not (np.isfinite(lon) and np.isfinite(lat)):
                    rows.append((i, j, k, math.nan, math.nan, math.nan))
                    continue
                radius = 1.0 + scale * world[2] / 1000.0 if len(lengths) == 3 else 1.0
                rows.append((i, j, k) + on_sphere(lon, lat, radius))
    return rows


def number(value):
    return "nan" if math.isnan(value) else "%.17g" % value


def emit_cases():
    print("const SphereCase sphereCases[] = {")
    for name, lengths, cards, scale in CASES:
        print('    {"%s", {%s}, %.17g,' % (name, ", ".join(map(str, lengths)), scale))
        print("     {")
        for key, value in cards:
            if isinstance(value, str):
                print('         {"%s", "%s", 0.0},' % (key, value))
            else:
                print('         {"%s", "", %.17g},' % (key, value))
        print("     },")
        print("     {")
        for row in case_rows(lengths, cards, scale):
            print("         {%d, %d, %d, %s}," % (row[:3] + (", ".join(map(number, row[3:])),)))
        print("     }},")
    print("};")


def emit_catalog():
    print("const SphereRow sphereCatalog[] = {")
    for lon, lat in CATALOG:
        if abs(lat) <= 90.0:
            x, y, z = on_sphere(lon, lat, 1.0)
        else:
            x = y = z = math.nan
        print("    {%.17g, %.17g, %s}," % (lon, lat, ", ".join(map(number, (x, y, z)))))
    print("};")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "ExpectedSphere.inc"), "w") as out:
        sys.stdout = out
        print("// Made by tests/wcs/make_sphere.py with astropy; do not edit.")
        print("// Maps: name, axis lengths, spectral scale, cards, and every node i, j, k")
        print("// with X, Y, Z on the sphere (nan: no sky position). Catalog rows: lon,")
        print("// lat and X, Y, Z (nan: no place).")
        emit_cases()
        emit_catalog()
    sys.stdout = sys.__stdout__


if __name__ == "__main__":
    main()
