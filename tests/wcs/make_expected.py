#!/usr/bin/python3
"""Writes the expected positions the world-coordinate tests check against.

Run once with Debian's python3-astropy; it writes ExpectedFrame.inc and
ExpectedPositions.inc beside itself, which are checked in:
    /usr/bin/python3 tests/wcs/make_expected.py

Sky positions come from astropy.wcs (all_pix2world, distortions included),
then go into the frame plane, the gnomonic plane about the frame's reference
with x to the west and y to the north, in degrees. Where a closed form exists
(CAR, linear and spectral axes, the reference pixel) it is used instead, and
astropy is checked against it here.
"""
import math
import os
import sys

import numpy as np
from astropy.io import fits
from astropy.wcs import WCS

C_KMS = 299792.458


def frame_wcs(lon, lat):
    w = WCS(naxis=2)
    w.wcs.ctype = ["RA---TAN", "DEC--TAN"]
    w.wcs.crval = [lon, lat]
    w.wcs.crpix = [1.0, 1.0]
    w.wcs.cdelt = [-1.0, 1.0]
    w.wcs.set()
    return w


def to_plane(frame, lon, lat):
    x, y = frame.all_world2pix(np.column_stack([lon, lat]), 0).T
    return x, y


def frame_points():
    refs = [(0.0, 0.0), (150.0, 2.2), (266.4, -29.0), (10.0, 89.5), (359.9, -60.0)]
    offsets = [(0.0, 0.0), (1.0, 0.0), (0.0, 1.0), (-3.5, 2.0), (20.0, -30.0), (179.0, 12.0)]
    rows = []
    for lon0, lat0 in refs:
        w = frame_wcs(lon0, lat0)
        for dlon, dlat in offsets:
            lon = (lon0 + dlon) % 360.0
            lat = max(-89.0, min(89.0, lat0 + dlat))
            c = math.degrees(math.acos(max(-1.0, min(1.0,
                math.sin(math.radians(lat0)) * math.sin(math.radians(lat)) +
                math.cos(math.radians(lat0)) * math.cos(math.radians(lat)) *
                math.cos(math.radians(lon - lon0))))))
            # astropy places far-side points too; the plane holds only what is near.
            if c < 80.0:
                x, y = to_plane(w, [lon], [lat])
                rows.append((lon0, lat0, lon, lat, x[0], y[0]))
    return rows


TAN = [("CTYPE1", "RA---TAN"), ("CTYPE2", "DEC--TAN"), ("CRVAL1", 150.0), ("CRVAL2", 2.2),
       ("CRPIX1", 10.5), ("CRPIX2", 8.0)]
ROT = math.radians(30.0)

