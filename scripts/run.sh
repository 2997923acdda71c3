#!/usr/bin/env bash
# Installs what is missing, builds Sonvi and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" --target sonvi
exec "${SONVI_BUILD_DIR:-$root/build}/bin/sonvi" "$@"
