#!/usr/bin/env bash
# Builds the libFuzzer targets and fuzzes each in turn, the time shared
# between them. Fails, naming the inputs, when any run crashed, leaked, hung
# or took too much memory, unless the fault is a known one inside CFITSIO
# (fuzz/known-cfitsio-faults).
#
#   fuzz/run.sh [SECONDS]     default 120, for all targets together
#   FUZZ_BUILD=dir FUZZ_JOBS=n FUZZ_OUT=dir fuzz/run.sh
set -euo pipefail

# The targets, one a line: the fuzzer, the program that writes its seeds into
# the folder it is given ("-" for none), and its dictionary in fuzz/. Seeds
# kept in fuzz/seeds/<fuzzer>/ are added to what the program writes.
targets=(
  "fits_fuzzer make_fits_seeds fits.dict"
  "wcs_fuzzer make_wcs_seeds wcs.dict"
  "expander_fuzzer - expander.dict"
)

root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-120}"
build="${FUZZ_BUILD:-$root/build-fuzz}"
out="${FUZZ_OUT:-$root/fuzz-out}"
cores="$(nproc)"
jobs="${FUZZ_JOBS:-$((cores < 8 ? cores : 8))}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DTOLMAR_FUZZ=ON -DTOLMAR_BUILD_TESTS=OFF -DTOLMAR_BUILD_BENCHMARKS=OFF >/dev/null
built=()
for target in "${targets[@]}"; do
  read -r fuzzer seeder _ <<<"$target"
  built+=("$fuzzer")
  [ "$seeder" = - ] || built+=("$seeder")
done
cmake --build "$build" --target "${built[@]}" -j "$cores"

rm -rf "$build/seeds" "$build/regressions" "$out"
mkdir -p "$build/seeds" "$build/regressions" "$build/corpus" "$out"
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

# New inputs go to each target's first folder; the past findings are replayed
# as seeds of every target, so one that comes back fails at once. Fork mode
# keeps fuzzing past a finding; each is triaged below. The target's own output
# (CFITSIO's reports) is closed off; libFuzzer and the sanitizers keep theirs.
share=$((seconds / ${#targets[@]}))
share=$((share > 0 ? share : 1))
status=0
for target in "${targets[@]}"; do
  read -r fuzzer seeder dict <<<"$target"
  mkdir -p "$build/seeds/$fuzzer" "$build/corpus/$fuzzer" "$out/$fuzzer"
  [ "$seeder" = - ] || "$build/bin/$seeder" "$build/seeds/$fuzzer"
  if [ -d "$root/fuzz/seeds/$fuzzer" ]; then
    cp "$root/fuzz/seeds/$fuzzer"/* "$build/seeds/$fuzzer/"
  fi
  result=0
  (cd "$out/$fuzzer" && "$build/bin/$fuzzer" \
    -fork="$jobs" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
    -max_total_time="$share" -max_len=65536 -timeout=10 \
    -rss_limit_mb=2048 -malloc_limit_mb=1024 \
    -dict="$root/fuzz/$dict" -close_fd_mask=3 \
    -artifact_prefix="$out/$fuzzer/" \
    "$build/corpus/$fuzzer" "$build/seeds/$fuzzer" "$build/regressions") \
    >"$out/$fuzzer/fuzz.log" 2>&1 || result=$?
  status=$((status != 0 ? status : result))
  executions="$(sed -n 's/^#\([0-9]*\):.*/\1/p' "$out/$fuzzer/fuzz.log" | tail -1)"
  echo "fuzz: $fuzzer: ${executions:-0} executions in $share s on $jobs workers; log in $out/$fuzzer/fuzz.log"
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
  # Each finding lies in its target's own folder.
  fuzzer="$(basename "$(dirname "$input")")"
  # CFITSIO is built without frame pointers: only the slow unwinder names the
  # CFITSIO function behind an allocation that leaked or was too large.
  ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0" \
    "$build/bin/$fuzzer" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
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
