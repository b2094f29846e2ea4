"""What the reader's pvbatch tests share: the fixtures, fitsprobe's exports
of the same files, the reader itself, and a comparison of two multiblocks."""
import json
import math
import os
import subprocess

from paraview.simple import LoadPlugin
from vtkmodules.vtkCommonCore import vtkOutputWindow, vtkStringOutputWindow
from vtkmodules.vtkIOXML import vtkXMLMultiBlockDataReader

TEST_DIR = os.environ['TOLMAR_TEST_DIR']
FITSPROBE = os.environ['TOLMAR_FITSPROBE']
SAMPLE = os.environ['TOLMAR_SAMPLE']
FIXTURES = os.path.join(TEST_DIR, 'fixtures')

_plugin_loaded = False


def load_reader(namespace):
    global _plugin_loaded
    if not _plugin_loaded:
        LoadPlugin(os.environ['TOLMAR_READER_PLUGIN'], remote=False, ns=namespace)
        _plugin_loaded = True


def make_fixtures():
    os.makedirs(FIXTURES, exist_ok=True)
    subprocess.run([os.environ['TOLMAR_FIXTURES'], FIXTURES], check=True)


def fixture(name):
    return os.path.join(FIXTURES, name)


def probe_export(files, flags=(), name='export'):
    """fitsprobe's export of the files with the flags: the multiblock of its
    first time step and the JSON report. In world coordinates the curves'
    collection of that time step joins it as one more block, "Curves", as the
    reader gives them."""
    folder = os.path.join(TEST_DIR, 'exports', name)
    subprocess.run(['rm', '-rf', folder], check=True)
    # Started from a rank of an MPI job, fitsprobe must not take itself for one.
    alone = {key: value for key, value in os.environ.items()
             if not key.startswith(('OMPI_', 'PMIX_', 'PMI_'))}
    run = subprocess.run([FITSPROBE, '--json', '--export', folder, '--name', 'x'] + list(flags)
                         + list(files), capture_output=True, text=True, env=alone)
    if run.returncode not in (0, 1):
        raise AssertionError('fitsprobe failed: ' + run.stderr)
    export = _read_vtm(os.path.join(folder, 'x_0.vtm'))
    curves = os.path.join(folder, 'x_curves_0.vtm')
    if os.path.exists(curves):
        at = export.GetNumberOfBlocks()
        export.SetBlock(at, _read_vtm(curves))
        export.GetMetaData(at).Set(export.NAME(), 'Curves')
    return export, json.loads(run.stdout)


def _read_vtm(path):
    reader = vtkXMLMultiBlockDataReader()
    reader.SetFileName(path)
    reader.Update()
    return reader.GetOutput()


def block_names(multiblock):
    return [_name(multiblock, i) for i in range(multiblock.GetNumberOfBlocks())]


def output_of(proxy, time=None):
    if time is None:
        proxy.UpdatePipeline()
    else:
        proxy.UpdatePipeline(time)
    return proxy.GetClientSideObject().GetOutputDataObject(0)


class OutputWindowCapture:
    """What VTK's output window receives while it lives."""

    def __enter__(self):
        self.previous = vtkOutputWindow.GetInstance()
        self.previous.Register(None)
        self.window = vtkStringOutputWindow()
        vtkOutputWindow.SetInstance(self.window)
        return self

    def text(self):
        return self.window.GetOutput()

    def __exit__(self, *exc):
        vtkOutputWindow.SetInstance(self.previous)
        self.previous.UnRegister(None)


def _name(composite, index):
    meta = composite.GetMetaData(index) if composite.HasMetaData(index) else None
    return meta.Get(composite.NAME()) if meta is not None else None


def _same_value(a, b):
    if isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b):
        return True
    return a == b


def _array_differences(where, a, b):
    if a.GetNumberOfComponents() != b.GetNumberOfComponents():
        return [where + ': components %d != %d' % (a.GetNumberOfComponents(),
                                                   b.GetNumberOfComponents())]
    if a.GetNumberOfValues() != b.GetNumberOfValues():
        return [where + ': %d != %d values' % (a.GetNumberOfValues(), b.GetNumberOfValues())]
    for i in range(a.GetNumberOfValues()):
        if not _same_value(a.GetValue(i), b.GetValue(i)):
            return [where + ': value %d is %r, not %r' % (i, a.GetValue(i), b.GetValue(i))]
    return []


def _attribute_differences(where, a, b):
    names_a = sorted(a.GetAbstractArray(i).GetName() for i in range(a.GetNumberOfArrays()))
    names_b = sorted(b.GetAbstractArray(i).GetName() for i in range(b.GetNumberOfArrays()))
    if names_a != names_b:
        return [where + ': arrays %r != %r' % (names_a, names_b)]
    found = []
    for name in names_a:
        found += _array_differences(where + '/' + name, a.GetAbstractArray(name),
                                    b.GetAbstractArray(name))
    return found


def _image_axes(image):
    """The node coordinates along each axis of image data, as a rectilinear grid has them."""
    origin, spacing, dims = image.GetOrigin(), image.GetSpacing(), image.GetDimensions()
    direction = image.GetDirectionMatrix()
    return [[origin[a] + i * spacing[a] * direction.GetElement(a, a) for i in range(dims[a])]
            for a in range(3)]


