#!/usr/bin/env bash
# Installs the Debian packages the build needs, or, when not root, prints the
# exact command and fails.
set -euo pipefail

packages=(cmake make g++ pkg-config libcfitsio-dev libvtk9-dev libgtest-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev libopenmpi-dev openmpi-bin wcslib-dev zlib1g-dev libbz2-dev
  libdeflate-dev ncompress libhealpix-cxx-dev)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # Never at the price of another package: with its recommends, ParaView
  # would take the system VTK's Python and libvtk9-dev away.
  removed=$(apt-get install -s --no-install-recommends "${missing[@]}" | sed -n 's/^Remv \([^ ]*\).*/\1/p')
  if [ -n "$removed" ]; then
    echo "Installing ${missing[*]} would remove: $removed; not installing." >&2
    exit 1
  fi
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing Debian packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
