#!/usr/bin/env bash
# Golden frames: renders the built-in demo's shots and the writer-made
# analytic scenes through the release player's scripts and shaders and
# compares them with tests/golden/*.png, or rewrites those files.
#   tools/golden.sh [--update] [BUILD_DIR]   default build-test/
# A failing comparison prints the paths of the rendered frame and of an
# amplified difference image (under BUILD_DIR/golden_out/). After --update,
# look at the new images before committing them.
set -euo pipefail
cd "$(dirname "$0")/.."
update=0
if [ "${1:-}" = "--update" ]; then
  update=1
  shift
fi
build_dir=${1:-build-test}
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
  if command -v ccache > /dev/null; then
    cmake_args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S . -B "$build_dir" -G Ninja "${cmake_args[@]}" >/dev/null
fi
# A sanitizer build renders only part of the set, and untessellated: it may
# compare, but the golden files come from a plain build.
if [ "$update" = 1 ] && grep -q '^NIVRA_SANITIZE:BOOL=ON' "$build_dir/CMakeCache.txt"; then
  echo "golden.sh: $build_dir is a sanitizer build; --update needs a plain one (default build-test/)" >&2
  exit 2
fi
cmake --build "$build_dir" -j "$(nproc)" --target test_golden nivra_builtin_demo
unset DISPLAY
. tools/xvfb.sh
export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy
if [ "$update" = 1 ]; then
  rm -f tests/golden/*.png
  NIVRA_GOLDEN_UPDATE=1 "$build_dir/tests/test_golden" --gtest_brief=1
  du -ch tests/golden/*.png | tail -n 1
  echo "Rewrote tests/golden/*.png: look at every image before committing them."
else
  "$build_dir/tests/test_golden" --gtest_brief=1
fi
