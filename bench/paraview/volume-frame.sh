#!/usr/bin/env bash
# volume-frame.sh FITSPROBE FOLDER: runs volume_frame.py in pvbatch, with
# ParaView's Python modules from $TOLMAR_PARAVIEW_PYTHON_ROOT (the build's
# unpacked python3-paraview); says so and succeeds when they are missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
site="${TOLMAR_PARAVIEW_PYTHON_ROOT:-}/usr/lib/python3/dist-packages"
if ! command -v pvbatch >/dev/null 2>&1 || [ ! -f "$site/paraview/simple.py" ]; then
  echo "ParaView frame benchmark: skipped (pvbatch or ParaView's Python modules are missing)"
  exit 0
fi
export PYTHONPATH="$site${PYTHONPATH:+:$PYTHONPATH}"
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -n $((100 + RANDOM % 900)) pvbatch "$here/volume_frame.py" "$@"
fi
exec pvbatch "$here/volume_frame.py" "$@"
