#!/usr/bin/env bash
# Installs a build of the SDK under a fresh prefix, then builds the minimal host against the
# installed tree twice, once as a CMake project (find_package) and once with pkg-config alone,
# and runs both. Nothing of the source tree is on their include or library paths.
#   check-installed-host.sh BUILD_DIR WORK_DIR [EXTRA_COMPILER_FLAGS]
set -euo pipefail

build="${1:?usage: check-installed-host.sh BUILD_DIR WORK_DIR [EXTRA_COMPILER_FLAGS]}"
work="${2:?usage: check-installed-host.sh BUILD_DIR WORK_DIR [EXTRA_COMPILER_FLAGS]}"
flags="${3:-}"
host_src="$(cd "$(dirname "$0")/../examples/minimal-host" && pwd)"

rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

echo "== CMake package"
cmake -S "$host_src" -B "$work/cmake-host" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/cmake-host.log"
cmake --build "$work/cmake-host" >>"$work/cmake-host.log"
"$work/cmake-host/minimal-host"

echo "== pkg-config"
pc_dir="$(dirname "$(find "$prefix" -name tavrexkit.pc | head -n1)")"
libdir="$(PKG_CONFIG_PATH="$pc_dir" pkg-config --variable=libdir tavrexkit)"
# shellcheck disable=SC2046,SC2086
c++ -std=c++20 $flags $(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags tavrexkit) "$host_src/main.cpp" \
  -o "$work/pkg-config-host" $(PKG_CONFIG_PATH="$pc_dir" pkg-config --libs tavrexkit) -Wl,-rpath,"$libdir"
"$work/pkg-config-host"
