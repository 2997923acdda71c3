#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for the seconds given:
#
#   scripts/fuzz.sh [-j JOBS] SECONDS [TARGET...]
#
# TARGET is a name of fuzz/ ("json", "plist_binary", ...); without one every
# target runs. JOBS targets run at once (default 2). Each target's working
# corpus, findings and log stay in the work folder ($SONVI_FUZZ_WORK, default
# ${TMPDIR:-/tmp}/sonvi-fuzz), never in the tree; the seeds of
# fuzz/corpus/<target>/ are read, never written. The build goes into
# $SONVI_FUZZ_BUILD_DIR (default build-fuzz/), with $SONVI_FUZZ_BUILD_JOBS
# compile jobs (default 3). Exits non-zero when any target finds a crash, a
# sanitizer report, a leak, a time-out (an input taking over 30 s) or an
# input needing over 2 GB.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${SONVI_FUZZ_BUILD_DIR:-$root/build-fuzz}"
work="${SONVI_FUZZ_WORK:-${TMPDIR:-/tmp}/sonvi-fuzz}"
jobs=2

usage() {
  echo "usage: $0 [-j JOBS] SECONDS [TARGET...]" >&2
  exit 2
}

while getopts "j:" opt; do
  case "$opt" in
    j) jobs="$OPTARG" ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
(($# >= 1)) || usage
seconds="$1"
shift
[[ "$seconds" =~ ^[0-9]+$ && "$jobs" =~ ^[1-9][0-9]*$ ]] || usage

all_targets=()
for src in "$root"/fuzz/*.cpp; do all_targets+=("$(basename "$src" .cpp)"); done
targets=("$@")
((${#targets[@]} > 0)) || targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  [[ -f "$root/fuzz/$t.cpp" ]] || { echo "no fuzz target \"$t\" (have: ${all_targets[*]})" >&2; exit 2; }
done

# clang and its libFuzzer runtime; CI does not run this script, so it brings
# its own tools.
"$root/scripts/install-deps.sh"
need=()
for p in clang libclang-rt-14-dev; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || need+=("$p")
done
if ((${#need[@]} > 0)); then
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DSONVI_SANITIZE=ON -DSONVI_FUZZ=ON -DSONVI_BUILD_TESTS=OFF -DSONVI_BUILD_BENCH=OFF "${launcher[@]}"
fi
cmake --build "$build" -j "${SONVI_FUZZ_BUILD_JOBS:-3}" --target "${targets[@]/#/fuzz_}"

mkdir -p "$work"
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
export SONVI_RESOURCES="$root/resources"

# One target: its exit status goes to <work>/logs/<target>.rc.
run_target() {
  local t="$1"
  local corpus="$work/corpus/$t" artifacts="$work/artifacts/$t" tmp="$work/tmp/$t"
  mkdir -p "$corpus" "$artifacts" "$tmp" "$work/logs"
  local rc=0
  TMPDIR="$tmp" "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=30 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$root/fuzz/corpus/$t" \
    >"$work/logs/$t.log" 2>&1 || rc=$?
  # The targets clean their temporary homes at exit; a crash leaves them here.
  rm -rf "$tmp"
  echo "$rc" >"$work/logs/$t.rc"
}

echo "Fuzzing ${#targets[@]} target(s) for $seconds s each, $jobs at a time; work folder $work"
running=0
for t in "${targets[@]}"; do
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$t" &
  running=$((running + 1))
done
wait

failed=0
printf '%-16s %-8s %12s %8s %8s  %s\n' target result runs cov ft findings
for t in "${targets[@]}"; do
  log="$work/logs/$t.log"
  rc=$(cat "$work/logs/$t.rc" 2>/dev/null || echo 1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  # libFuzzer also keeps inputs slower than 10 s ("slow-unit-"): on a loaded
  # machine they say more of the load than of the target, and are no finding.
  findings=$(find "$work/artifacts/$t" -type f ! -name 'slow-unit-*' | wc -l)
  result=ok
  if [[ "$rc" != 0 || "$findings" != 0 ]]; then
    result=FAILED
    failed=1
  fi
  printf '%-16s %-8s %12s %8s %8s  %s\n' "$t" "$result" "${runs:--}" "${cov:--}" "${ft:--}" "$findings"
done
if ((failed)); then
  for t in "${targets[@]}"; do
    rc=$(cat "$work/logs/$t.rc" 2>/dev/null || echo 1)
    [[ "$rc" == 0 ]] && continue
    echo
    echo "== $t (exit $rc): $work/logs/$t.log"
    grep -E 'ERROR|runtime error|SUMMARY|Test unit written|deadly signal|timeout|out-of-memory' \
      "$work/logs/$t.log" | head -n 20 || true
  done
fi
exit "$failed"
