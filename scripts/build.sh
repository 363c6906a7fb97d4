#!/usr/bin/env bash
# Configures and builds. The normal build goes to build/ (or $QEN_BUILD_DIR);
# QEN_SANITIZE=1 builds with ASan and UBSan into a folder of its own,
# build-sanitize/ (or $QEN_BUILD_DIR-sanitize), so neither build ever keeps
# the other's setting. scripts/build-dir.sh prints the folder in use.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$("$top/scripts/build-dir.sh")
sanitize=OFF
[ "${QEN_SANITIZE:-0}" = 1 ] && sanitize=ON
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${QEN_BUILD_TYPE:-RelWithDebInfo}" \
  -DQEN_SANITIZE="$sanitize" >/dev/null
cmake --build "$build" -j "$(nproc)"
