#!/usr/bin/env bash
# Prints the build folder for the current settings: $QEN_BUILD_DIR (default
# build/ at the top of the tree), with "-sanitize" appended when QEN_SANITIZE=1
# and "-tsan" when QEN_SANITIZE=thread.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QEN_BUILD_DIR:-$top/build}
case "${QEN_SANITIZE:-0}" in
  1) build=$build-sanitize ;;
  thread) build=$build-tsan ;;
esac
echo "$build"
