#!/usr/bin/env bash
# Installs what is missing (Debian packages), configures and builds Ironfold,
# and generates the data tree in build/data. Quick when nothing changed.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libx11-dev libglew-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri
  libpng-dev libjpeg-dev zlib1g-dev libogg-dev libvorbis-dev libenet-dev libfreetype-dev fonts-dejavu-core fonts-dejavu-extra
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool python3 python3-xlib
  # install tests (desktop entry and metainfo validators), cpack -G DEB (dpkg-shlibdeps, file)
  desktop-file-utils appstream dpkg-dev file
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

BUILD_TYPE=${IFOLD_BUILD_TYPE:-RelWithDebInfo}
LAUNCHER=()
# ccache, where a developer has it, lets several checkouts share compiled objects.
if command -v ccache >/dev/null 2>&1; then
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# Configure a new tree, and again when IFOLD_BUILD_TYPE asks for another build type.
configured_type=""
if [ -f build/CMakeCache.txt ]; then
  configured_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' build/CMakeCache.txt)
fi
if [ ! -f build/build.ninja ] || [ "$configured_type" != "$BUILD_TYPE" ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" "${LAUNCHER[@]}"
fi
cmake --build build --parallel "$(nproc)"
