#!/usr/bin/env bash
# Installs what is missing, then: checks the include order; builds Kestrova with g++ in
# build/test (warnings are errors) and runs every test; builds it again with clang in
# build/sanitize under AddressSanitizer and UndefinedBehaviorSanitizer, with the benchmarks and
# the fuzz targets, and runs every test there; last runs each fuzz target for 10 s. Prints the
# time of each stage and, last, the test summaries.
set -euo pipefail
cd "$(dirname "$0")/.."

started=$(date +%s)
bash scripts/install.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
logs=build/logs
mkdir -p "$logs"

stages=()
last=$started
last_cpu=0
# read_cpu: sets cpu to the processor time (user and system, whole seconds) of every finished
# command the script ran. `times` is a builtin, so it runs in this shell, which waited for them.
read_cpu() {
  local user_min user_sec sys_min sys_sec
  times >"$logs/times"
  { read -r _; read -r user_min user_sec sys_min sys_sec; } < <(tr 'ms' '  ' <"$logs/times")
  cpu=$(awk -v a="$user_min" -v b="$user_sec" -v c="$sys_min" -v d="$sys_sec" 'BEGIN { printf "%d", a * 60 + b + c * 60 + d }')
}
# stage <name>: records the time and processor time since the previous stage ended under this name.
stage() {
  local now cpu
  now=$(date +%s)
  read_cpu
  stages+=("$1|$((now - last))|$((cpu - last_cpu))")
  last=$now
  last_cpu=$cpu
}
# build <cmake --build arguments>: builds with glibc's allocator asking for large pages for the
# compilers' and linkers' fresh memory, so the kernel fills it in 2 MiB at a time instead of 4 KiB
# (a fifth of clang's time went to those page faults). The tests run as the user runs them.
build() {
  GLIBC_TUNABLES=${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1 cmake --build "$@"
}
# summary <build dir> <ctest log>: ctest's closing summary and the test cases that were skipped,
# with the reason each gave (the shards run many cases per process).
summary() {
  sed -n '/tests passed\|tests failed/,$p' "$2"
  [[ -f $1/Testing/Temporary/LastTest.log ]] || return 0
  # GoogleTest prints "<file>:<line>: Skipped", the reason, then "[  SKIPPED ] <test> (<time>)".
  awk '/: Skipped$/ { reason = ""; taking = 1; next }
       taking && /^\[  SKIPPED \] [^ ]+ \(/ { print "  skipped " $4 ":" reason; taking = 0; next }
       taking && NF { reason = reason " " $0 }' "$1/Testing/Temporary/LastTest.log" | sort -u
}

stage "packages"

echo "== Include order"
bash scripts/check-includes.sh
stage "include order"

# The test build: unoptimised and without debug information (the quickest to build and run),
# without the benchmarks, which the sanitizer build below builds; the release build
# (scripts/run.sh, the README) keeps build/release.
echo "== Build (g++, build/test)"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0" -DKESTROVA_WERROR=ON \
  -DKESTROVA_BENCH=OFF -DKESTROVA_TEST_SHARDS=ON >/dev/null
build build/test -j "$jobs"
stage "build"
echo "== Tests"
ctest --test-dir build/test --output-on-failure -j "$jobs" 2>&1 | tee "$logs/tests.log"
stage "tests"

echo "== Sanitizer build (clang, build/sanitize)"
bash scripts/sanitize-build.sh -DKESTROVA_WERROR=ON -DKESTROVA_TEST_SHARDS=ON
build build/sanitize -j "$jobs"
stage "sanitizer build"
echo "== Sanitizer tests"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs" 2>&1 | tee "$logs/sanitizer-tests.log"
stage "sanitizer tests"

echo "== Fuzzing"
# The fuzz targets were built with the sanitizer build; this only checks they are up to date.
build build/sanitize -j "$jobs" --target kestrova_fuzzers
stage "fuzz build"
# A crashing input still lets the times and test summaries below print; the run fails after.
fuzz_status=0
FUZZ_JOBS=$jobs bash scripts/fuzz.sh 10 || fuzz_status=$?
stage "fuzz runs"

echo
echo "== Stage times on $jobs cores (wall clock, processor time)"
total=0
total_cpu=0
for entry in "${stages[@]}"; do
  IFS='|' read -r name seconds cpu <<<"$entry"
  total=$((total + seconds))
  total_cpu=$((total_cpu + cpu))
  printf '  %-16s %3d:%02d %5d:%02d\n' "$name" $((seconds / 60)) $((seconds % 60)) $((cpu / 60)) $((cpu % 60))
done
printf '  %-16s %3d:%02d %5d:%02d\n' "total" $((total / 60)) $((total % 60)) $((total_cpu / 60)) $((total_cpu % 60))
echo
echo "== Tests (build/test)"
summary build/test "$logs/tests.log"
echo "== Sanitizer tests (build/sanitize)"
summary build/sanitize "$logs/sanitizer-tests.log"
[[ $fuzz_status -eq 0 ]] || echo "== Fuzzing failed (see above)"
exit "$fuzz_status"
