"""The ParaView reader, run in pvbatch: what it gives equals fitsprobe's
export of the same files with the same options, a series has its
observation times, and what the plug-in refuses reaches the output window."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pvtest  # noqa: E402
from paraview import simple  # noqa: E402

pvtest.load_reader(simple.__dict__)


def setUpModule():
    pvtest.make_fixtures()


def reader(files, **properties):
    return simple.TolmarFITSReader(FileNames=list(files), **properties)


class SameBlocksAsTheExport(unittest.TestCase):
    def test_files_give_fitsprobes_blocks_names_and_values(self):
        world = ({'Coordinates': 'World', 'Tables': 'Read'},
                 ['--coordinates', 'world', '--tables', 'read'])
        cases = [
            ('sample', [pvtest.SAMPLE], ({}, []), 4),
            ('sample on the sky', [pvtest.SAMPLE], world, 3),
            ('tile-compressed', [pvtest.fixture('tiles.fz')], ({}, []), 1),
        ]
        for label, files, (properties, flags), blocks in cases:
            with self.subTest(label):
                expected, _ = pvtest.probe_export(files, flags, name=label)
                got = pvtest.output_of(reader(files, **properties))
                self.assertEqual(got.GetNumberOfBlocks(), blocks)
                self.assertEqual(pvtest.differences(got, expected), [])
                # The comparison sees values: a changed pixel is a difference.
                leaf = next(dataset for _, dataset in pvtest.leaves(got)
                            if dataset.GetCellData().GetNumberOfArrays())
                values = leaf.GetCellData().GetArray(0)
                values.SetValue(5, values.GetValue(5) + 1.0)
                self.assertNotEqual(pvtest.differences(got, expected), [])

    def test_on_the_sky_the_images_lie_in_sky_and_the_curves_apart(self):
        got = pvtest.output_of(reader([pvtest.SAMPLE], Coordinates='World', Tables='Read'))
        self.assertEqual(pvtest.block_names(got), ['Sky', 'Pixels', 'Curves'])
        sky, pixels, curves = (got.GetBlock(i) for i in range(3))
        # The sample is one field: every image and the catalog are placed on it.
        self.assertEqual(pixels.GetNumberOfBlocks(), 0)
        on_sky = dict(pvtest.leaves(sky))
        self.assertIn('STARS', on_sky)
        self.assertEqual(on_sky['STARS'].GetClassName(), 'vtkPolyData')
        for name, dataset in on_sky.items():
            with self.subTest(name):
                self.assertGreater(dataset.GetNumberOfCells() + dataset.GetNumberOfPoints(), 0)
        self.assertGreaterEqual(sum(1 for d in on_sky.values() if d.GetCellData()
                                    .GetNumberOfArrays()), 3)
        # Curves lie along a single axis: nothing of them is on the sky.
        along = pvtest.leaves(curves)
        self.assertTrue(along)
        for name, dataset in along:
            with self.subTest(name):
                self.assertNotIn(name, on_sky)
                self.assertEqual(dataset.GetDimensions()[1:], (1, 1))

    def test_the_reader_claims_the_fits_extensions_and_their_compressions(self):
        factory = simple.servermanager.vtkSMProxyManager.GetProxyManager().GetReaderFactory()
        session = simple.servermanager.ActiveConnection.Session
        for name, claimed in [('a.fits', True), ('a.fit', True), ('a.fts', True), ('a.fz', True),
                              ('a.fits.gz', True), ('a.fit.bz2', True), ('a.fts.Z', True),
                              ('a.fz.zip', True), ('a.fits.txt', False), ('a.gz', False)]:
            with self.subTest(name):
                path = os.path.join(pvtest.TEST_DIR, name)
                open(path, 'wb').close()
                readers = []
                if factory.CanReadFile(path, session):
                    readers.append(factory.GetReaderName())
                self.assertEqual('TolmarFITSReader' in readers, claimed, readers)


class Options(unittest.TestCase):
    # file, the baseline's properties and fitsprobe flags, then the option's.
    cases = [
        ('Coordinates', pvtest.SAMPLE, {}, [], {'Coordinates': 'World'},
         ['--coordinates', 'world']),
        ('Undefined pixels', 'blanked.fits', {}, [], {'Undefinedpixels': 'NaN'}, ['--blank', 'nan']),
        ('Sky reference', 'cube.fits', {'Coordinates': 'World'}, ['--coordinates', 'world'],
         {'Skyreference': '149.9,2.1'}, ['--sky-reference', '149.9,2.1']),
        ('Spectral scale', 'cube.fits', {'Coordinates': 'World'}, ['--coordinates', 'world'],
         {'Spectralscale': 'auto'}, ['--spectral-scale', 'auto']),
        ('Tables', pvtest.SAMPLE, {}, [], {'Tables': 'Read'}, ['--tables', 'read']),
        ('Array name', pvtest.SAMPLE, {'Coordinates': 'World'}, ['--coordinates', 'world'],
         {'Arrayname': 'flux'}, ['--array-name', 'flux']),
        ('Resolution', 'cube.fits', {}, [], {'Resolution': '2'}, ['--resolution', '2']),
        ('Resolution on the sky', 'cube.fits', {'Coordinates': 'World'},
         ['--coordinates', 'world'], {'Resolution': '3,2,4'}, ['--resolution', '3,2,4']),
        ('Resolution of the sample', pvtest.SAMPLE, {'Tables': 'Read'}, ['--tables', 'read'],
         {'Resolution': 'Fit', 'LargestarrayMB': '0.05'},
         ['--resolution', 'fit', '--largest-array', '0.05']),
        # The cube's 4608 bytes fit in 1024 MB: "Fit" reads it whole until the limit drops.
        ('Largest array (MB)', 'cube.fits', {'Resolution': 'Fit'}, ['--resolution', 'fit'],
         {'LargestarrayMB': '0.002'}, ['--largest-array', '0.002']),
        # The cube's small TAN field lies within 0.05 pixels of a rectilinear grid.
        ('Placement', 'cube.fits', {'Coordinates': 'World'}, ['--coordinates', 'world'],
         {'Placement': '0.05'}, ['--placement', '0.05']),
        ('Placement of the sample', pvtest.SAMPLE, {'Coordinates': 'World', 'Tables': 'Read'},
         ['--coordinates', 'world', '--tables', 'read'], {'Placement': '0.05'},
         ['--placement', '0.05']),
        ('Sky frame', pvtest.SAMPLE, {'Coordinates': 'World', 'Tables': 'Read'},
         ['--coordinates', 'world', '--tables', 'read'], {'Skyframe': 'Sphere'},
         ['--sky-frame', 'sphere']),
    ]

    def test_each_option_changes_the_read_as_it_changes_the_export(self):
        for label, name, base, base_flags, option, flags in self.cases:
            with self.subTest(label):
                path = name if os.path.isabs(name) else pvtest.fixture(name)
                baseline, _ = pvtest.probe_export([path], base_flags, 'base')
                changed, _ = pvtest.probe_export([path], base_flags + flags, 'option')
                self.assertNotEqual(pvtest.differences(changed, baseline), [],
                                    'the option changes nothing in the export')
                proxy = reader([path], **base)
                self.assertEqual(pvtest.differences(pvtest.output_of(proxy), baseline), [])
                # The same reader, its property changed, reads the file again.
                for key, value in option.items():
                    setattr(proxy, key, value)
                self.assertEqual(pvtest.differences(pvtest.output_of(proxy), changed), [])

    def test_a_value_the_plug_in_refuses_reaches_the_output_window(self):
        for option, value, label in [('Spectralscale', '-2', 'Spectral scale'),
                                     ('Resolution', '0', 'Resolution'),
                                     ('LargestarrayMB', 'lots', 'Largest array (MB)'),
                                     ('Placement', '-1', 'Placement')]:
            with self.subTest(label):
                with pvtest.OutputWindowCapture() as window:
                    proxy = reader([pvtest.SAMPLE], **{option: value})
                    proxy.UpdatePipeline()
                self.assertIn('The FITS read option "%s" cannot be "%s"' % (label, value),
                              window.text())

    def test_the_text_options_default_to_the_plug_ins_defaults(self):
        proxy = reader([pvtest.fixture('cube.fits')])
        self.assertEqual((proxy.Resolution, proxy.LargestarrayMB, proxy.Placement),
                         ('Full', '1024', 'Exact'))


class Pieces(unittest.TestCase):
    """A piece request as pvserver's ranks make it, here in one process."""

    def piece(self, proxy, k, n):
        algorithm = proxy.GetClientSideObject()
        algorithm.UpdatePiece(k, n, 0)
        return algorithm.GetOutputDataObject(0)

    def test_a_piece_is_its_slab_of_every_image_and_curves_come_in_piece_0(self):
        proxy = reader([pvtest.SAMPLE], Tables='Read')
        whole = dict(pvtest.leaves(pvtest.output_of(proxy)))
        first, second = (dict(pvtest.leaves(self.piece(proxy, k, 2))) for k in (0, 1))
        curves = sorted(name for name, d in whole.items() if d.IsA('vtkPolyData') or
                        d.GetDimensions()[1:] == (1, 1))
        self.assertTrue(curves)
        self.assertEqual(sorted(first), sorted(whole))
        self.assertEqual(sorted(second), sorted(set(whole) - set(curves)))
        for name in curves:
            self.assertEqual(pvtest._dataset_differences(name, first[name], whole[name]), [])
        for name, dataset in second.items():
            with self.subTest(name):
                piece = dataset.GetFieldData().GetArray('Piece')
                self.assertEqual((piece.GetValue(0), piece.GetValue(1)), (1, 2))
                self.assertEqual(first[name].GetNumberOfCells() + dataset.GetNumberOfCells(),
                                 whole[name].GetNumberOfCells())
                extent = dataset.GetFieldData().GetArray('PieceExtent')
                self.assertEqual(list(dataset.GetExtent()), [int(extent.GetValue(i))
                                                             for i in range(6)])
        # Back to one piece: the whole, as before.
        self.assertEqual(pvtest.differences(self.piece(proxy, 0, 1), pvtest.output_of(proxy)), [])

    def test_a_piece_past_the_last_plane_holds_nothing_and_says_nothing(self):
        proxy = reader([pvtest.fixture('cube.fits')])
        with pvtest.OutputWindowCapture() as window:
            # The cube has 6 planes: pieces 6 and 7 of 8 hold none.
            last = [d.GetNumberOfCells() for _, d in pvtest.leaves(self.piece(proxy, 5, 8))]
            past = self.piece(proxy, 7, 8)
        self.assertEqual(last, [16 * 12])
        self.assertEqual(pvtest.block_names(past), ['image16x12x6'])
        self.assertEqual(pvtest.leaves(past), [])
        self.assertEqual(window.text(), '')