def _image_against_grid(where, image, grid):
    """fitsprobe exports an evenly spaced mesh as image data where the reader
    gives the host's rectilinear grid: the same nodes, to the rounding of
    origin + index x spacing, and the same arrays."""
    if image.GetDimensions() != grid.GetDimensions():
        return [where + ': dimensions %r != %r' % (image.GetDimensions(), grid.GetDimensions())]
    found = []
    coordinates = (grid.GetXCoordinates(), grid.GetYCoordinates(), grid.GetZCoordinates())
    for axis, values in enumerate(_image_axes(image)):
        for i, value in enumerate(values):
            exact = coordinates[axis].GetValue(i)
            if abs(value - exact) > 1e-12 * (1 + abs(exact)):
                found.append('%s/%s: node %d at %r, not %r' % (where, 'XYZ'[axis], i, value, exact))
                break
    found += _attribute_differences(where + ' point data', image.GetPointData(),
                                    grid.GetPointData())
    found += _attribute_differences(where + ' cell data', image.GetCellData(), grid.GetCellData())
    found += _attribute_differences(where + ' field data', image.GetFieldData(),
                                    grid.GetFieldData())
    return found


def _dataset_differences(where, a, b):
    if (a is None) != (b is None):
        return [where + ': %s != %s' % (a and a.GetClassName(), b and b.GetClassName())]
    if a is None:
        return []
    if a.IsA('vtkImageData') and b.IsA('vtkRectilinearGrid'):
        return _image_against_grid(where, a, b)
    if b.IsA('vtkImageData') and a.IsA('vtkRectilinearGrid'):
        return _image_against_grid(where, b, a)
    if a.GetClassName() != b.GetClassName():
        return [where + ': %s != %s' % (a.GetClassName(), b.GetClassName())]
    found = []
    if a.IsA('vtkRectilinearGrid'):
        if a.GetDimensions() != b.GetDimensions():
            return [where + ': dimensions %r != %r' % (a.GetDimensions(), b.GetDimensions())]
        for axis, get in (('X', 'GetXCoordinates'), ('Y', 'GetYCoordinates'),
                          ('Z', 'GetZCoordinates')):
            found += _array_differences(where + '/' + axis, getattr(a, get)(), getattr(b, get)())
    elif a.IsA('vtkImageData'):
        for what in ('GetDimensions', 'GetOrigin', 'GetSpacing'):
            if getattr(a, what)() != getattr(b, what)():
                return [where + ': %s %r != %r' % (what[3:].lower(), getattr(a, what)(),
                                                   getattr(b, what)())]
        if _image_axes(a) != _image_axes(b):
            return [where + ': directions differ']
    elif a.GetNumberOfPoints() != b.GetNumberOfPoints():
        return [where + ': %d != %d points' % (a.GetNumberOfPoints(), b.GetNumberOfPoints())]
    elif a.GetPoints() is not None:
        found += _array_differences(where + '/points', a.GetPoints().GetData(),
                                    b.GetPoints().GetData())
    found += _attribute_differences(where + ' point data', a.GetPointData(), b.GetPointData())
    found += _attribute_differences(where + ' cell data', a.GetCellData(), b.GetCellData())
    found += _attribute_differences(where + ' field data', a.GetFieldData(), b.GetFieldData())
    return found


def differences(a, b, where=''):
    """Every way two multiblocks differ, as text; empty when they are equal."""
    if a.GetNumberOfBlocks() != b.GetNumberOfBlocks():
        return [where + ': %d != %d blocks (%r, %r)' % (
            a.GetNumberOfBlocks(), b.GetNumberOfBlocks(),
            [_name(a, i) for i in range(a.GetNumberOfBlocks())],
            [_name(b, i) for i in range(b.GetNumberOfBlocks())])]
    found = []
    for i in range(a.GetNumberOfBlocks()):
        name_a, name_b = _name(a, i), _name(b, i)
        here = '%s/%s' % (where, name_a)
        if name_a != name_b:
            found.append(here + ': named %r, not %r' % (name_a, name_b))
            continue
        block_a, block_b = a.GetBlock(i), b.GetBlock(i)
        if block_a is not None and block_a.IsA('vtkMultiBlockDataSet'):
            if block_b is None or not block_b.IsA('vtkMultiBlockDataSet'):
                found.append(here + ': a multiblock against %r' % block_b)
            else:
                found += differences(block_a, block_b, here)
        else:
            found += _dataset_differences(here, block_a, block_b)
    return found


def leaves(multiblock):
    """(mesh or curve name, dataset) of every dataset in a reader's output,
    in the groups too ("Sky", "Pixels", "Curves")."""
    found = []
    for i in range(multiblock.GetNumberOfBlocks()):
        child = multiblock.GetBlock(i)
        if child is None or not child.IsA('vtkMultiBlockDataSet'):
            continue
        first = child.GetBlock(0) if child.GetNumberOfBlocks() else None
        if first is not None and not first.IsA('vtkMultiBlockDataSet'):
            found.append((_name(multiblock, i), first))
        elif first is not None or child.GetNumberOfBlocks() > 1:
            found += leaves(child)
    return found
