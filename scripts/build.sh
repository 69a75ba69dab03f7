#!/usr/bin/env bash
# Configures and builds the project into build/ (or $VEXLUNE_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEXLUNE_BUILD_DIR:-$root/build}"
extra=()
[ "${CI:-}" = "true" ] && extra+=(-DVEXLUNE_WERROR=ON)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${VEXLUNE_BUILD_TYPE:-RelWithDebInfo}" "${extra[@]}" "$@"
cmake --build "$build" --parallel "$(nproc)"
