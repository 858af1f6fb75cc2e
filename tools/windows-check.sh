#!/usr/bin/env bash
# Compiles every host source and every tool for Windows with Debian's
# mingw-w64 cross compiler, syntax only: no Windows builds of GLFW, LuaJIT,
# libavif, SDL2 or FFmpeg exist in the registries here, so the player is
# neither linked nor run. The check catches a POSIX-only call or header
# outside src/platform, and a Windows branch that no longer compiles. The
# platform module needs no library: it is linked, with the file helpers
# built on it, into its own check (tests/platform/windows) and run under Wine.
# The libraries' headers come from the Linux packages tools/install-deps.sh
# installs, each directory put on the include path alone (the rest of
# /usr/include is Linux's C library and must stay out of sight).
#   tools/windows-check.sh            every source, in parallel (NIVRA_JOBS, 6)
#   tools/windows-check.sh FILE...    just these
set -euo pipefail
cd "$(dirname "$0")/.."

cxx=${NIVRA_MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
if ! command -v "$cxx" > /dev/null; then
  echo "windows-check: $cxx not found (tools/install-deps.sh installs g++-mingw-w64-x86-64-posix)" >&2
  exit 1
fi

headers=$(mktemp -d)
logs=$(mktemp -d)
trap 'rm -rf "$headers" "$logs"' EXIT
mkdir -p "$headers/GL"
ln -s /usr/include/GL/glew.h "$headers/GL/glew.h"
ln -s /usr/include/GL/wglew.h "$headers/GL/wglew.h"
for dir in GLFW avif stb nlohmann vorbis ogg OpenColorIO aubio; do ln -s "/usr/include/$dir" "$headers/$dir"; done
for file in meshoptimizer.h blake2.h tiny_gltf.h; do ln -s "/usr/include/$file" "$headers/$file"; done
# SDL's and FFmpeg's configuration headers live in the multiarch directory.
ln -s /usr/include/x86_64-linux-gnu/SDL2 "$headers/SDL2"
for lib in libavcodec libavformat libavutil libswscale libswresample; do
  ln -s "/usr/include/x86_64-linux-gnu/$lib" "$headers/$lib"
done

flags=(-std=c++20 -fsyntax-only -fno-exceptions -Wall -Wextra -Wno-unused-parameter
       -Isrc -Itools -Itools/import -I"$headers" -I/usr/include/luajit-2.1 -I/usr/include/SDL2
       -DNIVRA_DEV_BUILD=1 '-DNIVRA_VERSION=\"windows-check\"')

if [ $# -gt 0 ]; then
  sources=("$@")
else
  # The player's sources and every tool: a Windows user runs the inspector
  # and the importer (which the Blender add-on calls), and a build on
  # Windows runs the generators of the built-in demo there.
  mapfile -t sources < <(find src tools -name '*.cpp' | sort)
fi

# The flags go in a response file, which every parallel compiler reads.
printf '%s\n' "${flags[@]}" > "$logs/flags"
export cxx logs
compile_one() {
  local log
  log="$logs/$(printf '%s' "$1" | tr / _).log"
  # OpenColorIO reports by throwing: its one caller catches at its boundary.
  local extra=()
  case "$1" in tools/view_lut/view_ocio.cpp) extra=(-fexceptions) ;; esac
  "$cxx" @"$logs/flags" "${extra[@]}" "$1" > "$log" 2>&1 || mv "$log" "$log.failed"
}
export -f compile_one
printf '%s\n' "${sources[@]}" | xargs -P "${NIVRA_JOBS:-6}" -I{} bash -c 'compile_one "$1"' _ {}

# Warnings do not fail the check (the mingw printf checks differ from
# glibc's); their count is shown, and NIVRA_WINDOWS_WARNINGS=1 shows them.
warnings=$(cat "$logs"/*.log 2> /dev/null | grep -c 'warning:' || true)
if [ "${NIVRA_WINDOWS_WARNINGS:-0}" = 1 ]; then cat "$logs"/*.log 2> /dev/null || true; fi
failed=("$logs"/*.failed)
if [ -e "${failed[0]}" ]; then
  cat "${failed[@]}" >&2
  echo "windows-check: ${#failed[@]} of ${#sources[@]} sources do not compile for Windows" >&2
  exit 1
fi
echo "windows-check: all ${#sources[@]} sources compile for Windows ($cxx, syntax only; $warnings warnings)"
[ $# -gt 0 ] && exit 0

# The platform module's Windows side, linked and run.
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
if [ ! -x "$wine" ]; then
  echo "windows-check: wine64 not found (tools/install-deps.sh installs it)" >&2
  exit 1
fi
exe="$logs/platform_on_windows.exe"
"$cxx" -std=c++20 -O1 -Wall -Wextra -Werror -Isrc -static src/platform/*.cpp src/base/file_io.cpp \
  tests/platform/windows/platform_on_windows.cpp -o "$exe"
# A private Wine prefix, made for this run (a few seconds).
if ! (cd "$logs" && WINEPREFIX="$logs/wine" WINEDEBUG=-all "$wine" "$exe" > "$logs/wine.out" 2> "$logs/wine.err"); then
  cat "$logs/wine.out" "$logs/wine.err" >&2
  echo "windows-check: the platform module's check failed under Wine" >&2
  exit 1
fi
# The prefix's server lingers a moment; it must be gone before the prefix.
WINEPREFIX="$logs/wine" "$(dirname "$wine")/wineserver" -w 2> /dev/null || true
echo "windows-check: the platform module runs on Windows (Wine): $(tail -1 "$logs/wine.out")"