class Series(unittest.TestCase):
    def test_a_series_has_its_files_observation_times_as_mjd(self):
        files = [pvtest.fixture('timed_%04d.fits' % i) for i in (1, 2, 3)]
        proxy = reader(files)
        proxy.UpdatePipelineInformation()
        # MJD-OBS; DATE-OBS 2023-02-26T12:00:00; DATE-BEG 2023-02-27T18:00:00.0.
        self.assertEqual(list(proxy.TimestepValues), [60000.25, 60001.5, 60002.75])
        for step, time in enumerate(proxy.TimestepValues):
            expected, _ = pvtest.probe_export([files[step]], name='step%d' % step)
            got = pvtest.output_of(proxy, time)
            self.assertEqual(pvtest.differences(got, expected), [], 'step %d' % step)
            frame = pvtest.leaves(got)[0][1].GetCellData().GetArray('Frame')
            self.assertEqual(frame.GetValue(0), 100.0 * step)
            # Every dataset carries its step's time, as the export's grids do.
            for name, dataset in pvtest.leaves(got):
                self.assertEqual(dataset.GetFieldData().GetArray('TimeValue').GetValue(0), time,
                                 name)

    def test_a_series_without_times_keeps_indices_with_a_warning(self):
        files = [pvtest.fixture('untimed_%04d.fits' % i) for i in (1, 2)]
        with pvtest.OutputWindowCapture() as window:
            proxy = reader(files)
            proxy.UpdatePipelineInformation()
        self.assertEqual(list(proxy.TimestepValues), [0.0, 1.0])
        # The export's warnings, one per file without a time.
        for step, path in enumerate(files):
            self.assertIn('Timestep %d (%s) has no observation time' % (step, path),
                          window.text())


