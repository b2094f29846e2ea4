# pvpython look.py EXPORT OUT.png [ARRAY]: what paraview-look runs in ParaView.
import os
import sys

# The unpacked python3-paraview must come before the system's VTK modules.
if os.environ.get('TOLMAR_PARAVIEW_SITE'):
    sys.path.insert(0, os.environ['TOLMAR_PARAVIEW_SITE'])

from paraview.simple import (ColorBy, GetActiveViewOrCreate, OpenDataFile, SaveScreenshot,
                             Show)
from paraview import servermanager


def blocks(data, depth=0):
    """The block tree of a composite dataset, one line a block."""
    lines = []
    if not data.IsA('vtkMultiBlockDataSet'):
        return lines
    for i in range(data.GetNumberOfBlocks()):
        name = data.GetMetaData(i).Get(data.NAME()) if data.HasMetaData(i) else ''
        child = data.GetBlock(i)
        kind = child.GetClassName() if child else 'empty'
        lines.append('  ' * depth + 'block %r %s' % (name, kind))
        if child:
            lines += blocks(child, depth + 1)
    return lines


path, png = sys.argv[1], sys.argv[2]
array = sys.argv[3] if len(sys.argv) > 3 else None
reader = OpenDataFile(path)
if reader is None:
    sys.exit('paraview-look: ParaView cannot open %s' % path)
reader.UpdatePipelineInformation()
times = list(getattr(reader, 'TimestepValues', None) or [])
reader.UpdatePipeline(times[0] if times else 0)
info = reader.GetDataInformation()
print('type', info.GetDataSetTypeAsString(), 'points', info.GetNumberOfPoints(),
      'cells', info.GetNumberOfCells())
print('bounds', [round(b, 9) for b in info.GetBounds()])
print('timesteps', times)
for line in blocks(servermanager.Fetch(reader)):
    print(line)
cellNames = []
for kind, arrays in (('cell', reader.CellData), ('point', reader.PointData)):
    for a in arrays:
        print(kind, 'array', repr(a.GetName()), 'components', a.GetNumberOfComponents(),
              'range', a.GetRange(-1))
        if kind == 'cell':
            cellNames.append(a.GetName())
view = GetActiveViewOrCreate('RenderView')
shown = Show(reader, view)
# ParaView draws a volume's outline only; a user picks Surface, and makes
# catalog points, single pixels by default, larger.
shown.SetRepresentationType('Surface')
shown.PointSize = 3
if array or cellNames:
    ColorBy(shown, ('CELLS', array or cellNames[0]))
    shown.RescaleTransferFunctionToDataRange(True, False)
view.ResetCamera()
SaveScreenshot(png, view, ImageResolution=[1000, 800])
print('wrote', png)
