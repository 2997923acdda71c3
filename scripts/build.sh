#!/usr/bin/env bash
# Configures and builds Sonvi into build/ (Release with debug info).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${SONVI_BUILD_DIR:-$root/build}"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # Without these ccache caches nothing that reads a precompiled header.
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
  # A miss takes the compiler's own list of headers instead of running the
  # preprocessor a second time to hash its output.
  export CCACHE_DEPEND="${CCACHE_DEPEND:-true}"
  # A hit hashes every header the file read, among them the precompiled one
  # (23 MB): the hashes are kept by file between compiles instead, which took
  # a hit from 0.45 s of CPU to 0.2 s.
  export CCACHE_INODECACHE="${CCACHE_INODECACHE:-true}"
fi
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
fi
cmake --build "$build" "$@"
