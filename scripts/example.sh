#!/usr/bin/env bash
# Builds the program and exports the bundled example vault.
# Usage: scripts/example.sh [SOURCE-VAULT [DESTINATION]]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
. scripts/env.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BUILD_TESTS=OFF >/dev/null
cmake --build build -j "$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)" --target tarnwick-export >/dev/null
source=${1:-examples/vault}
destination=${2:-out/example}
mkdir -p "$destination"
./build/tarnwick-export "$source" "$destination"
echo "Exported $source to $destination"
