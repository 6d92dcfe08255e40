#!/usr/bin/env bash
# Builds and runs every test: once in a normal build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer. Installs missing
# dependencies first. Set TARNWICK_TSAN=1 to add a ThreadSanitizer build of
# the parallel export tests.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
. scripts/env.sh
jobs=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)

build_and_test() {  # build_and_test DIR TEST-FILTER CMAKE-ARGS...
  local dir=$1 filter=$2; shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" >/dev/null
  (cd "$dir" && ctest --output-on-failure -j "$jobs" ${filter:+-R "$filter"})
}

echo "== normal build"
build_and_test build ""
echo "== address and undefined-behaviour sanitizers"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  build_and_test build-asan "" -DTARNWICK_SANITIZE=address,undefined
if [ "${TARNWICK_TSAN:-0}" = 1 ]; then
  echo "== thread sanitizer (parallel export)"
  build_and_test build-tsan "Cli|Export" -DTARNWICK_SANITIZE=thread
fi
