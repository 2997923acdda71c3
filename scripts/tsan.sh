#!/usr/bin/env bash
# Builds test programs with ThreadSanitizer (clang, -O1, debug information)
# and runs each under it:
#
#   scripts/tsan.sh [-r REPEAT] PROGRAM[:FILTER]...
#
# PROGRAM is a test program's target, one per test folder ("test_playlists"),
# FILTER a GoogleTest filter ("Shadows.*"); each runs REPEAT times (default
# 1). Qt, glib and PulseAudio are not instrumented: scripts/tsan.supp holds
# what is wholly theirs. The build goes into $SONVI_TSAN_BUILD_DIR (default
# build-tsan/) with $SONVI_TSAN_BUILD_JOBS compile jobs (default 2); each
# program's output is kept in $SONVI_TSAN_WORK (default
# ${TMPDIR:-/tmp}/sonvi-tsan). Exits non-zero when a test fails or the
# sanitizer reports anything. clang 14's runtime stops ("CHECK failed ...
# ForkAfter") at the first child process a test starts (python3, sqlite3, the
# zip tool): leave such tests out with a FILTER ("-*Python*:Suite.Name").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${SONVI_TSAN_BUILD_DIR:-$root/build-tsan}"
work="${SONVI_TSAN_WORK:-${TMPDIR:-/tmp}/sonvi-tsan}"
repeat=1

usage() {
  echo "usage: $0 [-r REPEAT] PROGRAM[:FILTER]..." >&2
  exit 2
}
while getopts "r:" opt; do
  case "$opt" in
    r) repeat="$OPTARG" ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
(($# >= 1)) && [[ "$repeat" =~ ^[1-9][0-9]*$ ]] || usage

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
fi
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DSONVI_TSAN=ON -DSONVI_BUILD_BENCH=OFF "${launcher[@]}"
fi
programs=()
for arg in "$@"; do programs+=("${arg%%:*}"); done
cmake --build "$build" -j "${SONVI_TSAN_BUILD_JOBS:-2}" --target "${programs[@]}"

mkdir -p "$work"
export TSAN_OPTIONS="suppressions=$root/scripts/tsan.supp:second_deadlock_stack=1:history_size=7:${TSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen SONVI_AUDIO_OUTPUT=silent LC_ALL=C.UTF-8
export SONVI_RESOURCES="$root/resources"

# GStreamer scans its plugins into a registry whenever it finds none, and the
# scan loads every plugin on the machine into the process: their start-up,
# which no program of ours needs, would be read as the tests'. One registry
# is kept beside the logs, written by a first run that reports nothing.
export GST_REGISTRY="$work/gst-registry.bin"
if [[ ! -s "$GST_REGISTRY" ]]; then
  first="${1%%:*}"
  first_filter="*"
  [[ "$1" == *:* ]] && first_filter="${1#*:}"
  TSAN_OPTIONS="$TSAN_OPTIONS:report_bugs=0:exitcode=0" \
    "$(find "$build/tests" -type f -name "$first" -perm -u+x | head -n 1)" --gtest_filter="$first_filter" \
    >"$work/gst-registry.log" 2>&1 || true
fi

failed=0
for arg in "$@"; do
  program="${arg%%:*}"
  filter="*"
  [[ "$arg" == *:* ]] && filter="${arg#*:}"
  exe=$(find "$build/tests" -type f -name "$program" -perm -u+x | head -n 1)
  [[ -n "$exe" ]] || { echo "no test program \"$program\"" >&2; exit 2; }
  for ((n = 1; n <= repeat; n++)); do
    log="$work/$program.$n.log"
    rc=0
    "$exe" --gtest_filter="$filter" >"$log" 2>&1 || rc=$?
    reports=$(grep -c '^WARNING: ThreadSanitizer' "$log" || true)
    result=ok
    if [[ "$rc" != 0 || "$reports" != 0 ]]; then
      result=FAILED
      failed=1
    fi
    printf '%-48s run %-3s %-7s exit %-3s reports %s  %s\n' "$program" "$n" "$result" "$rc" "$reports" "$log"
  done
done
exit "$failed"
