"""Under mpirun -n N pvbatch --symmetric: rank K reads piece K of N, the
plug-in's slab K of N of every image along its slowest axis, placed at its
extent in the whole grid; curves and catalogs come whole on rank 0 and not on
the others. Laid end to end, the slabs are fitsprobe's export of the whole
file: its values, and its nodes with the shared boundary planes counted once."""
import json
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pvtest  # noqa: E402
from paraview import simple  # noqa: E402
from vtkmodules.vtkParallelCore import vtkMultiProcessController  # noqa: E402

pvtest.load_reader(simple.__dict__)
controller = vtkMultiProcessController.GetGlobalController()
rank, ranks = controller.GetLocalProcessId(), controller.GetNumberOfProcesses()
folder = os.path.join(pvtest.TEST_DIR, 'pieces')
if rank == 0:
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    pvtest.make_fixtures()
controller.Barrier()

# label, file, the reader's properties, fitsprobe's flags for the same read.
CASES = [
    ('cube', pvtest.fixture('cube.fits'), {}, []),
    ('cube on the sky', pvtest.fixture('cube.fits'), {'Coordinates': 'World'},
     ['--coordinates', 'world']),
    ('cube blocked', pvtest.fixture('cube.fits'), {'Resolution': '2'}, ['--resolution', '2']),
    ('cube placed', pvtest.fixture('cube.fits'), {'Coordinates': 'World', 'Placement': '0.05'},
     ['--coordinates', 'world', '--placement', '0.05']),
    ('sample with tables', pvtest.SAMPLE, {'Tables': 'Read'}, ['--tables', 'read']),
    ('sample on the sky', pvtest.SAMPLE, {'Coordinates': 'World', 'Tables': 'Read'},
     ['--coordinates', 'world', '--tables', 'read']),
]
SLAB_FIELDS = ('Piece', 'PieceExtent', 'WholeExtent')


def field(dataset, name):
    array = dataset.GetFieldData().GetArray(name)
    return None if array is None else [int(array.GetValue(i))
                                       for i in range(array.GetNumberOfValues())]


def points(dataset):
    return [list(dataset.GetPoint(i)) for i in range(dataset.GetNumberOfPoints())]


def values(array):
    return [array.GetValue(i) for i in range(array.GetNumberOfValues())]


def attribute(data):
    return {data.GetAbstractArray(i).GetName(): values(data.GetAbstractArray(i))
            for i in range(data.GetNumberOfArrays())}


def facts_of(dataset):
    """A dataset as rank 0 gets it: its extent and slab fields, nodes and arrays.
    (In pvbatch VTK's XML writers are ParaView's parallel ones, collective
    over the ranks, so they cannot carry one rank's data.)"""
    facts = {'class': dataset.GetClassName(), 'piece': field(dataset, 'Piece'),
             'pieceExtent': field(dataset, 'PieceExtent'),
             'wholeExtent': field(dataset, 'WholeExtent'), 'points': points(dataset),
             'cells': attribute(dataset.GetCellData()), 'fields': attribute(dataset.GetFieldData()),
             'zones': dataset.GetNumberOfCells()}
    if hasattr(dataset, 'GetExtent'):
        facts['extent'] = list(dataset.GetExtent())
    return facts


def same(a, b):
    return len(a) == len(b) and all(same(x, y) if isinstance(x, list) else
                                    pvtest._same_value(x, y) for x, y in zip(a, b))


def near(a, b):
    return len(a) == len(b) and all(abs(x - y) <= 1e-12 * (1 + abs(y))
                                    for p, q in zip(a, b) for x, y in zip(p, q))


