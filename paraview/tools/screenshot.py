"""Renders the sample as ParaView shows it through the reader, on the sky, for
the README: pvbatch paraview/tools/screenshot.py PLUGIN SAMPLE OUT.png"""
import sys

from paraview.simple import (ColorBy, ExtractBlock, GetActiveViewOrCreate, GetScalarBar,
                             LoadPlugin, SaveScreenshot, Show)

plugin, sample, png = sys.argv[1:4]
LoadPlugin(plugin, remote=False, ns=globals())
reader = TolmarFITSReader(FileNames=[sample], Coordinates='World', Tables='Read')  # noqa: F821
view = GetActiveViewOrCreate('RenderView')
view.OrientationAxesVisibility = 0
view.Background = [0.08, 0.08, 0.12]
try:
    view.UseColorPaletteForBackground = 0
except AttributeError:
    pass
# The star field on the sky, the catalog's stars over it.
field = ExtractBlock(Input=reader, Selectors=['/Root/image256x256_hdu2'])
shown = Show(field, view)
ColorBy(shown, ('CELLS', 'Star field'))
shown.LookupTable.ApplyPreset('Grayscale', True)
shown.RescaleTransferFunctionToDataRange(False, True)
shown.LookupTable.MapControlPointsToLogSpace()
shown.LookupTable.UseLogScale = 1
stars = ExtractBlock(Input=reader, Selectors=['/Root/STARS'])
points = Show(stars, view)
points.SetRepresentationType('Points')
points.PointSize = 6
# Just above the image's plane, so that no star hides behind its pixels.
points.Position = [0.0, 0.0, 0.01]
points.RenderPointsAsSpheres = 0
points.ColorArrayName = ['POINTS', '']
points.AmbientColor = points.DiffuseColor = [1.0, 0.55, 0.1]
shown.SetScalarBarVisibility(view, True)
bar = GetScalarBar(shown.LookupTable, view)
bar.ScalarBarLength = 0.5
bar.WindowLocation = 'Any Location'
bar.Position = [0.78, 0.25]
bar.Title = 'Star field [ADU]'
bar.ComponentTitle = ''
view.ResetCamera()
SaveScreenshot(png, view, ImageResolution=[1000, 800])
print('wrote', png)
