#!/usr/bin/env bash
# Installs what the build, the tests and the benchmarks need, when it is
# missing: Debian (apt-get, quietly; run as root) or macOS (Homebrew). Does
# nothing when everything is present.
# Usage: scripts/install-deps.sh [--bench] [--fuzz] [--test]
#   --bench  also the reference parsers the benchmarks compare with (cmark, md4c)
#   --fuzz   also clang with its libFuzzer runtime
#   --test   everything scripts/test.sh uses: on Linux the libFuzzer runtime,
#            libc++, the transliteration data the slug table is checked
#            against and the Debian packaging tools; the shells whose
#            completions the tests run (zsh, fish)
set -euo pipefail

want_bench=0
want_fuzz=0
want_test=0
for arg in "$@"; do
  case "$arg" in
    --bench) want_bench=1 ;;
    --fuzz) want_fuzz=1 ;;
    --test) want_test=1 ;;
    *) echo "install-deps: unknown option $arg (known: --bench, --fuzz, --test)" >&2; exit 2 ;;
  esac
done

have_libfuzzer() {  # true when clang++ links a fuzz target
  local dir
  dir=$(mktemp -d)
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' > "$dir/t.cpp"
  local ok=0
  clang++ -fsanitize=fuzzer "$dir/t.cpp" -o "$dir/t" >/dev/null 2>&1 || ok=1
  rm -rf "$dir"
  return $ok
}

have_libcxx() {  # true when clang++ compiles against libc++
  printf '#include <string>\n' | clang++ -stdlib=libc++ -x c++ -fsyntax-only - >/dev/null 2>&1
}

have_header() {  # have_header HEADER: true when the C++ compiler finds it
  printf '#include <%s>\n' "$1" | ${CXX:-c++} -x c++ -fsyntax-only - >/dev/null 2>&1
}

missing=()
need() {  # need PACKAGE CHECK...: queue PACKAGE when its check fails
  local package=$1; shift
  if ! "$@" >/dev/null 2>&1; then missing+=("$package"); fi
}

case "$(uname -s)" in
  Linux)
    if [ $want_test = 1 ]; then want_fuzz=1; fi
    need cmake command -v cmake
    need ninja-build command -v ninja
    need g++ command -v g++
    need clang command -v clang++
    need pkg-config command -v pkg-config
    need git command -v git
    need python3 command -v python3
    # PyYAML: the YAML 1.1 loader the frontmatter test reads exports with.
    need python3-yaml python3 -c 'import yaml'
    need libyaml-dev pkg-config --exists yaml-0.1
    need libre2-dev pkg-config --exists re2
    need libicu-dev pkg-config --exists icu-uc
    need libgtest-dev have_header gtest/gtest.h
    need libgmock-dev have_header gmock/gmock.h
    need libbenchmark-dev have_header benchmark/benchmark.h
    if [ $want_bench = 1 ]; then
      need libcmark-dev pkg-config --exists libcmark
      need libmd4c-dev pkg-config --exists md4c
      need cmark command -v cmark
    fi
    if [ $want_test = 1 ]; then
      # The Debian source of the slug transliteration table.
      need librust-deunicode-dev test -d /usr/share/cargo/registry/deunicode-1.3.1
      need libc++-dev have_libcxx
      need libc++abi-dev have_libcxx
      need dpkg-dev command -v dpkg-shlibdeps
      need file command -v file
      # The shells whose completions the tests run.
      need zsh command -v zsh
      need fish command -v fish
    fi
    apt_install() {  # apt_install PACKAGE...: quietly, once the lists are fresh
      if [ "$(id -u)" -ne 0 ]; then
        echo "install-deps: missing $*; run this script as root (or with sudo)" >&2
        exit 1
      fi
      export DEBIAN_FRONTEND=noninteractive
      local log
      log=$(mktemp)
      if { if [ -z "${apt_updated:-}" ]; then apt-get update -qq; fi &&
           apt-get install -y -qq --no-install-recommends "$@"; } >"$log" 2>&1; then
        apt_updated=1
        rm -f "$log"
      else
        cat "$log" >&2
        rm -f "$log"
        echo "install-deps: installing $* failed" >&2
        exit 1
      fi
    }
    if [ ${#missing[@]} -gt 0 ]; then apt_install "${missing[@]}"; fi
    # libFuzzer's runtime comes in a package named after clang's major version
    # (clang 14 here: libclang-rt-14-dev), so it is checked once clang is there.
    if [ $want_fuzz = 1 ] && ! have_libfuzzer; then
      clang_major=$(clang++ -dumpversion | cut -d. -f1)
      apt_install "libclang-rt-$clang_major-dev"
    fi
    ;;
  Darwin)
    xcode-select -p >/dev/null 2>&1 ||
      { echo "install-deps: the command-line tools are missing; run xcode-select --install" >&2; exit 1; }
    command -v brew >/dev/null || { echo "install-deps: Homebrew is required" >&2; exit 1; }
    # Checked by what the build uses, not by formula name: pkg-config may come
    # from pkgconf, and ICU from a versioned icu4c@N formula.
    have_brew_pkg() {  # have_brew_pkg MODULE: pkg-config finds it, keg-only ICU included
      local icu
      icu=$(brew --prefix --installed icu4c 2>/dev/null || true)
      PKG_CONFIG_PATH="${icu:+$icu/lib/pkgconfig:}${PKG_CONFIG_PATH:-}" pkg-config --exists "$1"
    }
    need cmake command -v cmake
    need ninja command -v ninja
    need pkgconf command -v pkg-config
    need libyaml have_brew_pkg yaml-0.1
    need re2 have_brew_pkg re2
    need icu4c have_brew_pkg icu-uc
    need googletest brew list --formula googletest
    need google-benchmark brew list --formula google-benchmark
    if [ $want_bench = 1 ]; then
      need cmark have_brew_pkg libcmark
      need md4c have_brew_pkg md4c
    fi
    if [ $want_test = 1 ]; then need fish command -v fish; fi
    if [ $want_fuzz = 1 ]; then need llvm test -x "$(brew --prefix llvm 2>/dev/null)/bin/clang++"; fi
    if [ ${#missing[@]} -gt 0 ]; then brew install --quiet "${missing[@]}" >/dev/null; fi
    ;;
  *)
    echo "install-deps: unsupported system $(uname -s)" >&2
    exit 1
    ;;
esac
