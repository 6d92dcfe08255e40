#!/usr/bin/env bash
# Installs what the build, the tests and the benchmarks need, when it is
# missing: Debian (apt-get, quietly; run as root) or macOS (Homebrew). Does
# nothing when everything is present.
set -euo pipefail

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
    need cmake command -v cmake
    need ninja-build command -v ninja
    need g++ command -v g++
    need pkg-config command -v pkg-config
    need git command -v git
    need python3 command -v python3
    need libyaml-dev pkg-config --exists yaml-0.1
    need libre2-dev pkg-config --exists re2
    need libicu-dev pkg-config --exists icu-uc
    need libgtest-dev have_header gtest/gtest.h
    need libgmock-dev have_header gmock/gmock.h
    need libbenchmark-dev have_header benchmark/benchmark.h
    if [ ${#missing[@]} -gt 0 ]; then
      if [ "$(id -u)" -ne 0 ]; then
        echo "install-deps: missing ${missing[*]}; run this script as root (or with sudo)" >&2
        exit 1
      fi
      export DEBIAN_FRONTEND=noninteractive
      apt-get update -qq >/dev/null
      apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
    ;;
  Darwin)
    command -v brew >/dev/null || { echo "install-deps: Homebrew is required" >&2; exit 1; }
    for formula in cmake ninja pkg-config libyaml re2 icu4c googletest google-benchmark python3; do
      brew list --formula "$formula" >/dev/null 2>&1 || missing+=("$formula")
    done
    if [ ${#missing[@]} -gt 0 ]; then brew install --quiet "${missing[@]}" >/dev/null; fi
    ;;
  *)
    echo "install-deps: unsupported system $(uname -s)" >&2
    exit 1
    ;;
esac
