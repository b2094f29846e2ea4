#!/usr/bin/python3
"""Writes the expected positions the celestial-conversion tests check against.

Run once with Debian's python3-astropy; it writes ExpectedConversions.inc
beside itself, which is checked in:
    /usr/bin/python3 tests/wcs/make_conversions.py

Conversions are astropy's SkyCoord transforms (FK4's epoch of observation is
its equinox, the ecliptic is the barycentric mean ecliptic), through ICRS
except between FK4 and the galactic systems. Image nodes go
from pixels to the sky with astropy.wcs, into the frame's system with
SkyCoord, then into the frame plane: the gnomonic plane about the first
HDU's CRVAL, x to the west, y to the north, in degrees.
"""
import os
import sys

import numpy as np
import astropy.units as u
from astropy.coordinates import (FK4, FK5, ICRS, BarycentricMeanEcliptic, FK4NoETerms,
                                 Galactic, SkyCoord, Supergalactic)
from astropy.io import fits
from astropy.wcs import WCS

FRAMES = {
    "equatorial": lambda: ICRS(),
    "equatorial FK5 2000": lambda: FK5(equinox="J2000"),
    "equatorial FK5 1975": lambda: FK5(equinox="J1975"),
    "equatorial FK4 1950": lambda: FK4(equinox="B1950"),
    "equatorial FK4 1900": lambda: FK4(equinox="B1900"),
    "equatorial FK4-NO-E 1950": lambda: FK4NoETerms(equinox="B1950"),
    "galactic": lambda: Galactic(),
    "supergalactic": lambda: Supergalactic(),
    "ecliptic": lambda: BarycentricMeanEcliptic(equinox="J2000"),
    "ecliptic 1950": lambda: BarycentricMeanEcliptic(equinox="J1950"),
}


# Galactic coordinates are defined in FK4: these go straight between FK4
# and them, as astropy takes them.
DIRECT = {"equatorial FK4 1950", "equatorial FK4 1900", "equatorial FK4-NO-E 1950", "galactic",
          "supergalactic"}


# Every frame names its equinox: SkyCoord gives a target frame that names
# none the source's. Other pairs go through ICRS one step at a time: a path
# of several steps takes the equinox of its FK4 steps from the target's.
def convert(lon, lat, source, target):
    c = SkyCoord(np.asarray(lon) * u.deg, np.asarray(lat) * u.deg, frame=FRAMES[source]())
    if not {source, target} <= DIRECT:
        c = c.transform_to(ICRS())
    t = c.transform_to(FRAMES[target]()).spherical
    return t.lon.wrap_at(360 * u.deg).deg, t.lat.deg


def to_plane(lon0, lat0, lon, lat):
    w = WCS(naxis=2)
    w.wcs.ctype = ["RA---TAN", "DEC--TAN"]
    w.wcs.crval = [lon0, lat0]
    w.wcs.crpix = [1.0, 1.0]
    w.wcs.cdelt = [-1.0, 1.0]
    w.wcs.set()
    return w.all_world2pix(np.column_stack([lon, lat]), 0).T


PAIRS = [
    ("galactic", "equatorial"), ("equatorial", "galactic"),
    ("equatorial FK5 2000", "equatorial"), ("equatorial", "equatorial FK5 1975"),
    ("equatorial FK4 1950", "equatorial"), ("equatorial", "equatorial FK4 1950"),
    ("equatorial FK4 1900", "galactic"), ("equatorial FK4 1950", "equatorial FK4 1900"),
    ("supergalactic", "equatorial FK4 1950"), ("equatorial FK4 1900", "ecliptic"),
    ("equatorial FK4-NO-E 1950", "equatorial FK4 1950"), ("supergalactic", "ecliptic"),
    ("ecliptic 1950", "equatorial FK5 2000"), ("galactic", "supergalactic"),
]
POINTS = [(0.0, 0.0), (150.1, 2.2), (266.4, -29.0), (300.0, 70.0), (45.0, -89.5)]


def tan(lon_type, lat_type, lon, lat, cdelt, extra=()):
    pad = lambda t, p: (t + "-" * 4)[:4] + p
    return [("CTYPE1", pad(lon_type, "-TAN")), ("CTYPE2", pad(lat_type, "-TAN")),
            ("CRVAL1", lon), ("CRVAL2", lat), ("CRPIX1", 2.5), ("CRPIX2", 2.5),
            ("CDELT1", -cdelt), ("CDELT2", cdelt)] + list(extra)


