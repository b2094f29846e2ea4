#!/bin/sh
# tools/paraview/paraview-look: its usage and refusals always; with ParaView at
# hand (a pvpython found without installing), what it reports of an export and
# its screenshot. Without ParaView that part is skipped (status 77).
set -eu
look=$1
export_dir=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
if "$look" 2>"$out/usage"; then
  echo "paraview-look without arguments succeeded" >&2
  exit 1
fi
grep -q '^paraview-look EXPORT OUT.png \[ARRAY\]$' "$out/usage" || {
  echo "paraview-look printed no usage:" >&2
  cat "$out/usage" >&2
  exit 1
}
set +e
"$look" "$out/missing.pvd" "$out/a.png" 2>"$out/missing"
status=$?
set -e
[ $status = 1 ] && grep -q "no such export" "$out/missing" || {
  echo "paraview-look took a missing export (status $status)" >&2
  exit 1
}
unpacked="${TOLMAR_PARAVIEW:-$HOME/.cache/tolmar-paraview}"
if [ -z "${PVPYTHON:-}" ] && ! command -v pvpython >/dev/null 2>&1 &&
  [ ! -x "$unpacked/usr/bin/pvpython" ]; then
  echo "ParaView is not at hand: the look itself is skipped"
  exit 77
fi
"$look" "$export_dir/sample.pvd" "$out/sample.png" "Star field" >"$out/report"
cat "$out/report"
for line in "type vtkMultiBlockDataSet" "timesteps [60472.13333333333]" "block 'Sky'" \
  "block 'Pixels'" "cell array 'Star field'"; do
  grep -qF "$line" "$out/report" || {
    echo "paraview-look did not report: $line" >&2
    exit 1
  }
done
# A PNG of the asked size.
[ "$(head -c 8 "$out/sample.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] &&
  [ "$(od -An -tu1 -j16 -N8 "$out/sample.png" | tr -s ' ' | sed 's/^ //')" = "0 0 3 232 0 0 3 32" ] || {
  echo "paraview-look wrote no 1000 x 800 PNG" >&2
  exit 1
}
