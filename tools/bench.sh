#!/usr/bin/env bash
# Builds and runs every benchmark (optimised build in build-bench/). Each one
# prints its figures beside their targets. GL benchmarks need a display: a
# private Xvfb is started when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DNIVRA_TESTS=OFF -DNIVRA_BENCH=ON
cmake --build build-bench -j "$(nproc)"
. tools/xvfb.sh
export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy
status=0
for b in build-bench/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@" || status=1
done
exit $status
