#!/usr/bin/env bash
# Builds the release player and plays its built-in demo. Extra arguments go to
# the player (for example -w for a window).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DNIVRA_TESTS=OFF
cmake --build build -j "$(nproc)" --target nivra nivra_devrel
if [ "$(uname -s)" = Linux ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "nivra needs a display to play the demo; without one, render it under Xvfb instead: xvfb-run -a ./build/nivra_devrel --frame N --screenshot still.png build/builtin/scene.demo for a still, or --dump-frames DIR for every frame (BMPs to make a video from)." >&2
  exit 1
fi
exec ./build/nivra "$@"
