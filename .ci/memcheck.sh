#!/usr/bin/env bash
# Runs each test executable of a built tree once under valgrind's memcheck, a
# few at a time. Fails on any invalid access, use of an unset value or
# definite leak, and on any failing test.
#
#   .ci/memcheck.sh [BUILD_DIR]     default build-valgrind; MEMCHECK_JOBS=n
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build-valgrind}" && pwd)"
jobs="${MEMCHECK_JOBS:-$(nproc)}"
logs="$build/memcheck"
rm -rf "$logs"
mkdir -p "$logs"

# One process per executable: gtest_discover_tests would start one per test,
# each paying valgrind's start-up.
mapfile -t executables < <(ctest --test-dir "$build" -N -V |
  sed -n 's/^.*Test command: \([^ ]*\).*$/\1/p' | grep "^$build/" | sort -u)
# The test suites alone: tools that a test runs with its arguments (fitsprobe
# exporting the sample) are exercised by the suites that drive them.
suites=()
for exe in "${executables[@]}"; do
  if "$exe" --gtest_list_tests >/dev/null 2>&1; then
    suites+=("$exe")
  fi
done
executables=("${suites[@]}")
if [ ${#executables[@]} -eq 0 ]; then
  echo "memcheck: no test executables under $build" >&2
  exit 1
fi

run_one() {
  local exe="$1" name
  name="$(basename "$exe")"
  if (cd "$build/tests" && valgrind --tool=memcheck --error-exitcode=99 \
    --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite \
    --num-callers=40 --gen-suppressions=all --suppressions="$root/.ci/valgrind.supp" \
    --log-file="$logs/$name.%p.valgrind" "$exe" >"$logs/$name.out" 2>&1); then
    echo "memcheck: $name clean"
  else
    echo "memcheck: $name FAILED (exit $?), see $logs/$name.*"
    return 1
  fi
}

failed=0
running=0
for exe in "${executables[@]}"; do
  run_one "$exe" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done

# A child that execs another program leaves a log without a summary.
for log in "$logs"/*.valgrind; do
  summary="$(sed -n 's/^==[0-9]*== ERROR SUMMARY: //p' "$log" | tail -1)"
  [ -n "$summary" ] && echo "$(basename "$log" .valgrind): $summary"
done
if [ "$failed" -ne 0 ]; then
  for log in "$logs"/*.valgrind; do
    if grep -q 'ERROR SUMMARY: [1-9]' "$log"; then
      echo "--- $log" >&2
      grep -v '^==[0-9]*== *$' "$log" | head -150 >&2
    fi
  done
  exit 1
fi
echo "memcheck: ${#executables[@]} test executables clean"
