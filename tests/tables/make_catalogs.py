#!/usr/bin/python3
"""Writes the expected catalog positions the catalog tests check against.

Run once with Debian's python3-astropy; it writes ExpectedCatalogs.inc beside
itself, which is checked in:
    /usr/bin/python3 tests/tables/make_catalogs.py

Each catalog's rows are the values its two position columns hold. Sky
positions come from the values themselves (degrees, or radians converted with
numpy) or, for the table whose TCTYPn keywords make its columns a pixel list,
from astropy.wcs reading those keywords (keysel=['pixel']). They then go into
the frame plane, the gnomonic plane about the frame's reference with x to the
west and y to the north, in degrees, through astropy.wcs as well.
"""
import os
import sys

import numpy as np
from astropy.io import fits
from astropy.wcs import WCS

# The frame plane as the world-coordinate tests have it.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wcs"))
from make_expected import frame_wcs  # noqa: E402

REFERENCE = (150.1, 2.2)

# Sky positions about the reference, near and up to 60 degrees off.
SKY = [(150.1, 2.2), (150.2, 2.3), (149.5, 1.0), (152.0, 4.5), (148.25, -0.75),
       (151.0, 12.0), (170.0, -20.0), (120.0, 30.0), (150.1, 62.0), (210.0, 2.2)]

# The pixel-list table: X and Y columns that TCTYPn makes celestial.
PIXEL_LIST = [("TCTYP1", "RA---TAN"), ("TCTYP2", "DEC--TAN"), ("TCRVL1", 150.3),
              ("TCRVL2", 2.0), ("TCRPX1", 512.0), ("TCRPX2", 480.0), ("TCDLT1", -0.0005),
              ("TCDLT2", 0.0005), ("TCUNI1", "deg"), ("TCUNI2", "deg")]
PIXELS = [(512.0, 480.0), (1.0, 1.0), (1024.0, 1.0), (300.5, 900.25), (2000.0, -700.0),
          (-3000.0, 4000.0)]


def to_plane(lon, lat):
    x, y = frame_wcs(*REFERENCE).all_world2pix(np.column_stack([lon, lat]), 0).T
    return x, y


def pixel_list_sky():
    columns = [fits.Column(name="X", format="D", array=np.array([p[0] for p in PIXELS])),
               fits.Column(name="Y", format="D", array=np.array([p[1] for p in PIXELS]))]
    hdu = fits.BinTableHDU.from_columns(columns)
    for key, value in PIXEL_LIST:
        hdu.header[key] = value
    w = WCS(hdu.header, keysel=["pixel"])
    return w.all_pix2world(np.array(PIXELS), 1).T


def rows(values, lon, lat):
    x, y = to_plane(lon, lat)
    return [(v[0], v[1], x[i], y[i]) for i, v in enumerate(values)]


def main():
    lon = np.array([s[0] for s in SKY])
    lat = np.array([s[1] for s in SKY])
    radians = list(zip(np.radians(lon), np.radians(lat)))
    plon, plat = pixel_list_sky()
    cases = [("degrees", rows(SKY, lon, lat)), ("radians", rows(radians, lon, lat)),
             ("pixelList", rows(PIXELS, plon, plat))]
    out = ["// Made by tests/tables/make_catalogs.py with astropy.wcs; do not edit.",
           "// The frame's reference; per catalog, each row's two column values and",
           "// its plane x, y (degrees).",
           "const double catalogReference[2] = {%r, %r};" % REFERENCE]
    for name, entries in cases:
        out.append("const CatalogRow %sRows[] = {" % name)
        for entry in entries:
            out.append("    {%s}," % ", ".join(repr(float(v)) for v in entry))
        out.append("};")
    out.append("const PixelListCard pixelListCards[] = {")
    for key, value in PIXEL_LIST:
        text = '"%s"' % value if isinstance(value, str) else '""'
        number = 0.0 if isinstance(value, str) else value
        out.append('    {"%s", %s, %r},' % (key, text, number))
    out.append("};")
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ExpectedCatalogs.inc")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
