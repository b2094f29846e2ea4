"""Under mpirun -n N pvbatch --symmetric: each rank reads the whole meshes and
curves dealt to it, each equal to fitsprobe's export, and together the ranks
read every one of them exactly once."""
import json
import os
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
    os.makedirs(folder, exist_ok=True)
    for old in os.listdir(folder):
        os.remove(os.path.join(folder, old))
controller.Barrier()

files = [pvtest.SAMPLE]
flags = ['--tables', 'read']
expected, _ = pvtest.probe_export(files, flags, 'pieces-rank%d' % rank)
got = pvtest.output_of(simple.TolmarFITSReader(FileNames=files, Tables='Read'))
failures = []
if got.GetNumberOfBlocks() != expected.GetNumberOfBlocks():
    failures.append('%d blocks, the export %d' % (got.GetNumberOfBlocks(),
                                                  expected.GetNumberOfBlocks()))
expected_leaves = dict(pvtest.leaves(expected))
mine = []
for name, dataset in pvtest.leaves(got):
    mine.append(name)
    failures += pvtest._dataset_differences(name, dataset, expected_leaves.get(name))
with open(os.path.join(folder, 'rank%d.json' % rank), 'w') as out:
    json.dump({'read': mine, 'failures': failures, 'all': sorted(expected_leaves)}, out)
controller.Barrier()

status = 0
if rank == 0:
    reports = [json.load(open(os.path.join(folder, 'rank%d.json' % r))) for r in range(ranks)]
    read = [name for report in reports for name in report['read']]
    for r, report in enumerate(reports):
        print('rank %d read %s' % (r, report['read']))
        for failure in report['failures']:
            print('rank %d: %s' % (r, failure))
            status = 1
        if not report['read']:
            print('rank %d read nothing' % r)
            status = 1
    if sorted(read) != reports[0]['all']:
        print('the ranks read %s, the export holds %s' % (sorted(read), reports[0]['all']))
        status = 1
    print('PASS' if status == 0 else 'FAIL', flush=True)
    # pvbatch fails on an uncaught exception and still ends MPI on every rank.
    if status:
        raise AssertionError('the pieces are not the whole export')