class Refusals(unittest.TestCase):
    def test_a_hostile_file_gives_its_refusal_and_the_rest_is_read(self):
        path = pvtest.fixture('hostile.fits')
        expected, report = pvtest.probe_export([path], name='hostile')
        # fitsprobe's report holds the first failure of each file.
        error = report[0]['error']
        self.assertTrue(error)
        with pvtest.OutputWindowCapture() as window:
            got = pvtest.output_of(reader([path]))
        self.assertIn(path + ': ' + error, window.text())
        self.assertEqual(pvtest.differences(got, expected), [])
        fine = dict(pvtest.leaves(got))['image10x10'].GetCellData().GetArray('Fine')
        self.assertEqual(fine.GetNumberOfTuples(), 100)


def package_files(package):
    """The real paths of a Debian package's files; empty when it is not installed."""
    run = subprocess.run(['dpkg-query', '-L', package], capture_output=True, text=True)
    return {os.path.realpath(line) for line in run.stdout.splitlines()} if run.returncode == 0 \
        else set()


class OneVtk(unittest.TestCase):
    def test_the_process_that_read_a_file_maps_only_paraviews_vtk(self):
        pvtest.output_of(reader([pvtest.SAMPLE]))
        with open('/proc/self/maps') as maps:
            libraries = {os.path.realpath(line.split()[-1]) for line in maps
                         if '.so' in line.split()[-1]}
        vtk = {path for path in libraries if os.path.basename(path).startswith('libvtk')}
        self.assertIn('libvtkCommonCore-pv5.11.so',
                      {os.path.basename(path).split('.so')[0] + '.so' for path in vtk})
        # Every VTK library mapped is ParaView's; none is the system VTK's.
        paraview = package_files('paraview')
        self.assertEqual(sorted(vtk - paraview), [])
        self.assertEqual(sorted(libraries & package_files('libvtk9.1')), [])
        plugin = [path for path in libraries if path.endswith('libMFITSDatabase.so')]
        self.assertEqual(len(plugin), 1)
        # The plug-in and the host layer are the ParaView flavour's, beside the reader.
        flavour = os.path.realpath(os.path.join(os.environ['TOLMAR_READER_PLUGIN'],
                                                *['..'] * 4))
        host = [path for path in libraries if 'libtolmar_' in path]
        self.assertTrue(host)
        for path in plugin + host:
            self.assertTrue(path.startswith(flavour + '/'), path)


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0], '-v'])
