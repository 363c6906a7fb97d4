#!/usr/bin/env bash
# Configures and builds into build/ (or $QEN_BUILD_DIR).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QEN_BUILD_DIR:-$top/build}
extra=()
[ "${QEN_SANITIZE:-0}" = 1 ] && extra+=(-DQEN_SANITIZE=ON)
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${QEN_BUILD_TYPE:-RelWithDebInfo} "${extra[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
