#!/usr/bin/env bash
# Builds the libFuzzer harnesses and fuzzes the plug-in for a bounded time,
# each target of `targets` in turn.
# Fails, naming the inputs, when any run crashed, leaked, hung or took too much
# memory, unless the fault is a known one inside CFITSIO (fuzz/known-cfitsio-faults).
#
#   fuzz/run.sh [SECONDS]     default 120, for each target
#   FUZZ_BUILD=dir FUZZ_JOBS=n FUZZ_OUT=dir fuzz/run.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-120}"
build="${FUZZ_BUILD:-$root/build-fuzz}"
out="${FUZZ_OUT:-$root/fuzz-out}"
cores="$(nproc)"
jobs="${FUZZ_JOBS:-$((cores < 8 ? cores : 8))}"

# Each target is fuzz/<name>'s executable, with the seeds of fuzz/seeds/<name>/
# when there are any and the words of fuzz/<name less _fuzzer>.dict.
targets=(fits_fuzzer)
targets+=(expander_fuzzer) # the expanders of compressed files

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DTOLMAR_FUZZ=ON -DTOLMAR_BUILD_TESTS=OFF -DTOLMAR_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}" make_fits_seeds -j "$cores"

rm -rf "$build/seeds" "$build/regressions" "$out"
mkdir -p "$build/seeds" "$build/regressions" "$out"
"$build/bin/make_fits_seeds" "$build/seeds"
# The plug-in's past findings; tests/corpus/cfitsio/ holds faults of CFITSIO's
# tile decompressors that the plug-in cannot avoid, kept out of the run.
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
# so one that comes back fails at once. Fork mode keeps fuzzing past a
# finding; each is triaged below. The target's own output (CFITSIO's reports)
# is closed off; libFuzzer and the sanitizers keep theirs.
status=0
for target in "${targets[@]}"; do
  seeds="$build/seeds"
  if [ "$target" != fits_fuzzer ]; then
    seeds="$build/seeds-$target"
    rm -rf "$seeds" && mkdir -p "$seeds"
  fi
  if [ -d "$root/fuzz/seeds/$target" ]; then
    cp "$root/fuzz/seeds/$target"/* "$seeds/"
  fi
  mkdir -p "$build/corpus/$target" "$out/$target"
  (cd "$out/$target" && "$build/bin/$target" \
    -fork="$jobs" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
    -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    -rss_limit_mb=2048 -malloc_limit_mb=1024 \
    -dict="$root/fuzz/${target%_fuzzer}.dict" -close_fd_mask=3 \
    -artifact_prefix="$out/$target/" \
    "$build/corpus/$target" "$seeds" "$build/regressions") >"$out/$target/fuzz.log" 2>&1 ||
    status=$?
  executions="$(sed -n 's/^#\([0-9]*\):.*/\1/p' "$out/$target/fuzz.log" | tail -1)"
  echo "fuzz: $target: ${executions:-0} executions in ${seconds} s on $jobs workers;" \
    "log in $out/$target/fuzz.log"
done

# Which CFITSIO function a finding's report blames, if it is a known fault:
# the innermost frame in CFITSIO or in this project must be CFITSIO's, and
# that run of CFITSIO frames must name a function of fuzz/known-cfitsio-faults.
known_fault() {
  local known
  known="$(grep -v '^#' "$root/fuzz/known-cfitsio-faults" | awk 'NF {print $1}')"
  grep -E '^ *#[0-9]+ ' "$1" | awk -v root="$root" -v known="$known" '
    BEGIN { n = split(known, names, "\n"); for (i = 1; i <= n; i++) isKnown[names[i]] = 1 }
    index($0, root "/src/") || index($0, root "/host/") || index($0, root "/fuzz/") || /libvtk/ {
      exit
    }
    /libcfitsio\.so/ {
      inCfitsio = 1
      if ($3 == "in" && ($4 in isKnown)) { print $4; exit }
      next
    }
    inCfitsio { exit }'
}

failed=0
for input in $(find "$out" -mindepth 2 -maxdepth 2 -type f \( -name 'crash-*' -o -name 'leak-*' \
  -o -name 'timeout-*' -o -name 'oom-*' \) | sort); do
  report="$input.report"
  # CFITSIO is built without frame pointers: only the slow unwinder names the
  # CFITSIO function behind an allocation that leaked or was too large.
  ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0" \
    "$build/bin/$(basename "$(dirname "$input")")" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
    "$input" >"$report" 2>&1 || true
  fault="$(known_fault "$report")"
  if [ -n "$fault" ]; then
    echo "fuzz: known CFITSIO fault in $fault: $input"
  else
    echo "fuzz: FINDING $input (report: $report)" >&2
    grep -E 'ERROR|SUMMARY|^ *#[0-9]+ ' "$report" | head -40 >&2
    failed=1
  fi
done
if [ "$failed" -ne 0 ] || [ "$status" -ne 0 ]; then
  echo "fuzz: FAILED (libFuzzer exit $status). Mend each finding, copy its input to tests/corpus/." >&2
  exit 1
fi
