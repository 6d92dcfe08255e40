#!/usr/bin/env bash
# Builds and runs every test. Each build has a directory of its own under
# build-test/ and is configured with every option spelt out, so that no other
# configure (scripts/example.sh uses build/) can change what a build holds:
#   gcc     g++, Release: the optimised build that scripts/example.sh and the
#           benchmarks use, with the benchmarks; its packages are checked by
#           scripts/check-package.sh
#   clang   clang++ with its own warnings
#   libcxx  clang++ with libc++, the library alone (what libc++ lacks, as on
#           macOS, cannot break the build unseen); when libc++ is installed
#   asan    g++ under AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan    ThreadSanitizer over the parallel export tests; with --tsan or
#           TARNWICK_TSAN=1 (CI runs it)
#   fuzz    clang++ fuzz targets, each run on 2,000 inputs from a fixed seed
# Prints one line per build and the tests' summary (ctest's; for the
# sanitizer builds, which run the test program in one process per processor,
# a line "BUILD: N passed, 0 failed, N skipped"); on a failure the failing
# tests' output. A skipped test fails the run unless it is explained below.
# Installs missing dependencies first.
# Usage: scripts/test.sh [--tsan]
set -euo pipefail
cd "$(dirname "$0")/.."
want_tsan=${TARNWICK_TSAN:-0}
for arg in "$@"; do
  case "$arg" in
    --tsan) want_tsan=1 ;;
    *) echo "test.sh: unknown option $arg (known: --tsan)" >&2; exit 2 ;;
  esac
done

./scripts/install-deps.sh --test
. scripts/env.sh
# nproc counts the processors this process may use (taskset, cgroups).
jobs=$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)
# A sanitizer build's compiler takes up to 2 GB: no more compiles at once
# than the free memory holds, so that none is killed for want of it.
build_jobs=$jobs
if [ -r /proc/meminfo ]; then
  free_gb=$(awk '/^MemAvailable:/ { print int($2 / 1048576) }' /proc/meminfo)
  if [ -n "$free_gb" ] && [ $((free_gb / 2)) -lt "$build_jobs" ]; then
    build_jobs=$((free_gb / 2 > 0 ? free_gb / 2 : 1))
  fi
fi
top=build-test
mkdir -p "$top"
started=$SECONDS

# Tests that may skip, each with the reason; any other skip fails the run.
# An entry is "BUILDS|PATTERN|reason": the builds (space-separated) where
# tests whose names match the shell pattern may skip.
explained_skips=(
  "asan tsan|CleanFailure.*|the sanitizers reserve more address space than the limit these tests set"
  "gcc clang asan tsan|Interrupt.StopsDuringALargeCopyAndLeavesNoPartialFile|the copy can end before the signal arrives"
)
if [ "$(uname -s)" = Darwin ]; then
  explained_skips+=(
    "gcc clang asan tsan|CleanFailure.*|macOS does not limit the address space"
    "gcc clang asan tsan|DiskFull.*|mounting a small tmpfs is a Linux test"
    "gcc clang|FrontmatterYaml11.*|PyYAML, the YAML 1.1 loader it compares with, is not installed"
  )
fi

fail() { echo "test.sh: $*" >&2; exit 1; }

# build DIR LABEL CXX BUILD-TYPE TARGET CMAKE-ARGS...: configures and builds
# TARGET ("all" for everything), printing one line.
build() {
  local name=$1 dir=$top/$1 label=$2 cxx=$3 type=$4 target=$5; shift 5
  local log=$dir/build.log begin=$SECONDS
  mkdir -p "$dir"
  printf '%-34s' "$label"
  if ! { cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
           -DCMAKE_CXX_COMPILER="$cxx" "$@" &&
         cmake --build "$dir" -j "$build_jobs" --target "$target"; } >"$log" 2>&1; then
    echo "FAILED"
    grep -E -A8 'error:|FAILED:|CMake Error' "$log" | head -n 80 >&2
    fail "the $name build failed (full log: $log)"
  fi
  echo "built in $((SECONDS - begin)) s"
}

