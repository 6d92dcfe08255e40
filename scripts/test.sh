#!/usr/bin/env bash
# Builds and runs every test: once in a normal build with g++, once with
# clang++, once under AddressSanitizer and UndefinedBehaviorSanitizer.
# Installs missing dependencies first. Set TARNWICK_TSAN=1 to add a ThreadSanitizer build of
# the parallel export tests.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
. scripts/env.sh
jobs=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)

build_and_test() {  # build_and_test DIR BUILD-TYPE TEST-FILTER CMAKE-ARGS...
  local dir=$1 type=$2 filter=$3; shift 3
  mkdir -p "$dir"
  if ! { cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" &&
         cmake --build "$dir" -j "$jobs"; } >"$dir/build.log" 2>&1; then
    tail -n 60 "$dir/build.log"
    echo "test.sh: the build in $dir failed (full log: $dir/build.log)" >&2
    return 1
  fi
  (cd "$dir" && ctest --output-on-failure -j "$jobs" ${filter:+-R "$filter"})
}

# The g++ build is the optimised one that scripts/example.sh and the
# benchmarks use, so that an optimiser-only warning cannot break them.
echo "== normal build"
build_and_test build Release ""
if command -v clang++ >/dev/null 2>&1; then
  echo "== clang build"
  CC=clang CXX=clang++ build_and_test build-clang RelWithDebInfo ""
fi
echo "== address and undefined-behaviour sanitizers"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  build_and_test build-asan RelWithDebInfo "" -DTARNWICK_SANITIZE=address,undefined
if [ "${TARNWICK_TSAN:-0}" = 1 ]; then
  echo "== thread sanitizer (parallel export)"
  build_and_test build-tsan RelWithDebInfo "Export|Conversion|Program|Cli|Embed|Links|Lookup|Frontmatter" \
    -DTARNWICK_SANITIZE=thread
fi
