#!/usr/bin/env bash
# Builds one libFuzzer target with clang and runs it for a while.
# Usage: scripts/fuzz.sh TARGET SECONDS [LIBFUZZER-OPTION...]
#   TARGET   a fuzz/TARGET_fuzzer.cpp name, with or without the "_fuzzer" suffix
#   SECONDS  how long to fuzz (-max_total_time)
# The corpus lives in fuzz/corpus-TARGET/ (git-ignored) and is seeded from
# tests/data and the example vault on every run; crashes are written to
# fuzz/artifacts-TARGET/. FUZZ_MAX_LEN overrides the input size cap,
# FUZZ_JOBS runs that many fuzzing processes side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: scripts/fuzz.sh TARGET SECONDS [LIBFUZZER-OPTION...]" >&2
  exit 2
fi
target=${1%_fuzzer}
seconds=$2
shift 2
if [ ! -f "fuzz/${target}_fuzzer.cpp" ]; then
  echo "fuzz.sh: no fuzz target fuzz/${target}_fuzzer.cpp; there are:" >&2
  for f in fuzz/*_fuzzer.cpp; do n=${f#fuzz/}; echo "  ${n%_fuzzer.cpp}" >&2; done
  exit 2
fi

./scripts/install-deps.sh --fuzz
. scripts/env.sh
jobs=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)
if [ "$(uname -s)" = Darwin ] && command -v brew >/dev/null 2>&1; then
  # Apple's clang has no libFuzzer; Homebrew's llvm has.
  llvm=$(brew --prefix llvm)
  export CC="$llvm/bin/clang" CXX="$llvm/bin/clang++"
else
  export CC=${CC:-clang} CXX=${CXX:-clang++}
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DTARNWICK_BUILD_FUZZERS=ON -DTARNWICK_BUILD_TESTS=OFF &&
       cmake --build build-fuzz -j "$jobs" --target "${target}_fuzzer"; } >"$log" 2>&1; then
  echo "fuzz.sh: building ${target}_fuzzer failed:" >&2
  grep -E -A5 'error|FAILED' "$log" | head -60 >&2
  exit 1
fi

# Input size cap: path helpers see file paths, the note targets whole notes;
# 64 KiB holds every realistic note while keeping each execution quick.
case "$target" in
  paths) default_max_len=4096 ;;
  *) default_max_len=65536 ;;
esac
max_len=${FUZZ_MAX_LEN:-$default_max_len}

corpus=fuzz/corpus-$target
artifacts=fuzz/artifacts-$target
mkdir -p "$corpus" "$artifacts"
# Seed files are named by their checksum, so re-seeding adds nothing twice.
for dir in tests/data examples/vault; do
  [ -d "$dir" ] || continue
  find "$dir" -type f -size -"$((max_len / 512 + 1))" -print | while IFS= read -r seed; do
    sum=$(cksum < "$seed" | tr ' ' '-')
    [ -e "$corpus/seed-$sum" ] || cp "$seed" "$corpus/seed-$sum"
  done
done
if [ "$target" = paths ]; then
  # The path helpers get paths, not contents: seed the corpus with the
  # relative paths of the same files.
  find tests/data examples/vault -print 2>/dev/null | while IFS= read -r p; do
    sum=$(printf '%s' "$p" | cksum | tr ' ' '-')
    [ -e "$corpus/path-$sum" ] || printf '%s' "$p" > "$corpus/path-$sum"
  done
fi

fuzz_args=(-max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048
  -artifact_prefix="$artifacts/" -print_final_stats=1)
if [ -n "${FUZZ_JOBS:-}" ]; then fuzz_args+=(-jobs="$FUZZ_JOBS" -workers="$FUZZ_JOBS"); fi
rm -f "$log"; trap - EXIT
exec "./build-fuzz/fuzz/${target}_fuzzer" "${fuzz_args[@]}" "$@" "$corpus"
