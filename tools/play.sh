#!/usr/bin/env bash
# Builds the players, the inspector and the importer, and plays the built-in
# demo with the release player. Extra arguments go to the player (for
# example -w for a window). Without a display it says what to do instead,
# before spending any time on the build.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(uname -s)" = Linux ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'MSG'
tools/play.sh: there is no display (DISPLAY and WAYLAND_DISPLAY are unset), so nothing was built.
Without a screen, run it under a virtual X server (xvfb-run, from tools/install-deps.sh):
  play:           xvfb-run -a tools/play.sh -w
  capture video:  xvfb-run -a tools/play.sh -w --res 1920x1080 --capture demo.mp4
  take a still:   xvfb-run -a tools/play.sh -w --res 1920x1080 --frame N --screenshot still.png
                  (N from 0 to the demo's last frame, 1919 for the built-in demo)
MSG
  exit 1
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DNIVRA_TESTS=OFF
cmake --build build -j "$(nproc)" --target nivra nivra_devrel nivra-inspect nivra-import
exec ./build/nivra "$@"
