#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${SONVI_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
# Each folder reaches only its own tier and those beneath it.
"$root/scripts/check-layers"
"$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
cd "$build"
# Two tests a core: most of the suite's time is tests waiting on the real
# clock (sound on the silent sink, timers), which leaves a core half idle.
ctest --output-on-failure -j "$((2 * $(nproc)))" "$@"
