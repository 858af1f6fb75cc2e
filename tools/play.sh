#!/usr/bin/env bash
# Builds the release player and plays its built-in demo. Extra arguments go to
# the player (for example -w for a window).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DNIVRA_TESTS=OFF
cmake --build build -j "$(nproc)" --target nivra nivra_devrel
exec ./build/nivra "$@"