# name, axis lengths, cards, mesh kind ('r' rectilinear, 'c' curvilinear,
# 'x' curve), how Z (or a curve's X) is worked out in closed form.
CASES = [
    ("tan_cdelt", [20, 16], TAN + [("CDELT1", -0.01), ("CDELT2", 0.01)], "r"),
    ("tan_cd", [20, 16], TAN + [("CD1_1", -0.002), ("CD1_2", 0.0), ("CD2_1", 0.0),
                                ("CD2_2", 0.003)], "r"),
    ("tan_pc_rotated", [20, 16], TAN + [("CDELT1", -0.01), ("CDELT2", 0.01),
                                        ("PC1_1", math.cos(ROT)), ("PC1_2", -math.sin(ROT)),
                                        ("PC2_1", math.sin(ROT)), ("PC2_2", math.cos(ROT))], "c"),
    ("tan_cdelt1_positive", [20, 16], TAN + [("CDELT1", 0.01), ("CDELT2", 0.01)], "r"),
    ("sin_radio", [24, 20], [("CTYPE1", "RA---SIN"), ("CTYPE2", "DEC--SIN"),
                             ("CRVAL1", 83.8), ("CRVAL2", -5.4), ("CRPIX1", 12.0),
                             ("CRPIX2", 10.0), ("CDELT1", -0.05), ("CDELT2", 0.05)], "c"),
    ("car", [30, 20], [("CTYPE1", "RA---CAR"), ("CTYPE2", "DEC--CAR"), ("CRVAL1", 40.0),
                       ("CRVAL2", 0.0), ("CRPIX1", 15.0), ("CRPIX2", 10.0),
                       ("CDELT1", -0.5), ("CDELT2", 0.5)], "c"),
    ("galactic", [20, 16], [("CTYPE1", "GLON-TAN"), ("CTYPE2", "GLAT-TAN"),
                            ("CRVAL1", 120.0), ("CRVAL2", -3.0), ("CRPIX1", 10.5),
                            ("CRPIX2", 8.0), ("CDELT1", -0.01), ("CDELT2", 0.01)], "r"),
    ("cube_vrad", [10, 8, 6], TAN + [("CDELT1", -0.01), ("CDELT2", 0.01),
                                     ("CTYPE3", "VRAD"), ("CUNIT3", "m/s"), ("CRVAL3", -2000.0),
                                     ("CRPIX3", 1.0), ("CDELT3", 500.0)], "r"),
    ("cube_freq_restfrq", [10, 8, 6], TAN + [("CDELT1", -0.01), ("CDELT2", 0.01),
                                             ("CTYPE3", "FREQ"), ("CUNIT3", "Hz"),
                                             ("CRVAL3", 1.4202e9), ("CRPIX3", 3.0),
                                             ("CDELT3", 2.0e5), ("RESTFRQ", 1.420405752e9)], "r"),
    ("cube_vopt", [10, 8, 6], TAN + [("CDELT1", -0.01), ("CDELT2", 0.01),
                                     ("CTYPE3", "VOPT"), ("CUNIT3", "km/s"), ("CRVAL3", 1500.0),
                                     ("CRPIX3", 1.0), ("CDELT3", 12.5)], "r"),
    ("spectrum_wave", [50], [("CTYPE1", "WAVE"), ("CUNIT1", "Angstrom"), ("CRVAL1", 6500.0),
                             ("CRPIX1", 1.0), ("CDELT1", 2.5)], "x"),
    ("stokes_fourth_axis", [10, 8, 6, 1], TAN + [("CDELT1", -0.01), ("CDELT2", 0.01),
                                                 ("CTYPE3", "FREQ"), ("CUNIT3", "Hz"),
                                                 ("CRVAL3", 1.0e11), ("CRPIX3", 1.0),
                                                 ("CDELT3", 1.0e8), ("CTYPE4", "STOKES"),
                                                 ("CRVAL4", 1.0), ("CRPIX4", 1.0),
                                                 ("CDELT4", 1.0)], "r"),
    ("tpv_distorted", [20, 16], [("CTYPE1", "RA---TPV"), ("CTYPE2", "DEC--TPV"),
                                 ("CRVAL1", 150.0), ("CRVAL2", 2.2), ("CRPIX1", 10.5),
                                 ("CRPIX2", 8.0), ("CD1_1", -0.01), ("CD1_2", 0.0),
                                 ("CD2_1", 0.0), ("CD2_2", 0.01), ("PV1_0", 0.0),
                                 ("PV1_1", 1.0), ("PV1_2", 0.0), ("PV1_4", 0.02),
                                 ("PV1_7", 0.05), ("PV2_0", 0.0), ("PV2_1", 1.0),
                                 ("PV2_2", 0.0), ("PV2_4", -0.03), ("PV2_7", 0.04)], "c"),
]


def header_of(lengths, cards):
    h = fits.Header()
    h["NAXIS"] = len(lengths)
    for i, n in enumerate(lengths):
        h["NAXIS%d" % (i + 1)] = n
    for key, value in cards:
        h[key] = value
    return h


