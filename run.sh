#!/usr/bin/env bash
# Installs what is missing, builds (Release) and runs sonimage with the given arguments.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/ensure-packages.sh" build >&2
cmake -S "$here" -B "$here/build/run" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSONIMAGE_TESTS=OFF >/dev/null
cmake --build "$here/build/run" -j"$(nproc)" --target sonimage >&2
exec "$here/build/run/src/app/sonimage" "$@"
