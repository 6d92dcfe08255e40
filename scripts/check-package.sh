#!/usr/bin/env bash
# Checks the packages of a finished build: the Debian package holds the
# program, its man page and the three shell completions, declares the shared
# libraries it links, and its program, unpacked into a scratch root, exports
# the example vault exactly as the build's own program does; the source
# tarball holds no build output and builds the program from a clean unpack.
# Usage: scripts/check-package.sh BUILD-DIRECTORY
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
# nproc counts the processors this process may use (taskset, cgroups).
jobs=$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

version=$("$build/tarnwick-export" --version)
version=${version#tarnwick-export }

if command -v dpkg-deb >/dev/null 2>&1; then
  rm -f "$build"/tarnwick-export_*.deb
  cmake --build "$build" --target package >"$scratch/package.log" 2>&1 ||
    { cat "$scratch/package.log" >&2; fail "making the Debian package failed"; }
  deb=$(ls "$build"/tarnwick-export_"$version"_*.deb)
  depends=$(dpkg-deb -f "$deb" Depends)
  for library in libyaml libre2 libicu libstdc++; do
    case "$depends" in
      *"$library"*) ;;
      *) fail "the package does not depend on $library (Depends: $depends)" ;;
    esac
  done
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
  dpkg -x "$deb" "$scratch/root"
  for file in usr/bin/tarnwick-export usr/share/man/man1/tarnwick-export.1 \
              usr/share/bash-completion/completions/tarnwick-export \
              usr/share/zsh/site-functions/_tarnwick-export \
              usr/share/fish/vendor_completions.d/tarnwick-export.fish; do
    [ -s "$scratch/root/$file" ] || fail "the package lacks $file"
  done
  grep -q "tarnwick-export $version" "$scratch/root/usr/share/man/man1/tarnwick-export.1" ||
    fail "the packaged man page does not name version $version"
  [ "$("$scratch/root/usr/bin/tarnwick-export" --version)" = "tarnwick-export $version" ] ||
    fail "the packaged program does not report version $version"
  mkdir "$scratch/by-package" "$scratch/by-build"
  "$scratch/root/usr/bin/tarnwick-export" examples/vault "$scratch/by-package" 2>"$scratch/warnings"
  "$build/tarnwick-export" examples/vault "$scratch/by-build" 2>/dev/null
  [ -n "$(ls -A "$scratch/by-package")" ] || fail "the packaged program exported nothing"
  diff -r "$scratch/by-build" "$scratch/by-package" >&2 ||
    fail "the packaged program exports the example vault differently"
fi

cmake --build "$build" --target package_source >"$scratch/source.log" 2>&1 ||
  { cat "$scratch/source.log" >&2; fail "making the source tarball failed"; }
tarball=$build/tarnwick-export-$version.tar.gz
[ -f "$tarball" ] || fail "no source tarball $tarball"
if tar -tzf "$tarball" | grep -E '/(build[^/]*|\.git|out)/|/\.git$|CMakeCache\.txt' >&2; then
  fail "the source tarball holds build output or repository data"
fi
mkdir "$scratch/source"
tar -xzf "$tarball" -C "$scratch/source"
unpacked=$scratch/source/tarnwick-export-$version
{ cmake -S "$unpacked" -B "$scratch/source-build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
    -DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_BUILD_BENCHMARKS=OFF -DTARNWICK_BUILD_FUZZERS=OFF \
    -DTARNWICK_SANITIZE= &&
  cmake --build "$scratch/source-build" -j "$jobs" --target tarnwick-export completions; } \
  >"$scratch/source-build.log" 2>&1 ||
  { tail -n 40 "$scratch/source-build.log" >&2; fail "the unpacked source tarball does not build"; }
[ "$("$scratch/source-build/tarnwick-export" --version)" = "tarnwick-export $version" ] ||
  fail "the program built from the tarball does not report version $version"
echo "ok: $(basename "${deb:-no Debian package}"), $(basename "$tarball")"