def spectral_closed_form(name, p):
    """Z of a cube at FITS pixel p of its third axis, in the display unit."""
    if name == "cube_vrad":
        return (-2000.0 + 500.0 * (p - 1.0)) / 1000.0
    if name == "cube_freq_restfrq":
        nu = 1.4202e9 + 2.0e5 * (p - 3.0)
        return C_KMS * (1.420405752e9 - nu) / 1.420405752e9
    if name == "cube_vopt":
        return 1500.0 + 12.5 * (p - 1.0)
    if name == "stokes_fourth_axis":
        return (1.0e11 + 1.0e8 * (p - 1.0)) * 1e-9
    raise KeyError(name)


def sample_nodes(lengths):
    """Corners, the middle and a few more nodes of the mesh."""
    n = [l + 1 for l in lengths[:3]]
    picks = set()
    for i in (0, n[0] - 1, n[0] // 2, 3):
        for j in (0, n[1] - 1, n[1] // 3):
            for k in ((0, n[2] - 1, 2) if len(n) == 3 else (0,)):
                picks.add((i, j, k))
    return sorted(picks)


def case_rows(name, lengths, cards):
    h = header_of(lengths, cards)
    w = WCS(h)
    rows = []
    if len(lengths) == 1:
        for i in range(lengths[0]):
            # Sample i sits at pixel i + 1; Angstrom to micrometres.
            x = (6500.0 + 2.5 * i) * 1e-4
            astro = w.all_pix2world([[i + 1.0]], 1)[0][0] * 1e6
            assert abs(astro - x) < 1e-9, (astro, x)
            rows.append((i, 0, 0, x, 0.0, 0.0))
        return rows
    cel = w.celestial
    frame = frame_wcs(h["CRVAL1"], h["CRVAL2"])
    for i, j, k in sample_nodes(lengths):
        lon, lat = cel.all_pix2world([[i + 0.5, j + 0.5]], 1)[0]
        if name == "car":
            # CAR about the equator: the sky is the pixel grid, linearly.
            clon = 40.0 - 0.5 * (i + 0.5 - 15.0)
            clat = 0.5 * (j + 0.5 - 10.0)
            assert abs(clon - lon) < 1e-9 and abs(clat - lat) < 1e-9
            lon, lat = clon, clat
        x, y = to_plane(frame, [lon], [lat])
        z = spectral_closed_form(name, k + 0.5) if len(lengths) >= 3 else 0.0
        rows.append((i, j, k, x[0], y[0], z))
    return rows


def emit_cases():
    print("const WorldCase worldCases[] = {")
    for name, lengths, cards, kind in CASES:
        print('    {"%s", {%s}, \'%s\',' % (name, ", ".join(map(str, lengths)), kind))
        print("     {")
        for key, value in cards:
            if isinstance(value, str):
                print('         {"%s", "%s", 0.0},' % (key, value))
            else:
                print('         {"%s", "", %.17g},' % (key, value))
        print("     },")
        print("     {")
        for row in case_rows(name, lengths, cards):
            print("         {%d, %d, %d, %.17g, %.17g, %.17g}," % row)
        print("     }},")
    print("};")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "ExpectedFrame.inc"), "w") as out:
        sys.stdout = out
        print("// Made by tests/wcs/make_expected.py with astropy.wcs; do not edit.")
        print("// Sky frame: reference lon, lat; point lon, lat; plane x, y (degrees).")
        print("const FramePoint framePoints[] = {")
        for row in frame_points():
            print("    {" + ", ".join("%.17g" % v for v in row) + "},")
        print("};")
    with open(os.path.join(here, "ExpectedPositions.inc"), "w") as out:
        sys.stdout = out
        print("// Made by tests/wcs/make_expected.py with astropy.wcs; do not edit.")
        print("// Headers: name, axis lengths, mesh kind (r rectilinear, c curvilinear,")
        print("// x curve), cards (text or number), and nodes i, j, k with X, Y, Z.")
        emit_cases()
    sys.stdout = sys.__stdout__


if __name__ == "__main__":
    main()
