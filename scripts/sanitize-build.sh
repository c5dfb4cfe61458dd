#!/usr/bin/env bash
# Configures build/sanitize: clang with AddressSanitizer and UndefinedBehaviorSanitizer, the
# libraries (not the tests' and benchmarks' own sources) also instrumented for libFuzzer, and the
# fuzz targets beside the tests and benchmarks.
# scripts/test.sh and scripts/fuzz.sh share it, so neither rebuilds what the other built.
# The libraries and fuzz targets are optimised lightly (-O1: the tests and fuzz runs are faster
# for it, the build hardly slower; the tests' and benchmarks' own sources are not, see their
# CMakeLists),
# with line tables only for the sanitizers' stack traces.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++-14}" \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DKESTROVA_FUZZ=ON "$@" >/dev/null
