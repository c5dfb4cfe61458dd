#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ (part of the sanitizer build, build/sanitize, which it
# configures if need be) and runs each one for a bounded time, as many at once as there are cores:
#   bash scripts/fuzz.sh [seconds per target]     (or FUZZ_SECONDS; default 20)
# New inputs are kept in build/fuzz/corpus/<target> for the next run; fuzz/seeds/<target> holds
# the starting inputs (and <target>.dict, tokens worth trying). An input that crashes a target is
# saved in build/fuzz/crashes/ and fails the run; replay it with: build/sanitize/fuzz/<target> <file>.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${FUZZ_SECONDS:-20}}
jobs=${FUZZ_JOBS:-$(nproc)}
build=build/sanitize
out=build/fuzz

[[ -f $build/CMakeCache.txt ]] && grep -q '^KESTROVA_FUZZ:BOOL=ON' "$build/CMakeCache.txt" || bash scripts/sanitize-build.sh
cmake --build "$build" -j "$jobs" --target kestrova_fuzzers

# run <target>: fuzzes it for the time given; its output goes to build/fuzz/<target>.log and its
# exit status to build/fuzz/<target>.status.
run() {
  local target=$1 name
  name=$(basename "$target")
  local corpus="$out/corpus/$name"
  mkdir -p "$corpus"
  local dirs=("$corpus") options=()
  [[ -d fuzz/seeds/$name ]] && dirs+=("fuzz/seeds/$name")
  [[ -f fuzz/seeds/$name.dict ]] && options+=(-dict="fuzz/seeds/$name.dict")
  local rc=0
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$out/crashes/$name-" "${options[@]}" "${dirs[@]}" >"$out/$name.log" 2>&1 || rc=$?
  echo "$rc" >"$out/$name.status"
}

mkdir -p "$out/crashes"
targets=()
for target in "$build"/fuzz/*_fuzzer; do
  [[ -x $target && -f $target ]] && targets+=("$target")
done
echo "== ${#targets[@]} fuzz targets for ${seconds} s each, ${jobs} at a time"
for target in "${targets[@]}"; do
  while (( $(jobs -rp | wc -l) >= jobs )); do wait -n || true; done
  rm -f "$out/$(basename "$target").status"
  run "$target" &
done
wait
status=0
for target in "${targets[@]}"; do
  name=$(basename "$target")
  log="$out/$name.log"
  if [[ $(cat "$out/$name.status" 2>/dev/null) == 0 ]]; then
    echo "$name: $(grep -E '^(#[0-9]+ +DONE|Done [0-9]+ runs)' "$log" | tail -1 || true)"
  else
    echo "$name failed; the input is in $out/crashes/ (log: $log):"
    tail -40 "$log"
    status=1
  fi
done
exit "$status"
