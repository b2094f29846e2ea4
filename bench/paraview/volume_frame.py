"""pvbatch volume_frame.py FITSPROBE FOLDER: a volume-rendered frame in
ParaView of a 128^3 cube exported by fitsprobe in pixels and in world
coordinates (SIN, --placement 0.05, --spectral-scale auto), each beside the same cells written as
image data by VTK directly, in the same view. Prints seconds a frame (median
of the frames) and the goals; each file's last frame is saved beside it."""
import os
import statistics
import subprocess
import sys
import time

import numpy
from paraview.simple import (ColorBy, CreateView, Delete, GetColorTransferFunction,
                             GetOpacityTransferFunction, Hide, OpenDataFile, Render, SaveScreenshot,
                             Show)
from paraview import servermanager
from vtkmodules.vtkCommonDataModel import vtkImageData
from vtkmodules.vtkIOXML import vtkXMLImageDataWriter
from vtkmodules.util.numpy_support import vtk_to_numpy

SIDE = 128
FRAMES = 10
GOAL = 1.2


def card(text):
    return text.ljust(80)[:80]


def write_cube(path):
    """A SIN cube 0.128 degrees wide with a velocity axis: a smooth field and
    a source that moves through the channels."""
    cards = [card('SIMPLE  =                    T'), card('BITPIX  =                  -32'),
             card('NAXIS   =                    3')]
    cards += [card('NAXIS%d  = %20d' % (i, SIDE)) for i in (1, 2, 3)]
    for key, value in (('CTYPE1', "'RA---SIN'"), ('CTYPE2', "'DEC--SIN'"), ('CTYPE3', "'VRAD    '"),
                       ('CUNIT3', "'m/s     '"), ('CRVAL1', '150.0'), ('CRVAL2', '2.2'),
                       ('CRVAL3', '1000.0'), ('CRPIX1', '64.5'), ('CRPIX2', '64.5'),
                       ('CRPIX3', '1.0'), ('CDELT1', '-0.001'), ('CDELT2', '0.001'),
                       ('CDELT3', '2000.0')):
        cards.append(card('%-8s= %20s' % (key, value)))
    cards.append(card('END'))
    header = ''.join(cards)
    header += ' ' * (-len(header) % 2880)
    z, y, x = numpy.mgrid[0:SIDE, 0:SIDE, 0:SIDE].astype(numpy.float64)
    cx = SIDE * (0.3 + 0.4 * z / SIDE)
    values = 0.01 * (x + y) + 5.0 * numpy.exp(-((x - cx) ** 2 + (y - SIDE / 2) ** 2) / 200.0)
    data = values.astype('>f4').tobytes()
    data += b'\0' * (-len(data) % 2880)
    with open(path, 'wb') as out:
        out.write(header.encode('ascii'))
        out.write(data)


def export(fitsprobe, cube, folder, flags):
    subprocess.run(['rm', '-rf', folder], check=True)
    subprocess.run([fitsprobe, '--export', folder, '--name', 'cube'] + flags + [cube], check=True,
                   stdout=subprocess.DEVNULL)
    for root, _, files in os.walk(folder):
        for name in sorted(files):
            if name.startswith('image') and name.endswith(('.vti', '.vtr', '.vts')):
                return os.path.join(root, name)
    raise SystemExit('volume_frame: no cube in ' + folder)


def twin(path, folder):
    """The export's cells as image data with its extent, written by VTK."""
    reader = OpenDataFile(path)
    reader.UpdatePipeline()
    data = servermanager.Fetch(reader)
    Delete(reader)
    cells = data.GetCellData().GetArray(0)
    image = vtkImageData()
    image.SetDimensions(data.GetDimensions())
    bounds = data.GetBounds()
    dims = data.GetDimensions()
    image.SetOrigin(bounds[0], bounds[2], bounds[4])
    image.SetSpacing([(bounds[2 * a + 1] - bounds[2 * a]) / max(dims[a] - 1, 1) for a in range(3)])
    copy = cells.NewInstance()
    copy.DeepCopy(cells)
    image.GetCellData().SetScalars(copy)
    out = os.path.join(folder, 'twin.vti')
    writer = vtkXMLImageDataWriter()
    writer.SetFileName(out)
    writer.SetInputData(image)
    writer.Write()
    return out, cells.GetName(), vtk_to_numpy(cells).size


def frame_seconds(path, array):
    """Seconds a frame of the volume, the camera turning between frames."""
    view = CreateView('RenderView')
    view.ViewSize = [800, 800]
    view.OrientationAxesVisibility = 0
    reader = OpenDataFile(path)
    display = Show(reader, view)
    display.SetRepresentationType('Volume')
    ColorBy(display, ('CELLS', array))
    lut = GetColorTransferFunction(array)
    lut.RescaleTransferFunction(0.0, 6.5)
    GetOpacityTransferFunction(array).RescaleTransferFunction(0.0, 6.5)
    view.ResetCamera()
    Render(view)
    camera = view.GetActiveCamera()
    times = []
    for _ in range(FRAMES):
        camera.Azimuth(7.0)
        start = time.perf_counter()
        Render(view)
        times.append(time.perf_counter() - start)
    SaveScreenshot(os.path.splitext(path)[0] + '.png', view)
    kind = reader.GetDataInformation().GetDataSetTypeAsString()
    Hide(reader, view)
    Delete(display)
    Delete(reader)
    Delete(view)
    return statistics.median(times), kind


def main():
    fitsprobe, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    cube = os.path.join(folder, 'cube128.fits')
    write_cube(cube)
    met = True
    print('ParaView volume rendering, 800 x 800, median of %d frames' % FRAMES)
    for label, flags in (('pixels', []),
                         ('world SIN, --placement 0.05',
                          ['--coordinates', 'world', '--placement', '0.05',
                           '--spectral-scale', 'auto'])):
        sub = os.path.join(folder, label.split()[0])
        exported = export(fitsprobe, cube, sub, flags)
        reference, array, cells = twin(exported, sub)
        seconds, kind = frame_seconds(exported, array)
        twin_seconds, _ = frame_seconds(reference, array)
        ratio = seconds / twin_seconds
        met = met and ratio <= GOAL
        print('  %-30s %s (%d cells): %.3f s a frame; VTK image data %.3f s' %
              (label, kind, cells, seconds, twin_seconds))
        print('  %-60s %6.3fx  goal <= %.2fx  %s' %
              ('frame of the ' + label + ' export / VTK image data', ratio, GOAL,
               'met' if ratio <= GOAL else 'MISSED'))
    print('Every goal was met.' if met else 'A goal was missed; see above.')


main()
