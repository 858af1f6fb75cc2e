#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing, fuzzing and
# benchmarking nivra needs. Run as root (or with sudo available).
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git ccache
  libglfw3-dev libx11-dev libglew-dev libluajit-5.1-dev luajit libstb-dev libavif-dev
  libmeshoptimizer-dev libsdl2-dev libb2-dev libvorbis-dev nlohmann-json3-dev libtinygltf-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  googletest libgtest-dev libbenchmark-dev
  xvfb xauth x11-utils libgl1-mesa-dri xdotool
  blender python3-numpy libopencolorio-dev liblcms2-dev
  libaubio-dev python3-aubio
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix wine64
)
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${packages[@]}"