def union_failures(where, slabs, whole):
    """The slabs' facts (one per rank, in rank order) against the whole export."""
    failures = []
    dims = whole.GetDimensions()
    axis = [a for a in range(3) if dims[a] > 1][-1]
    plane = 1
    for a in range(axis):
        plane *= dims[a]
    whole_extent = [0, dims[0] - 1, 0, dims[1] - 1, 0, dims[2] - 1]
    even = whole.IsA('vtkImageData')
    start = 0
    for k, slab in enumerate(slabs):
        here = '%s piece %d' % (where, k)
        if slab['piece'] != [k, ranks]:
            failures.append('%s: field Piece %r' % (here, slab['piece']))
        if slab['wholeExtent'] != whole_extent:
            failures.append('%s: WholeExtent %r, the whole %r' % (here, slab['wholeExtent'],
                                                                 whole_extent))
        extent = slab.get('extent')
        if extent != slab['pieceExtent']:
            failures.append('%s: extent %r, PieceExtent %r' % (here, extent, slab['pieceExtent']))
        elif extent[2 * axis] != start:
            failures.append('%s: starts at node %d, the piece before ended at %d'
                            % (here, extent[2 * axis], start))
        else:
            start = extent[2 * axis + 1]
        # fitsprobe exports an evenly spaced grid as image data, the reader gives
        # the host's rectilinear grid.
        expected = 'vtkRectilinearGrid' if even else whole.GetClassName()
        if slab['class'] != expected:
            failures.append('%s: %s, the whole %s' % (here, slab['class'], whole.GetClassName()))
    if start != dims[axis] - 1:
        failures.append('%s: the pieces end at node %d of %d' % (where, start, dims[axis] - 1))
    # Nodes: every slab after the first starts on the plane its neighbour ends on.
    joined = slabs[0]['points']
    for k in range(1, len(slabs)):
        mine = slabs[k]['points']
        if not same(mine[:plane], joined[-plane:]):
            failures.append('%s piece %d: its first plane of nodes is not the last of piece %d'
                            % (where, k, k - 1))
        joined = joined + mine[plane:]
    # Image data's nodes are origin + index x spacing: the grid's to their rounding.
    if not (near(joined, points(whole)) if even else same(joined, points(whole))):
        failures.append('%s: %d nodes laid end to end, the whole %d, or at other positions'
                        % (where, len(joined), whole.GetNumberOfPoints()))
    # Values: zones run along the slowest axis last, so the slabs' concatenate.
    for name, expected in attribute(whole.GetCellData()).items():
        joined = [value for slab in slabs for value in slab['cells'].get(name, [None])]
        if not same(joined, expected):
            failures.append("%s/%s: the pieces' %d values are not the whole's %d"
                            % (where, name, len(joined), len(expected)))
    zones = [slab['zones'] for slab in slabs]
    if sum(zones) != whole.GetNumberOfCells() or 0 in zones:
        failures.append('%s: %r zones, the whole %d' % (where, zones, whole.GetNumberOfCells()))
    # The other fields are the whole's.
    expected = attribute(whole.GetFieldData())
    for k, slab in enumerate(slabs):
        fields = {name: got for name, got in slab['fields'].items() if name not in SLAB_FIELDS}
        if sorted(fields) != sorted(expected) or \
                not all(same(fields[name], expected[name]) for name in expected):
            failures.append('%s piece %d: fields %r, the whole %r' % (where, k, fields, expected))
    return failures


status = 0
for number, (label, path, properties, flags) in enumerate(CASES):
    got = pvtest.output_of(simple.TolmarFITSReader(FileNames=[path], **properties))
    leaves = pvtest.leaves(got)
    with open(os.path.join(folder, 'case%d_rank%d.json' % (number, rank)), 'w') as out:
        json.dump({'names': pvtest.block_names(got),
                   'leaves': {name: facts_of(dataset) for name, dataset in leaves}}, out)
    # What is not cut in slabs is compared on rank 0, where it was read.
    if rank == 0:
        kept = {name: dataset for name, dataset in leaves if field(dataset, 'Piece') is None}
    controller.Barrier()
    if rank != 0:
        continue

    failures = []
    whole, _ = pvtest.probe_export([path], flags, 'pieces-' + label.replace(' ', '-'))
    wholes = dict(pvtest.leaves(whole))
    reports = [json.load(open(os.path.join(folder, 'case%d_rank%d.json' % (number, r))))
               for r in range(ranks)]
    for r, report in enumerate(reports):
        if report['names'] != pvtest.block_names(whole):
            failures.append('rank %d: blocks %r, the export %r' % (r, report['names'],
                                                                   pvtest.block_names(whole)))
    slabbed = 0
    for name, dataset in wholes.items():
        holders = [r for r in range(ranks) if name in reports[r]['leaves']]
        if name in kept:
            # Not cut in slabs: whole on rank 0 alone.
            if holders != [0]:
                failures.append('%s: held by ranks %r, not by rank 0 alone' % (name, holders))
            failures += pvtest._dataset_differences(name, kept[name], dataset)
            continue
        slabbed += 1
        if holders != list(range(ranks)):
            failures.append('%s: held by ranks %r, not by every rank' % (name, holders))
            continue
        failures += union_failures(name, [reports[r]['leaves'][name] for r in range(ranks)],
                                   dataset)
    if not slabbed:
        failures.append('no image was read in pieces')
    print('%s: %d images in %d pieces, %d datasets whole on rank 0'
          % (label, slabbed, ranks, len(wholes) - slabbed), flush=True)
    for failure in failures:
        print('%s: %s' % (label, failure), flush=True)
    status |= bool(failures)

if rank == 0:
    print('PASS' if status == 0 else 'FAIL', flush=True)
    # pvbatch fails on an uncaught exception and still ends MPI on every rank.
    if status:
        raise AssertionError('the pieces are not the whole export')