def projected(code, lon_type, lat_type, lon, lat, crpix, cdelt, extra=()):
    pad = lambda t: (t + "-" * 4)[:4] + "-" + code
    return [("CTYPE1", pad(lon_type)), ("CTYPE2", pad(lat_type)), ("CRVAL1", lon),
            ("CRVAL2", lat), ("CRPIX1", crpix[0]), ("CRPIX2", crpix[1]),
            ("CDELT1", -cdelt), ("CDELT2", cdelt)] + list(extra)


FK5_2000 = [("RADESYS", "FK5"), ("EQUINOX", 2000.0)]
FK5_1975 = [("RADESYS", "FK5"), ("EQUINOX", 1975.0)]
FK4_1950 = [("RADESYS", "FK4"), ("EQUINOX", 1950.0)]
ICRS_CARDS = [("RADESYS", "ICRS")]
VRAD = [("CTYPE3", "VRAD"), ("CUNIT3", "m/s"), ("CRVAL3", 1000.0), ("CRPIX3", 1.0),
        ("CDELT3", 500.0)]

# name, frame system, frame HDU cards, the HDU's system, its axis lengths and
# cards. The frame HDU is a 4 x 4 image.
IMAGES = [
    ("galactic_tan_beside_icrs", "equatorial", tan("RA", "DEC", 150.1, 2.2, 0.01, ICRS_CARDS),
     "galactic", [40, 30], projected("TAN", "GLON", "GLAT", 236.8, 42.1, (20.5, 15.5), 0.01)),
    ("galactic_car_beside_icrs", "equatorial", tan("RA", "DEC", 281.5, -1.0, 0.01),
     "galactic", [60, 40], projected("CAR", "GLON", "GLAT", 30.0, 0.0, (30.5, 20.5), 0.05)),
    ("fk5_j2000_beside_icrs", "equatorial", tan("RA", "DEC", 150.1, 2.2, 0.01),
     "equatorial FK5 2000", [40, 30],
     projected("TAN", "RA", "DEC", 150.1, 2.2, (20.5, 15.5), 0.01, FK5_2000)),
    ("fk5_j1975_beside_icrs", "equatorial", tan("RA", "DEC", 150.1, 2.2, 0.01),
     "equatorial FK5 1975", [40, 30],
     projected("TAN", "RA", "DEC", 149.8, 2.35, (20.5, 15.5), 0.01, FK5_1975)),
    ("fk4_b1950_beside_icrs", "equatorial", tan("RA", "DEC", 150.1, 2.2, 0.01),
     "equatorial FK4 1950", [40, 30],
     projected("TAN", "RA", "DEC", 149.46, 2.45, (20.5, 15.5), 0.01, FK4_1950)),
    ("icrs_beside_fk4_b1950", "equatorial FK4 1950",
     tan("RA", "DEC", 149.46, 2.45, 0.01, FK4_1950), "equatorial", [40, 30],
     projected("SIN", "RA", "DEC", 150.1, 2.2, (20.5, 15.5), 0.01)),
    ("fk4_b1950_cube_beside_icrs", "equatorial", tan("RA", "DEC", 150.1, 2.2, 0.01),
     "equatorial FK4 1950", [20, 16, 5],
     projected("TAN", "RA", "DEC", 149.46, 2.45, (10.5, 8.5), 0.02, FK4_1950 + VRAD)),
    ("supergalactic_tan_beside_galactic", "galactic", tan("GLON", "GLAT", 236.8, 42.1, 0.01),
     "supergalactic", [40, 30],
     projected("TAN", "SLON", "SLAT", 99.24, -40.82, (20.5, 15.5), 0.05)),
    ("ecliptic_sin_beside_fk5", "equatorial FK5 2000",
     tan("RA", "DEC", 150.1, 2.2, 0.01, FK5_2000), "ecliptic", [40, 30],
     projected("SIN", "ELON", "ELAT", 151.4, -9.6, (20.5, 15.5), 0.02)),
]


def header_of(axes, cards):
    h = fits.Header()
    h["NAXIS"] = len(axes)
    for a, n in enumerate(axes):
        h["NAXIS%d" % (a + 1)] = n
    for name, value in cards:
        h[name] = value
    return h


