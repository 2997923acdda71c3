#!/usr/bin/env bash
# Runs the soak tests in their full form: a thousand kills of a save, races
# run for thousands of rounds. The suite (scripts/test.sh) runs the same tests
# in a short form; a test takes its full form through SoakCount
# (tests/support/Soak.h), which reads SONVI_SOAK. Every test of a file that
# includes support/Soak.h runs here. Builds first, as the test command does.
#
#   scripts/soak.sh [ctest arguments]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${SONVI_BUILD_DIR:-$root/build}"

# The tests of the files that have a full form, as CTest names them
# (Suite.Name, any instance of a parameterized one).
names=()
while IFS= read -r file; do
  while IFS= read -r name; do names+=("$name"); done < <(
    sed -nE 's/^[[:space:]]*(TEST|TEST_F|TEST_P)\(([A-Za-z0-9_]+), *([A-Za-z0-9_]+)\).*/\2.\3/p' "$file")
done < <(grep -rlE '^#include "support/Soak.h"' "$root/tests" --include='*.cpp' | sort)
if ((${#names[@]} == 0)); then
  echo "no soak tests found under $root/tests" >&2
  exit 1
fi
regex="^([^/]*/)?($(IFS='|'; echo "${names[*]}"))(/.*)?\$"

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen SONVI_SOAK=1
cd "$build"
echo "Soak: ${#names[@]} tests in their full form"
ctest --output-on-failure -R "$regex" "$@"
