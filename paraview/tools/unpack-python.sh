#!/usr/bin/env bash
# Unpacks Debian's python3-paraview, of the installed ParaView's version, into
# DIR without installing it: the package conflicts with the system VTK's
# Python (python3-vtk9, which libvtk9-dev needs). ParaView's Python modules
# (for pvbatch) and its VTK's wrapping hierarchy (for building the reader)
# come from there. Needs apt's package lists, not root.
#   paraview/tools/unpack-python.sh DIR
set -euo pipefail
[ $# -eq 1 ] || { sed -n 2,7p "$0"; exit 2; }
dest=$1
version=$(dpkg-query -W -f='${Version}' paraview 2>/dev/null) || {
  echo "The paraview package is not installed." >&2
  exit 1
}
if [ -f "$dest/.version" ] && [ "$(cat "$dest/.version")" = "$version" ]; then
  exit 0
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
if ! (cd "$tmp" && apt-get download -q "python3-paraview=$version" >"$tmp/log" 2>&1); then
  echo "Cannot download python3-paraview $version:" >&2
  cat "$tmp/log" >&2
  exit 1
fi
rm -rf "$dest"
mkdir -p "$dest"
dpkg -x "$tmp"/python3-paraview_*.deb "$dest"
echo "$version" >"$dest/.version"
