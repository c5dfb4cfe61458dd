#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang (apart from the main build) and runs each one
# for a bounded time:
#   bash scripts/fuzz.sh [seconds per target]     (or FUZZ_SECONDS; default 20)
# New inputs are kept in build/fuzz/corpus/<target> for the next run; fuzz/seeds/<target> holds
# the starting inputs (and <target>.dict, tokens worth trying). An input that crashes a target is saved in build/fuzz/crashes/ and fails
# the run; replay it with: build/fuzz/<target> <file>.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${FUZZ_SECONDS:-20}}
build=build/fuzz
compiler=${FUZZ_CXX:-clang++-14}

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$compiler" \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j "${FUZZ_JOBS:-$(nproc)}"

mkdir -p "$build/crashes"
status=0
for target in "$build"/*_fuzzer; do
  name=$(basename "$target")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  dirs=("$corpus")
  [[ -d fuzz/seeds/$name ]] && dirs+=("fuzz/seeds/$name")
  options=()
  [[ -f fuzz/seeds/$name.dict ]] && options+=(-dict="fuzz/seeds/$name.dict")
  log="$build/$name.log"
  echo "== $name for ${seconds} s"
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$build/crashes/$name-" "${options[@]}" "${dirs[@]}" >"$log" 2>&1; then
    grep -E '^(#[0-9]+ +DONE|Done [0-9]+ runs)' "$log" | tail -1 || true
  else
    echo "$name failed; the input is in $build/crashes/ (log: $log):"
    tail -40 "$log"
    status=1
  fi
done
exit "$status"
