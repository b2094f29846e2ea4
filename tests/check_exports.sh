#!/bin/sh
# Fails unless the plug-in's dynamic symbol table defines exactly its three entry points.
set -eu
plugin=$1
expected='GetGeneralInfo
GetMDServerInfo
TolmarPluginVersion'
listing=$(nm -D --defined-only "$plugin")
actual=$(printf '%s\n' "$listing" | awk 'NF { sub(/@.*/, "", $NF); print $NF }' | sort)
if [ "$actual" != "$expected" ]; then
  echo "$plugin defines these dynamic symbols:" >&2
  printf '%s\n' "$actual" >&2
  echo "expected exactly:" >&2
  printf '%s\n' "$expected" >&2
  exit 1
fi
echo "$plugin exports exactly: $(echo $actual)"
