#!/usr/bin/env python3
"""astropy's reads of the benchmark files into float32, served to fits_bench.

One request a line on standard input, "KIND HDU PATH" with KIND scalar or
color and HDU counted from 0; each is answered "ok" once the array is in
memory. The first line out is "ready" once astropy has loaded, or
"unavailable: REASON" before the script exits.
"""
import sys

try:
    import numpy as np
    from astropy.io import fits
except ImportError as error:
    print("unavailable:", error, flush=True)
    sys.exit(0)

print("ready", flush=True)
for line in sys.stdin:
    kind, hdu, path = line.rstrip("\n").split(" ", 2)
    # astropy maps the file, and converts on the copy into native floats.
    with fits.open(path, memmap=True) as hdus:
        data = hdus[int(hdu)].data
        if kind == "color":
            tuples = np.empty(data.shape[1:] + (4,), dtype=np.float32)
            for k in range(3):
                tuples[..., k] = data[k]
            tuples[..., 3] = 255.0
        else:
            values = np.asarray(data, dtype=np.float32)
        del data
    print("ok", flush=True)
