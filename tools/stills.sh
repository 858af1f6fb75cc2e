#!/usr/bin/env bash
# Renders the README's stills of the built-in demo into docs/ with the
# development player's screenshot mode (software GL works; without a display
# a private Xvfb is started).
#   tools/stills.sh [BUILD_DIR]     default build/ (an existing build is used as
#                                   configured; a new one is a Release build)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNIVRA_TESTS=OFF >/dev/null
fi
cmake --build "$build_dir" -j "$(nproc)" --target nivra_devrel nivra_builtin_demo
. tools/xvfb.sh
export SDL_AUDIODRIVER=dummy
mkdir -p docs
# Global frames: the studio's spheres, the banners at sunset, the finale's rings.
for shot in 700:atelier 1350:banners 1750:finale; do
  frame=${shot%%:*}
  name=${shot#*:}
  "./$build_dir/nivra_devrel" --res 400x225 -w --frame "$frame" --screenshot "docs/still_$name.png" \
    "$build_dir/builtin/scene.demo" >/dev/null
  echo "docs/still_$name.png (frame $frame)"
done
