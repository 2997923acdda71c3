#!/usr/bin/env bash
# check-layers on a small tree: it passes a tree that keeps to its tiers, and
# fails naming file and line for an upward include (however it is written), a
# widget header below the interface and a folder of no tier.
set -euo pipefail
check="$1"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/src/foundation" "$tree/src/app" "$tree/src/audio/ui" "$tree/src/files"
printf '#pragma once\n' > "$tree/src/foundation/Base.h"
printf '#pragma once\n#include "foundation/Base.h"\n' > "$tree/src/app/App.h"
printf '#include <QWidget>\n#include "audio/Engine.h"\n' > "$tree/src/audio/ui/Menu.cpp"
printf '#pragma once\n#include <QString>\n' > "$tree/src/audio/Engine.h"
printf '#include "files/Files.h"\n' > "$tree/src/files/Files.cpp"
printf '#pragma once\n' > "$tree/src/files/Files.h"
cd "$tree"
"$check" src || { echo "a tree that keeps to its tiers failed"; exit 1; }

fail() { echo "$1"; echo "--- output:"; echo "$out"; exit 1; }
expect() { # the check fails and prints this line
  local want="$1"
  if out=$("$check" src 2>&1); then fail "no failure for: $want"; fi
  grep -qF -- "$want" <<<"$out" || fail "missing: $want"
}

printf '#pragma once\n\n#include "app/App.h"\n' > src/foundation/Base.h
expect 'src/foundation/Base.h:3: base (tier 2) includes "app/App.h" of interface (tier 5)'
printf '#pragma once\n' > src/foundation/Base.h

printf '#pragma once\n#include <QString>\n#include <QtWidgets/QLabel>\n' > src/audio/Engine.h
expect 'src/audio/Engine.h:3: widget header <QtWidgets/QLabel> below the interface (engine, tier 4)'
printf '#pragma once\n#include <QDialog>\n' > src/audio/Engine.h
expect 'src/audio/Engine.h:2: widget header <QDialog> below the interface (engine, tier 4)'
printf '#pragma once\n' > src/audio/Engine.h

printf '#include "audio/ui/Menu.h"\n' > src/files/Files.cpp
printf '#pragma once\n' > src/audio/ui/Menu.h
expect 'src/files/Files.cpp:1: system (tier 3) includes "audio/ui/Menu.h" of interface (tier 5)'
printf '#include "files/Files.h"\n' > src/files/Files.cpp

# The compiler finds our headers through the include path in angle brackets
# too, and through a path that climbs out of the file's folder.
printf '#pragma once\n#include <string>\n#include <app/App.h>\n' > src/foundation/Base.h
expect 'src/foundation/Base.h:3: base (tier 2) includes <app/App.h> of interface (tier 5)'
printf '#pragma once\n' > src/foundation/Base.h
printf '#include "files/Files.h"\n\n#include "../app/App.h"\n' > src/files/Files.cpp
expect 'src/files/Files.cpp:3: system (tier 3) includes "../app/App.h" of interface (tier 5)'
printf '#include "files/Files.h"\n' > src/files/Files.cpp
# Climbing within the file's own tier stays allowed.
printf '#include "../foundation/Base.h"\n' > src/files/Files.cpp
"$check" src || { echo "a relative include of a lower tier failed"; exit 1; }
printf '#include "files/Files.h"\n' > src/files/Files.cpp

mkdir -p src/gadgets
printf '#pragma once\n' > src/gadgets/Gadget.h
expect "src/gadgets/Gadget.h:1: folder 'gadgets' has no tier"
echo "check-layers: every case as expected"
