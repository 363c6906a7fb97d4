#!/usr/bin/env bash
# Installs what is missing, builds and starts the wizard.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/install-deps.sh"
QEN_BUILD_DIR=${QEN_BUILD_DIR:-$top/build} "$top/scripts/build.sh"
exec "${QEN_BUILD_DIR:-$top/build}/app/qen-installer" "$@"
