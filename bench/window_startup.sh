#!/usr/bin/env bash
# Time from process start to the first painted main window, against a minimal Qt Widgets
# program that paints one window of the same size, in the same run (hyperfine, alternating).
# Both quit right after their first paint. Runs on the X server in DISPLAY, or under
# xvfb-run when there is none.
# Usage: bench/window_startup.sh BUILD_DIR   (a build with -DSONIMAGE_BENCH=ON; RUNS=N, default 30)
# Ends with "ratio window_startup VALUE 1.5". About 20 s.
set -euo pipefail
build="${1:?usage: $0 BUILD_DIR}"
sonimage="$build/src/app/sonimage"
minimal="$build/bench/minimal_window"
[ -x "$sonimage" ] && [ -x "$minimal" ] || { echo "build sonimage and minimal_window in $build first" >&2; exit 2; }
if [ -z "${DISPLAY:-}" ] && [ "${WINDOW_STARTUP_UNDER_XVFB:-}" != 1 ]; then
  exec env WINDOW_STARTUP_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export SONIMAGE_SETTINGS_FILE="$work/sonimage.ini" SONIMAGE_EXIT_AFTER_FIRST_PAINT=1 QT_QPA_PLATFORM=xcb
hyperfine -N --warmup 3 --runs "${RUNS:-30}" --export-json "$work/times.json" \
  -n minimal_window "$minimal" -n sonimage "$sonimage" >&2
python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
m, s = r["minimal_window"], r["sonimage"]
print(f"minimal_window  mean {m['mean']*1000:7.1f} ms  median {m['median']*1000:7.1f} ms")
print(f"sonimage        mean {s['mean']*1000:7.1f} ms  median {s['median']*1000:7.1f} ms")
print(f"sonimage / minimal_window (medians): {s['median']/m['median']:.2f}  target <= 1.5")
# On a busy machine the wall times mostly measure waiting for a processor; the processor time
# each program used shows the work itself.
cpu = lambda r: (r["user"] + r["system"]) * 1000
print(f"processor time (user + system, means): minimal_window {cpu(m):.1f} ms, sonimage {cpu(s):.1f} ms, "
      f"ratio {cpu(s)/cpu(m):.2f}")
print(f"ratio window_startup {s['median']/m['median']:.3f} 1.5")
PY
