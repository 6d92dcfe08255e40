#!/usr/bin/env bash
# Builds one libFuzzer target with clang and runs it for a while.
# Usage: scripts/fuzz.sh TARGET SECONDS [LIBFUZZER-OPTION...]
#   TARGET   a fuzz/TARGET_fuzzer.cpp name, with or without the "_fuzzer" suffix
#   SECONDS  how long to fuzz (-max_total_time)
# The corpus lives in fuzz/corpus-TARGET/ (git-ignored) and is seeded from
# the test inputs and the example vault on every run; crashes are written to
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
# Seeds: for the note targets, every CommonMark example of the suite file,
# every Markdown input of the extension cases and every note of the example
# vault, one file each; for the path target, the paths of those files and a
# few awkward ones. Seed files are named by a digest of their bytes, so
# seeding again adds nothing twice.
python3 - "$target" "$corpus" "$max_len" <<'PY'
import hashlib, json, os, sys
target, corpus, max_len = sys.argv[1], sys.argv[2], int(sys.argv[3])
seeds = []
if target == "paths":
    for top in ("tests", "examples/vault"):
        for dirpath, dirnames, filenames in os.walk(top):
            seeds.extend(os.path.join(dirpath, n).encode() for n in dirnames + filenames)
    seeds += [b"", b"/", b"//", b".", b"./", b"..", b"/..", b"a//b/", b"./a/./b/..", b"\xff/\xc3(/x.md"]
else:
    spec = "tests/data/commonmark/spec-0.31.2.txt"
    if os.path.exists(spec):
        fence = "`" * 32
        lines = open(spec, encoding="utf-8").read().split("\n")
        i = 0
        while i < len(lines):
            if lines[i].startswith(fence + " example"):
                j = i + 1
                while j < len(lines) and lines[j] != ".":
                    j += 1
                seeds.append(("\n".join(lines[i + 1:j]) + "\n").replace("\u2192", "\t").encode())
                i = j
            i += 1
    for dirpath, _, filenames in os.walk("tests/data"):
        for name in filenames:
            if name.endswith(".jsonl"):
                for line in open(os.path.join(dirpath, name), encoding="utf-8"):
                    markdown = json.loads(line).get("markdown")
                    if markdown:
                        seeds.append(markdown.encode())
    for dirpath, _, filenames in os.walk("examples/vault"):
        for name in filenames:
            if name.endswith(".md"):
                seeds.append(open(os.path.join(dirpath, name), "rb").read())
# A target with inputs of its own kind (ignore patterns, command lines) keeps
# hand-made seeds in fuzz/seeds-TARGET/.
own = "fuzz/seeds-" + target
if os.path.isdir(own):
    for dirpath, _, filenames in os.walk(own):
        for name in sorted(filenames):
            seeds.append(open(os.path.join(dirpath, name), "rb").read())
added = 0
for seed in seeds:
    seed = seed[:max_len]
    path = os.path.join(corpus, "seed-" + hashlib.sha1(seed).hexdigest())
    if not os.path.exists(path):
        with open(path, "wb") as f:
            f.write(seed)
        added += 1
print("fuzz.sh: %d seeds, %d new, in %s" % (len(seeds), added, corpus), file=sys.stderr)
PY

fuzz_args=(-max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048
  -artifact_prefix="$artifacts/" -print_final_stats=1)
if [ -n "${FUZZ_JOBS:-}" ]; then fuzz_args+=(-jobs="$FUZZ_JOBS" -workers="$FUZZ_JOBS"); fi
rm -f "$log"; trap - EXIT
exec "./build-fuzz/fuzz/${target}_fuzzer" "${fuzz_args[@]}" "$@" "$corpus"
