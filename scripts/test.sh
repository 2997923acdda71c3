#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${SONVI_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
# Each folder reaches only its own tier and those beneath it.
"$root/scripts/check-layers"
# clang++ builds the tree in two thirds of g++'s CPU, and with precompiled
# headers its test files in under half (cmake/SonviPch.cmake). The compiler is
# chosen when build/ is first configured: a tree that scripts/build.sh or
# scripts/run.sh configured first keeps g++, so the tree goes on being built
# with both.
if [[ ! -f "$build/build.ninja" && -z "${CXX:-}" ]] && command -v clang++ >/dev/null; then
  export CC=clang CXX=clang++
fi
"$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
cd "$build"
# Two tests a core: most of the suite's time is tests waiting on the real
# clock (sound on the silent sink, timers), which leaves a core half idle.
ctest --output-on-failure -j "$((2 * $(nproc)))" "$@"
