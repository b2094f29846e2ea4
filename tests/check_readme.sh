#!/bin/sh
# Fails when the README points outside the repository (a ../ path) or at a
# picture or file of the repository that is not there.
set -eu
root=$1
readme="$root/README.md"
status=0
if grep -n '\.\./' "$readme" >&2; then
  echo "README.md: the lines above point outside the repository" >&2
  status=1
fi
# Markdown links and pictures to paths in the repository: ](path) without a scheme.
for target in $(grep -o '](\([^)#:]*\))' "$readme" | sed 's/^](//; s/)$//'); do
  if [ ! -e "$root/$target" ]; then
    echo "README.md: $target is not in the repository" >&2
    status=1
  fi
done
[ $status = 0 ] && echo "README.md stays inside the repository"
exit $status