def spread(n):
    return sorted({0, n // 3, n // 2, n})


def image_nodes(frame_system, frame_cards, system, axes, cards):
    frame = dict(frame_cards)
    lon0, lat0 = frame["CRVAL1"], frame["CRVAL2"]
    w = WCS(header_of(axes, cards))
    nodes = []
    ks = spread(axes[2]) if len(axes) == 3 else [0]
    for k in ks:
        for j in spread(axes[1]):
            for i in spread(axes[0]):
                pixel = [i + 0.5, j + 0.5] + ([k + 0.5] if len(axes) == 3 else [])
                world = w.all_pix2world(np.array([pixel]), 1)[0]
                lon, lat = convert([world[0]], [world[1]], system, frame_system)
                x, y = to_plane(lon0, lat0, lon, lat)
                z = world[2] / 1000.0 if len(axes) == 3 else 0.0
                nodes.append((i, j, k, x[0], y[0], z))
    return nodes


def card_text(name, value):
    if isinstance(value, str):
        return '{"%s", "%s", 0.0}' % (name, value)
    return '{"%s", "", %.17g}' % (name, value)


def cards_text(cards):
    return "{" + ", ".join(card_text(n, v) for n, v in cards) + "}"


# Catalogs beside an ICRS image: name, columns, system, points as ICRS
# positions about the frame's reference that the catalog holds converted.
CATALOG_FRAME = (150.1, 2.2)
CATALOGS = [("ECL", "ELON", "ELAT", "ecliptic"), ("GAL", "GLON", "GLAT", "galactic")]
CATALOG_OFFSETS = [(0.0, 0.0), (0.3, 0.1), (-0.5, 0.4), (1.2, -0.8), (-2.0, -1.5)]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "ExpectedConversions.inc"), "w") as out:
        sys.stdout = out
        print("// Made by tests/wcs/make_conversions.py with astropy; do not edit.")
        print("// Points: from, to, lon, lat, and astropy's lon, lat in `to` (degrees).")
        print("const ConversionPoint conversionPoints[] = {")
        for source, target in PAIRS:
            lon, lat = zip(*POINTS)
            tl, tb = convert(lon, lat, source, target)
            for p in range(len(POINTS)):
                print('    {"%s", "%s", %.17g, %.17g, %.17g, %.17g},'
                      % (source, target, lon[p], lat[p], tl[p], tb[p]))
        print("};")
        print()
        print("// Images: name, frame HDU cards, the HDU's axis lengths and cards, and")
        print("// nodes i, j, k with their frame-plane X, Y (degrees) and Z (km/s).")
        print("const ConvertedImage convertedImages[] = {")
        for name, fsys, fcards, system, axes, cards in IMAGES:
            print('    {"%s", "%s",' % (name, system))
            print("     %s," % cards_text(fcards))
            print("     {%s}," % ", ".join(str(a) for a in axes))
            print("     %s," % cards_text(cards))
            print("     {")
            for node in image_nodes(fsys, fcards, system, axes, cards):
                print("         {%d, %d, %d, %.17g, %.17g, %.17g}," % node)
            print("     }},")
        print("};")
        print()
        print("// Catalogs beside an ICRS TAN image about (%.17g, %.17g): name, columns," %
              CATALOG_FRAME)
        print("// system, and rows of lon, lat with astropy's frame-plane X, Y.")
        print("const ConvertedCatalog convertedCatalogs[] = {")
        lon0, lat0 = CATALOG_FRAME
        for name, lon_column, lat_column, system in CATALOGS:
            ra = [lon0 + d[0] for d in CATALOG_OFFSETS]
            dec = [lat0 + d[1] for d in CATALOG_OFFSETS]
            lon, lat = convert(ra, dec, "equatorial", system)
            # The catalog holds its positions to a microdegree, as catalogs do.
            lon, lat = np.round(lon, 6), np.round(lat, 6)
            back_lon, back_lat = convert(lon, lat, system, "equatorial")
            x, y = to_plane(lon0, lat0, back_lon, back_lat)
            print('    {"%s", "%s", "%s", "%s", {' % (name, lon_column, lat_column, system))
            for r in range(len(lon)):
                print("         {%.17g, %.17g, %.17g, %.17g}," % (lon[r], lat[r], x[r], y[r]))
            print("     }},")
        print("};")
    sys.stdout = sys.__stdout__


if __name__ == "__main__":
    main()
