#!/usr/bin/python3
"""Writes the expected positions the world-coordinate tests check against.

Run once with Debian's python3-astropy; it writes ExpectedFrame.inc,
ExpectedPositions.inc and ExpectedHeaders.inc beside itself, which are
checked in:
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
    # AIPS's PC00i00j form of the rotation above.
    ("tan_pc001001_aips", [20, 16], TAN + [("CDELT1", -0.01), ("CDELT2", 0.01),
                                           ("PC001001", math.cos(ROT)),
                                           ("PC001002", -math.sin(ROT)),
                                           ("PC002001", math.sin(ROT)),
                                           ("PC002002", math.cos(ROT))], "c"),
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


def card(key, value):
    """An 80-character card as a FITS writer lays it out."""
    if isinstance(value, str) and not value.startswith("="):
        # Strings padded to eight characters, as CFITSIO writes them.
        text = "%-8s= '%-8s'" % (key, value)
    elif isinstance(value, str):
        # A value written as it stands ("=-1.0D-2").
        text = "%-8s= %20s" % (key, value[1:])
    else:
        text = "%-8s= %20s" % (key, repr(float(value)))
    return text.ljust(80)


TAN30 = [("CTYPE1", "RA---TAN"), ("CTYPE2", "DEC--TAN"), ("CRPIX1", 15.0), ("CRPIX2", 10.0),
         ("CRVAL1", 150.0), ("CRVAL2", 30.0)]
AIPS_PC = [("PC001001", 0.8), ("PC001002", -0.6), ("PC002001", 0.6), ("PC002002", 0.8)]
SIP = [("CTYPE1", "RA---TAN-SIP"), ("CTYPE2", "DEC--TAN-SIP"), ("CRPIX1", 20.5),
       ("CRPIX2", 15.5), ("CRVAL1", 5.6707), ("CRVAL2", -72.0807),
       ("CD1_1", 1.2817e-05), ("CD1_2", 5.856e-06), ("CD2_1", 4.8009e-06),
       ("CD2_2", -1.2175e-05), ("A_ORDER", 2), ("B_ORDER", 2), ("A_0_2", 2.26e-04),
       ("A_1_1", -7.53e-04), ("A_2_0", 8.52e-04), ("B_0_2", -9.80e-04),
       ("B_1_1", 6.43e-04), ("B_2_0", -2.97e-04)]
# SCAMP's polynomial as PTF's pipeline left it beside the SIP it was turned
# into: no radial terms (PVi_3).
SCAMP_PV = [("PV%d_%d" % (i, m), v) for i in (1, 2)
            for m, v in ((0, 1.0e-5), (1, 1.0), (2, 2.0e-4), (4, -3.0e-3), (5, 1.0e-3),
                         (6, 4.0e-3), (7, -2.0e-2), (8, 1.0e-3), (9, 3.0e-3), (10, -1.0e-3))]
# A DSS plate solution (values of a real DSS header) without any CTYPE.
DSS = [("EPOCH", 1976.1932373047), ("EQUINOX", 2000.0), ("PLTRAH", 14), ("PLTRAM", 37),
       ("PLTRAS", 46.88253), ("PLTDECSN", "-"), ("PLTDECD", 60), ("PLTDECM", 12),
       ("PLTDECS", 59.28761), ("PLTSCALE", 67.2), ("CNPIX1", 8860), ("CNPIX2", 1708),
       ("XPIXELSZ", 25.28445), ("YPIXELSZ", 25.28445), ("PPO1", 0.0), ("PPO2", 0.0),
       ("PPO3", 176616.9833815), ("PPO4", 0.0), ("PPO5", 0.0), ("PPO6", 177193.56115606)] + \
    [("AMDX%d" % (m + 1), v) for m, v in enumerate(
        (67.226158492105, -0.23024540155842, 1.0901493794544, 1.1835555135256e-06,
         5.5613287069447e-06, -3.8419945268889e-05, 0.0, 2.2770722559048e-06,
         1.0335160125448e-07, 2.3321693523829e-06, 1.8565977703272e-07))] + \
    [("AMDY%d" % (m + 1), v) for m, v in enumerate(
        (67.23331978069, 0.22606735154764, -0.52719954923422, -7.3037555803828e-06,
         1.9544740562734e-05, -5.6277730545338e-06, 0.0, 2.2086510085905e-06,
         1.0292330494988e-08, 2.1738798605975e-06, -1.5811855244111e-08))]

# Headers both WCS paths must read alike (name, axis lengths, cards). Values
# given as "=text" are written as they stand.
TWO_PATHS = [
    ("aips_pc001001", [30, 20], TAN30 + [("CDELT1", -0.01), ("CDELT2", 0.01)] + AIPS_PC),
    ("aips_pc001001_with_epoch", [30, 20],
     TAN30 + [("CDELT1", -0.01), ("CDELT2", 0.01)] + AIPS_PC + [("EPOCH", 2000.0)]),
    ("aips_cd001001", [30, 20], TAN30 + [("CD001001", -0.008), ("CD001002", 0.006),
                                         ("CD002001", 0.006), ("CD002002", 0.008)]),
    ("pc_leading_zeros", [30, 20], TAN30 + [("CDELT1", -0.01), ("CDELT2", 0.01),
                                            ("PC01_01", 0.8), ("PC01_02", -0.6),
                                            ("PC02_01", 0.6), ("PC02_02", 0.8)]),
    ("d_exponent", [30, 20], TAN30 + [("CDELT1", "=-1.0D-2"), ("CDELT2", "=1.0D-2")]),
    ("d_exponent_with_epoch", [30, 20],
     TAN30 + [("CDELT1", "=-1.0D-2"), ("CDELT2", "=1.0D-2"), ("EPOCH", 2000.0)]),
    ("cdelt01_leading_zero", [30, 20],
     TAN30 + [("CDELT1", -0.01), ("CDELT2", 0.01), ("CDELT01", -0.02)]),
    ("cdelt01_leading_zero_with_epoch", [30, 20],
     TAN30 + [("CDELT1", -0.01), ("CDELT2", 0.01), ("CDELT01", -0.02), ("EPOCH", 2000.0)]),
    ("fk5_without_equinox", [30, 20],
     TAN30 + [("CDELT1", -0.01), ("CDELT2", 0.01), ("RADESYS", "FK5")]),
    ("fk5_without_equinox_sip", [40, 30], SIP + [("RADESYS", "FK5")]),
]

# Real headers astropy places: SIP beside SCAMP's PV cards, and DSS.
ASTROPY_PLACES = [
    ("sip_beside_scamp_pv", [40, 30], SIP + SCAMP_PV),
    ("dss_plate_solution", [100, 100], DSS),
]


def fits_header(lengths, cards):
    text = card("SIMPLE", "=T") + card("BITPIX", "=-32") + card("NAXIS", "=%d" % len(lengths))
    for i, n in enumerate(lengths):
        text += card("NAXIS%d" % (i + 1), "=%d" % n)
    for key, value in cards:
        text += card(key, value)
    return fits.Header.fromstring(text + "END".ljust(80))


def astropy_wcs(lengths, cards):
    # astropy hands the cards to wcspih as they are, which reads "-1.0D-2" as
    # -1.0: it is given them with E exponents, as FITS means them.
    plain = [(k, "=" + v[1:].replace("D", "E")) if isinstance(v, str) and v.startswith("=")
             else (k, v) for k, v in cards]
    return WCS(fits_header(lengths, plain))


def emit_headers():
    print("const RawHeader twoPathHeaders[] = {")
    for name, lengths, cards in TWO_PATHS:
        w = astropy_wcs(lengths, cards)
        print('    {"%s", {%s},' % (name, ", ".join(map(str, lengths))))
        print("     {")
        for key, value in cards:
            print('         "%s",' % card(key, value).rstrip())
        print("     },")
        print("     {")
        # Sky positions (lon, lat) of nodes (pixel edges).
        for i, j, k in sample_nodes(lengths):
            lon, lat = w.all_pix2world([[i + 0.5, j + 0.5]], 1)[0]
            print("         {%d, %d, 0, %.17g, %.17g, 0.0}," % (i, j, lon, lat))
        print("     }},")
    print("};")
    print("const RawHeader astropyPlacedHeaders[] = {")
    for name, lengths, cards in ASTROPY_PLACES:
        w = astropy_wcs(lengths, cards)
        assert not w.wcs.get_pv(), name
        frame = frame_wcs(w.wcs.crval[0], w.wcs.crval[1])
        print('    {"%s", {%s},' % (name, ", ".join(map(str, lengths))))
        print("     {")
        for key, value in cards:
            print('         "%s",' % card(key, value).rstrip())
        print("     },")
        print("     {")
        # Frame-plane positions about the description's CRVAL.
        for i, j, k in sample_nodes(lengths):
            lon, lat = w.all_pix2world([[i + 0.5, j + 0.5]], 1)[0]
            x, y = to_plane(frame, [lon], [lat])
            print("         {%d, %d, 0, %.17g, %.17g, 0.0}," % (i, j, x[0], y[0]))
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
    with open(os.path.join(here, "ExpectedHeaders.inc"), "w") as out:
        sys.stdout = out
        print("// Made by tests/wcs/make_expected.py with astropy.wcs; do not edit.")
        print("// Headers of raw cards: name, axis lengths, cards, and nodes i, j with")
        print("// their sky longitude and latitude (twoPathHeaders) or frame-plane")
        print("// X and Y about the description's CRVAL (astropyPlacedHeaders).")
        emit_headers()
    sys.stdout = sys.__stdout__


if __name__ == "__main__":
    main()
