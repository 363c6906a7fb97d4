#!/usr/bin/env bash
# Installs what is missing, builds and starts the wizard.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
exec "$("$top/scripts/build-dir.sh")/app/qen-installer" "$@"
