#!/usr/bin/env bash
# Builds nivra and runs the whole test suite under ctest.
#   tools/test.sh             normal build in build-test/
#   tools/test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/
# GL tests need an X display: every run starts a private Xvfb, and a run whose
# display goes away fails. A test that skips fails too (tests/support/test_main.cpp).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build-test
# The benchmarks are built too (not run): a change that breaks one fails here.
cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIVRA_BENCH=ON)
if [ "${1:-}" = "--sanitize" ]; then
  build_dir=build-asan
  cmake_args=(-DCMAKE_BUILD_TYPE=Debug -DNIVRA_SANITIZE=ON)
  # LuaJIT and the GL driver keep process-lifetime allocations: leaks are not
  # what this run looks for.
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi

# A compiler cache, when the machine has one, makes rebuilds in other
# checkouts of the tree cheap: paths inside the tree are hashed relative to
# it, so that a fresh clone anywhere (as CI makes) reuses what another
# checkout compiled.
if command -v ccache > /dev/null; then
  cmake_args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi
cmake -S . -B "$build_dir" -G Ninja "${cmake_args[@]}"
cmake --build "$build_dir" -j "$(nproc)"

# Never a display inherited from elsewhere (it may be stale or shared).
unset DISPLAY
. tools/xvfb.sh
# Software GL with 4.5 core; no audio hardware.
export LIBGL_ALWAYS_SOFTWARE=1
export SDL_AUDIODRIVER=dummy

status=0
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" || status=$?
if ! xvfb_alive; then
  echo "FAILED: the X display $DISPLAY went away during the test run" >&2
  status=1
fi
exit "$status"
