#!/usr/bin/env bash
# Builds and runs every benchmark (optimised build in build-bench/). Each one
# prints its figures beside their targets. GL benchmarks need a display: a
# private Xvfb is started when there is none. A closing summary gives one
# line per benchmark: ok, over target (a verdict "OVER" or "UNDER" in its
# output), or failed (a non-zero exit: a figure it could not measure).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DNIVRA_TESTS=OFF -DNIVRA_BENCH=ON
cmake --build build-bench -j "$(nproc)"
. tools/xvfb.sh
export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy
status=0
summary=()
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for b in build-bench/bench/bench_*; do
  [ -x "$b" ] || continue
  name=$(basename "$b")
  echo "== $name"
  rc=0
  # pipefail: the status is the benchmark's own.
  "$b" "$@" 2>&1 | tee "$log" || rc=$?
  if [ "$rc" -ne 0 ]; then
    summary+=("$(printf '%-28s failed (exit %d)' "$name" "$rc")")
    status=1
  elif grep -qE '\b(OVER|UNDER)\b' "$log"; then
    summary+=("$(printf '%-28s over target' "$name")")
  else
    summary+=("$(printf '%-28s ok' "$name")")
  fi
done
echo "== summary"
printf '%s\n' "${summary[@]}"
exit $status
