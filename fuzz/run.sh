#!/usr/bin/env bash
# Builds the libFuzzer harness and fuzzes the plug-in for a bounded time.
# Fails, naming the inputs, when any run crashed, leaked, hung or took too much memory.
#
#   fuzz/run.sh [SECONDS]     default 120
#   FUZZ_BUILD=dir FUZZ_JOBS=n FUZZ_OUT=dir fuzz/run.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-120}"
build="${FUZZ_BUILD:-$root/build-fuzz}"
out="${FUZZ_OUT:-$root/fuzz-out}"
cores="$(nproc)"
jobs="${FUZZ_JOBS:-$((cores < 8 ? cores : 8))}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DTOLMAR_FUZZ=ON -DTOLMAR_BUILD_TESTS=OFF -DTOLMAR_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target fits_fuzzer make_fits_seeds -j "$cores"

rm -rf "$build/seeds" "$build/regressions" "$out"
mkdir -p "$build/seeds" "$build/regressions" "$build/corpus" "$out"
"$build/bin/make_fits_seeds" "$build/seeds"
# The plug-in's past findings; tests/corpus/cfitsio/ holds faults of CFITSIO
# itself that the plug-in cannot avoid, kept out of the run.
find "$root/tests/corpus" -maxdepth 1 -type f -exec cp {} "$build/regressions/" \;

if command -v llvm-symbolizer-14 >/dev/null; then
  export ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer-14)"
fi
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# A request beyond what any allocator can give (CFITSIO sizes some buffers
# from damaged headers) fails as it would outside the sanitizer; anything
# between -malloc_limit_mb and that still counts as a finding.
export ASAN_OPTIONS="allocator_may_return_null=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

# New inputs go to the first folder; the past findings are replayed as seeds,
# so one that comes back fails at once. The target's own output
# (CFITSIO's reports) is closed off; libFuzzer and the sanitizers keep theirs.
status=0
(cd "$out" && "$build/bin/fits_fuzzer" \
  -jobs="$jobs" -workers="$jobs" \
  -max_total_time="$seconds" -max_len=65536 -timeout=10 \
  -rss_limit_mb=2048 -malloc_limit_mb=1024 \
  -dict="$root/fuzz/fits.dict" -close_fd_mask=3 -print_final_stats=1 \
  -artifact_prefix="$out/" \
  "$build/corpus" "$build/seeds" "$build/regressions") >"$out/fuzz.log" 2>&1 || status=$?

executions="$(cat "$out"/fuzz-*.log 2>/dev/null |
  sed -n 's/^stat::number_of_executed_units: *//p' | awk '{n += $1} END {print n + 0}')"
echo "fuzz: $executions executions in $jobs jobs of ${seconds} s; logs in $out"

findings="$(find "$out" -maxdepth 1 -type f \
  \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | sort)"
if [ "$status" -ne 0 ] || [ -n "$findings" ]; then
  echo "fuzz: FAILED (exit $status); inputs:" >&2
  echo "${findings:-none written, see the logs}" >&2
  for log in "$out"/fuzz-*.log; do
    if grep -q -E 'ERROR|SUMMARY|deadly|out-of-memory|timeout' "$log"; then
      echo "--- $log" >&2
      grep -E -A40 'ERROR|deadly signal|out-of-memory|ALARM' "$log" | head -80 >&2
    fi
  done
  echo "Copy each input to tests/corpus/ once it is mended." >&2
  exit 1
fi
