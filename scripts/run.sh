#!/usr/bin/env bash
# Sets up, builds and starts the program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
build="${VEXLUNE_BUILD_DIR:-$root/build}"
if [ -x "$build/src/app/vexlune" ]; then
  exec "$build/src/app/vexlune" "$@"
fi
echo "run: the build is done; the main window is not built yet, so there is nothing to start."
echo "run: the command-line tools are in $build/tools."
