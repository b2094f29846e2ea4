"""Renders the sample as ParaView shows it through the reader, on the sky, for
the README: pvbatch paraview/tools/screenshot.py PLUGIN SAMPLE OUT.png"""
import sys

from paraview.simple import (ColorBy, ExtractBlock, GetActiveViewOrCreate, GetScalarBar,
                             LoadPlugin, SaveScreenshot, Show)

plugin, sample, png = sys.argv[1:4]
LoadPlugin(plugin, remote=False, ns=globals())
reader = TolmarFITSReader(FileNames=[sample], Coordinates='World', Tables='Read')  # noqa: F821
view = GetActiveViewOrCreate('RenderView')
# The view at the picture's size: a picture larger than its view scales the
# fonts up with it, and the legend's numbers run off the edge.
view.ViewSize = [1000, 800]
# Seen straight down, without perspective: the catalog's points, lifted above
# the image, then fall on their stars at any distance from the middle.
view.CameraParallelProjection = 1
view.OrientationAxesVisibility = 0
view.Background = [0.08, 0.08, 0.12]
try:
    view.UseColorPaletteForBackground = 0
except AttributeError:
    pass
# The star field on the sky, the catalog's stars over it: both in the "Sky" block.
field = ExtractBlock(Input=reader, Selectors=['/Root/Sky/image256x256_hdu2'])
shown = Show(field, view)
ColorBy(shown, ('CELLS', 'Star field'))
shown.LookupTable.ApplyPreset('Grayscale', True)
# From the sky's level to a bright star's wings, so that the faint stars show
# too: most of the catalog's are faint.
shown.LookupTable.RescaleTransferFunction(1000.0, 3000.0)
shown.LookupTable.AutomaticRescaleRangeMode = 'Never'

stars = ExtractBlock(Input=reader, Selectors=['/Root/Sky/STARS'])
points = Show(stars, view)
points.SetRepresentationType('Points')
points.PointSize = 6
# Just above the image's plane, so that no star hides behind its pixels.
points.Position = [0.0, 0.0, 0.001]
points.RenderPointsAsSpheres = 0
points.ColorArrayName = ['POINTS', '']
points.AmbientColor = points.DiffuseColor = [1.0, 0.55, 0.1]
shown.SetScalarBarVisibility(view, True)
bar = GetScalarBar(shown.LookupTable, view)
bar.ScalarBarLength = 0.5
bar.WindowLocation = 'Any Location'
bar.Position = [0.8, 0.25]
bar.Title = 'Star field [ADU]'
bar.ComponentTitle = ''
bar.TitleFontSize = 18
bar.LabelFontSize = 15
bar.RangeLabelFormat = '%.0f'
view.ResetCamera()
SaveScreenshot(png, view, ImageResolution=view.ViewSize, FontScaling='Do not scale fonts')
print('wrote', png)