# check_skips BUILD TEST...: fails unless every test named was allowed to
# skip in that build by explained_skips.
check_skips() {
  local name=$1 test entry builds pattern explained unexplained=()
  shift
  for test in "$@"; do
    explained=0
    for entry in ${explained_skips[@]+"${explained_skips[@]}"}; do
      builds=${entry%%|*}; pattern=${entry#*|}; pattern=${pattern%%|*}
      # shellcheck disable=SC2053
      if [[ " $builds " == *" $name "* && $test == $pattern ]]; then explained=1; fi
    done
    [ $explained = 1 ] || unexplained+=("$test")
  done
  if [ ${#unexplained[@]} -gt 0 ]; then
    fail "the $name build skipped tests with no explanation in scripts/test.sh: ${unexplained[*]}"
  fi
}

# run_tests BUILD [CTEST-ARGS...]: the whole suite (or the selection), quiet
# on success except for ctest's summary; the failing tests' output otherwise.
run_tests() {
  local name=$1; shift
  local dir=$top/$name
  local log=$dir/ctest.log status=0
  (cd "$dir" && ctest --no-tests=error --output-on-failure -j "$jobs" "$@") >"$log" 2>&1 ||
    status=$?
  if [ $status -ne 0 ]; then
    # Everything but the progress lines of the tests that passed.
    grep -v -E '^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$' "$log" |
      tail -n 400
    fail "tests failed in the $name build (full log: $log)"
  fi
  grep -E '^[0-9]+% tests passed' "$log"
  # shellcheck disable=SC2046
  check_skips "$name" $(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$log")
}

# run_in_process BUILD [GTEST-FILTER]: for the sanitizer builds, where
# starting a process per test (as ctest does) costs more than the tests: the
# test program runs once per processor, each on its share of the tests
# (GoogleTest's sharding), with the same checks as run_tests: no test at all,
# a failure (its output is printed) or an unexplained skip fails the run.
run_in_process() {
  local name=$1 filter=${2:-*}
  local dir=$top/$name shard pids=() status=0
  rm -f "$dir"/shard-*.log
  for ((shard = 0; shard < jobs; shard++)); do
    GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard GTEST_COLOR=no \
      "$dir/tests/tarnwick_tests" --gtest_filter="$filter" >"$dir/shard-$shard.log" 2>&1 &
    pids+=($!)
  done
  for shard in "${pids[@]}"; do wait "$shard" || status=1; done
  local passed failed skipped
  passed=$(cat "$dir"/shard-*.log | sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' |
           awk '{ n += $1 } END { print n + 0 }')
  failed=$(cat "$dir"/shard-*.log | sed -n 's/^\[  FAILED  \] \([^ ,]*\)[ ,(].*ms)$/\1/p' | sort -u)
  skipped=$(cat "$dir"/shard-*.log | sed -n 's/^\[  SKIPPED \] \([^ ,]*\)$/\1/p' | sort -u)
  if [ $status -ne 0 ] || [ -n "$failed" ]; then
    # The output of each failed test (or of a shard that died), from its
    # start line to its verdict.
    local log
    for log in "$dir"/shard-*.log; do
      awk '/^\[ RUN      \]/ { buf = "" } { buf = buf $0 "\n" }
           /^\[  FAILED  \] .*ms\)$/ { printf "%s", buf; buf = "" }
           END { if (buf !~ /\[==========\]/) printf "%s", buf }' "$log" | tail -n 200
    done
    fail "tests failed in the $name build (logs: $dir/shard-*.log)"
  fi
  [ "$passed" -gt 0 ] || fail "the $name build ran no test"
  echo "$name: $passed passed, 0 failed, $(echo "$skipped" | grep -c . || true) skipped"
  # shellcheck disable=SC2086
  check_skips "$name" $skipped
}

printf '%-34s' "include layering"
./scripts/check-layers.sh
echo "ok"

common=(-DTARNWICK_BUILD_TESTS=ON -DTARNWICK_BUILD_FUZZERS=OFF)
# Debug information is most of the compile time of the other builds: none
# where only warnings and test results count, line tables alone where a
# sanitizer's report needs file and line.
no_debug_info=-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"
line_tables=-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"

build gcc "g++ Release, benchmarks" g++ Release all \
  "${common[@]}" -DTARNWICK_SANITIZE= -DTARNWICK_BUILD_BENCHMARKS=ON
run_tests gcc
printf '%-34s' "packages"
./scripts/check-package.sh "$top/gcc"

if command -v clang++ >/dev/null 2>&1; then
  build clang "clang++ -O2" clang++ RelWithDebInfo all \
    "${common[@]}" -DTARNWICK_SANITIZE= -DTARNWICK_BUILD_BENCHMARKS=OFF "$no_debug_info"
  run_tests clang
fi

if command -v clang++ >/dev/null 2>&1 &&
   printf '#include <string>\n' | clang++ -stdlib=libc++ -x c++ -fsyntax-only - >/dev/null 2>&1; then
  # The system's GoogleTest and RE2 are built against libstdc++, so only the
  # engine and the command-line library are compiled here.
  build libcxx "clang++ libc++, library" clang++ RelWithDebInfo tarnwick_cli \
    -DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_BUILD_FUZZERS=OFF -DTARNWICK_BUILD_BENCHMARKS=OFF \
    -DTARNWICK_SANITIZE= -DCMAKE_CXX_FLAGS=-stdlib=libc++ "$no_debug_info"
fi

# Leak detection is not supported by macOS's AddressSanitizer.
asan_options=""
if [ "$(uname -s)" = Linux ]; then asan_options=detect_leaks=1; fi
build asan "g++ ASan+UBSan" g++ RelWithDebInfo all \
  "${common[@]}" -DTARNWICK_SANITIZE=address,undefined -DTARNWICK_BUILD_BENCHMARKS=OFF "$line_tables"
ASAN_OPTIONS=$asan_options UBSAN_OPTIONS=print_stacktrace=1 run_in_process asan

if [ "$want_tsan" = 1 ]; then
  build tsan "g++ TSan" g++ RelWithDebInfo all \
    "${common[@]}" -DTARNWICK_SANITIZE=thread -DTARNWICK_BUILD_BENCHMARKS=OFF "$line_tables"
  TSAN_OPTIONS=halt_on_error=1 \
    run_in_process tsan "*Export*:*Conversion*:*Program*:*Cli*:*Embed*:*Links*:*Lookup*:*Frontmatter*"
fi

# Apple's clang has no libFuzzer (scripts/fuzz.sh uses Homebrew's llvm).
can_fuzz=0
if command -v clang++ >/dev/null 2>&1 &&
   printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' |
     clang++ -fsanitize=fuzzer -x c++ - -o "$top/fuzz-probe" >/dev/null 2>&1; then
  can_fuzz=1
fi
rm -f "$top/fuzz-probe"
if [ $can_fuzz = 0 ]; then
  printf '%-34s%s\n' "clang++ fuzz targets" "not built: clang++ has no libFuzzer"
  [ "$(uname -s)" != Linux ] || fail "install-deps.sh --test installs libFuzzer on Linux"
else
  build fuzz "clang++ fuzz targets" clang++ RelWithDebInfo all \
    -DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_BUILD_FUZZERS=ON -DTARNWICK_BUILD_BENCHMARKS=OFF \
    -DTARNWICK_SANITIZE= "$line_tables"
  printf '%-34s' "fuzz smoke runs"
  ran=0
  for fuzzer in "$top"/fuzz/fuzz/*_fuzzer; do
    [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer" _fuzzer)
    corpus=$top/fuzz/corpus-$name
    rm -rf "$corpus" && mkdir -p "$corpus"
    seeds=()
    if [ -d "fuzz/seeds-$name" ]; then seeds=("fuzz/seeds-$name"); fi
    # A fixed seed and count: the same inputs on every run, so that the
    # smoke run says whether the target builds and runs, never by chance;
    # scripts/fuzz.sh is for finding faults.
    if ! "$fuzzer" -seed=1 -runs=2000 -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
           -artifact_prefix="$top/fuzz/" "$corpus" ${seeds[@]+"${seeds[@]}"} \
           >"$top/fuzz/$name.log" 2>&1; then
      echo "FAILED"
      tail -n 60 "$top/fuzz/$name.log" >&2
      fail "the $name fuzzer failed its smoke run (log: $top/fuzz/$name.log)"
    fi
    ran=$((ran + 1))
  done
  [ $ran -gt 0 ] || fail "no fuzz target was built"
  echo "$ran targets, 2,000 inputs each"
fi

echo "test.sh: every build passed in $((SECONDS - started)) s"
