#!/usr/bin/python3
"""Writes the file behind docs/healpix-catalog-on-sphere.png: a galactic
HEALPix map (NSIDE 64, RING; a band along the galactic plane, brighter toward
the centre) followed by an equatorial catalog of 400 stars scattered along the
plane and the Magellanic Clouds, given in ICRS RA/DEC. The map comes first, so
the frame is galactic and the catalog is converted into it.
    /usr/bin/python3 docs/pictures/healpix_catalog_fits.py OUT.fits
Needs Debian's python3-healpy and python3-astropy."""
import sys

import healpy
import numpy as np
from astropy import units as u
from astropy.coordinates import SkyCoord
from astropy.io import fits

NSIDE = 64
theta, phi = healpy.pix2ang(NSIDE, np.arange(12 * NSIDE * NSIDE))
b = 90.0 - np.degrees(theta)
l = np.degrees(phi)
dl = np.minimum(l, 360.0 - l)
signal = (np.exp(-(b / 4.0) ** 2) * (1.0 + 3.0 * np.exp(-(dl / 40.0) ** 2))
          + 0.05 * np.cos(np.radians(b))).astype(np.float32)
signal[(np.abs(b - 60.0) < 4.0) & (np.abs(l - 200.0) < 6.0)] = healpy.UNSEEN

rng = np.random.default_rng(7)
gl = np.concatenate([rng.uniform(0.0, 360.0, 300), rng.normal(280.5, 2.0, 60),
                     rng.normal(302.8, 1.2, 40)])
gb = np.concatenate([rng.normal(0.0, 3.0, 300), rng.normal(-32.9, 1.5, 60),
                     rng.normal(-44.3, 1.0, 40)])
stars = SkyCoord(l=gl * u.deg, b=gb * u.deg, frame='galactic').icrs

primary = fits.PrimaryHDU()
rows = signal.reshape(-1, 1024)
healpix = fits.BinTableHDU.from_columns(
    [fits.Column(name='SIGNAL', format='1024E', array=rows)], name='SKYMAP')
for key, value in (('PIXTYPE', 'HEALPIX'), ('ORDERING', 'RING'), ('NSIDE', NSIDE),
                   ('INDXSCHM', 'IMPLICIT'), ('COORDSYS', 'G')):
    healpix.header[key] = value
catalog = fits.BinTableHDU.from_columns(
    [fits.Column(name='RA', format='D', unit='deg', array=stars.ra.deg),
     fits.Column(name='DEC', format='D', unit='deg', array=stars.dec.deg),
     fits.Column(name='MAG', format='E', array=rng.uniform(8.0, 14.0, gl.size))],
    name='STARS')
catalog.header['RADESYS'] = 'ICRS'
fits.HDUList([primary, healpix, catalog]).writeto(sys.argv[1], overwrite=True)
