#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer + ASan + UBSan) in build-fuzz/
# and runs one of them.
#   tools/fuzz.sh                 list the targets
#   tools/fuzz.sh NAME [SECONDS]  fuzz NAME for SECONDS (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNIVRA_TESTS=OFF -DNIVRA_FUZZ=ON
if [ $# -eq 0 ]; then
  ls fuzz/*.cpp | sed 's|fuzz/||; s|\.cpp$||'
  exit 0
fi
cmake --build build-fuzz -j "$(nproc)" --target "fuzz_$1"
mkdir -p "build-fuzz/corpus/$1" "build-fuzz/artifacts/$1"
# Inputs must be able to grow as large as a valid file of the format: a
# demo with real images is tens of KB, an environment cache file about 590 KB;
# the importer's inputs must reach nesting of 100,000 levels (200 KB).
case "$1" in
  lighting_caches) max_len=1048576 ;;
  demo_reader) max_len=262144 ;;
  import_gltf|import_timeline) max_len=262144 ;;
  *) max_len=4096 ;;
esac
# The importer prints one line for every file it refuses; keep libFuzzer's own
# report readable.
extra=()
case "$1" in
  import_*) extra=(-close_fd_mask=2) ;;
esac
# A target's dictionary, when it has one, names the words its format checks.
if [ -f "fuzz/$1.dict" ]; then extra+=(-dict="fuzz/$1.dict"); fi
exec "build-fuzz/fuzz/fuzz_$1" -max_len="$max_len" -max_total_time="${2:-60}" -print_final_stats=1 "${extra[@]}" \
  -artifact_prefix="build-fuzz/artifacts/$1/" \
  "build-fuzz/corpus/$1"
