"""pvbatch healpix_catalog_look.py EXPORT.pvd OUT.png: the HEALPix map of the
export coloured by its column, its catalog as points over it (drawn 2 %
above the surface), seen from outside the sphere toward galactic
(285, -25), north up."""
import math
import sys

from paraview.simple import (ColorBy, CreateView, ExtractBlock, GetColorTransferFunction,
                             OpenDataFile, Render, SaveScreenshot, Show, Transform)

path, png = sys.argv[1], sys.argv[2]
reader = OpenDataFile(path)
reader.UpdatePipeline()
view = CreateView('RenderView')
view.ViewSize = [1000, 800]
view.OrientationAxesVisibility = 0
sky = ExtractBlock(Input=reader)
sky.Selectors = ['/Root/Sky/SKYMAP']
stars = ExtractBlock(Input=reader)
stars.Selectors = ['/Root/Sky/STARS']
map_display = Show(sky, view)
ColorBy(map_display, ('CELLS', 'SKYMAP/map/SIGNAL'))
GetColorTransferFunction('SKYMAP/map/SIGNAL').ApplyPreset('Inferno (matplotlib)', True)
GetColorTransferFunction('SKYMAP/map/SIGNAL').RescaleTransferFunction(0.0, 4.0)
# Drawn 2 % above the surface, so that it never hides them. (Points drawn as
# spheres vanish in places in ParaView 5.11's software rendering: squares.)
lifted = Transform(Input=stars)
lifted.Transform.Scale = [1.02, 1.02, 1.02]
star_display = Show(lifted, view)
star_display.SetRepresentationType('Points')
star_display.PointSize = 5
star_display.ColorArrayName = [None, "" ]
star_display.AmbientColor = star_display.DiffuseColor = [0.3, 0.9, 1.0]
lon, lat = math.radians(285.0), math.radians(-25.0)
camera = view.GetActiveCamera()
camera.SetFocalPoint(0.0, 0.0, 0.0)
camera.SetPosition(4.2 * math.cos(lat) * math.cos(lon), 4.2 * math.cos(lat) * math.sin(lon),
                   4.2 * math.sin(lat))
camera.SetViewUp(0.0, 0.0, 1.0)
Render(view)
SaveScreenshot(png, view, ImageResolution=[1000, 800])
