#!/usr/bin/env bash
# Installs what is missing, builds from nothing (a sanitizer build and a release build) and
# runs every test. Ends with ctest's summary of the release build.
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-packages.sh test

jobs=$(nproc)
# The sanitizer build covers the libraries and the command line (no display needed).
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONIMAGE_SANITIZE=ON -DSONIMAGE_TESTS=ON >/dev/null
cmake --build build/asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan-suppressions.txt UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan -j"$jobs" --output-on-failure --timeout 600

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSONIMAGE_TESTS=ON >/dev/null
cmake --build build/release -j"$jobs"
ctest --test-dir build/release -j"$jobs" --output-on-failure --timeout 600
