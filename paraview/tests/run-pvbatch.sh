#!/usr/bin/env bash
# Runs one of the reader's test scripts in pvbatch, with ParaView's Python
# modules from the unpacked python3-paraview (paraview/tools/unpack-python.sh);
# exits 77, which CTest counts as skipped, when they are not there.
#   run-pvbatch.sh [--ranks N MPIEXEC] SCRIPT
set -euo pipefail
ranks=0
if [ "${1:-}" = --ranks ]; then
  ranks=$2
  mpiexec=$3
  shift 3
fi
script=$1
site="${TOLMAR_PARAVIEW_PYTHON_ROOT:-}/usr/lib/python3/dist-packages"
if [ ! -f "$site/paraview/simple.py" ]; then
  echo "skipped: ParaView's Python modules are not unpacked under" \
    "'${TOLMAR_PARAVIEW_PYTHON_ROOT:-}' (paraview/tools/unpack-python.sh DIR)"
  exit 77
fi
if [ ! -f "${TOLMAR_READER_PLUGIN:-}" ]; then
  echo "The reader plug-in is not built: '${TOLMAR_READER_PLUGIN:-}'" >&2
  exit 1
fi
# Ahead of the system's dist-packages, which hold the system VTK's modules.
export PYTHONPATH="$site${PYTHONPATH:+:$PYTHONPATH}"
mkdir -p "$TOLMAR_TEST_DIR"
if [ "$ranks" -gt 0 ]; then
  extra=()
  [ "$(id -u)" -eq 0 ] && extra+=(--allow-run-as-root)
  exec "$mpiexec" "${extra[@]}" --oversubscribe -n "$ranks" pvbatch --symmetric "$script"
fi
exec pvbatch "$script"
