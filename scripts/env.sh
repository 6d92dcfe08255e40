# Sourced by the build scripts: on macOS, Homebrew's ICU is keg-only, so tell
# pkg-config where it is (CMakeLists.txt finds it by itself too).
if [ "$(uname -s)" = Darwin ] && command -v brew >/dev/null 2>&1; then
  icu_prefix=$(brew --prefix --installed icu4c 2>/dev/null || true)
  if [ -n "$icu_prefix" ]; then
    export PKG_CONFIG_PATH="$icu_prefix/lib/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}"
  fi
fi
