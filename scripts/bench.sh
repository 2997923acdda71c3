#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks and runs them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${SONVI_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
for b in "$build"/bench/bench_*; do
  [[ -x "$b" ]] && "$b" "$@"
done
