#!/usr/bin/env bash
# Builds every fuzz target with clang and runs each in turn for SECONDS on a copy of its
# corpus (fuzz/corpus/<target without "fuzz_">), so new inputs never land in the repository.
# Prints one line per target and exits non-zero when any target found something.
#
# Usage: fuzz/run-all.sh SECONDS [BUILD_DIR]    (default build folder: build/fuzz-run)
#
# Limits: -rss_limit_mb=2048 and -malloc_limit_mb=512 catch inputs that cost memory out of
# proportion to their size; -timeout=5 catches slow inputs. libFuzzer's watchdog looks at the
# clock only every few seconds, so an input may run somewhat past 5 s before it is reported;
# -max_len keeps inputs at a size where one run normally takes milliseconds, so anything close
# to the timeout is a real finding. Findings (crash-*, leak-*, timeout-*, oom-*, slow-unit-*)
# stay in the run's artifact folder, printed at the end.
set -uo pipefail

seconds=${1:-}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "usage: $0 SECONDS [BUILD_DIR]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-$root/build/fuzz-run}
max_len=${FUZZ_MAX_LEN:-16384}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSONIMAGE_FUZZ=ON -DSONIMAGE_TESTS=OFF >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log" >&2; exit 2; }
targets=()
for src in "$root"/fuzz/fuzz_*.cpp; do
  targets+=("$(basename "$src" .cpp)")
done
cmake --build "$build" -j2 --target "${targets[@]}" >"$build.build.log" 2>&1 ||
  { tail -50 "$build.build.log" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/sonimage-fuzz.XXXXXX")
failed=0
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  corpus="$work/$name/corpus"
  artifacts="$work/$name/artifacts"
  mkdir -p "$corpus" "$artifacts"
  if [ -d "$root/fuzz/corpus/$name" ]; then
    cp -r "$root/fuzz/corpus/$name/." "$corpus/"
  fi
  log="$work/$name/log.txt"
  start=$(date +%s)
  # One worker: the fuzzers run one after another, never side by side.
  "$build/fuzz/$target" "$corpus" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=512 \
    -timeout=5 -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1
  status=$?
  elapsed=$(( $(date +%s) - start ))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  findings=$(find "$artifacts" -type f | wc -l)
  if [ "$status" -ne 0 ] && [ "$findings" -eq 0 ]; then
    findings=1 # stopped by a report that wrote no input (a sanitizer error at start-up, say)
  fi
  printf '%-22s %5d s  %10s runs  cov %6s  findings %d\n' "$target" "$elapsed" "${runs:-?}" "${cov:-?}" "$findings"
  if [ "$findings" -ne 0 ]; then
    failed=1
    grep -m1 -E 'ERROR|runtime error|SUMMARY' "$log" | sed 's/^/    /'
    echo "    log: $log"
    find "$artifacts" -type f | sed 's/^/    input: /'
  fi
done
if [ "$failed" -eq 0 ]; then
  rm -rf "$work"
fi
exit "$failed"
