#!/usr/bin/env bash
# Configures and builds the project into build/ (or $VEXLUNE_BUILD_DIR).
# Arguments are handed to the configure step (e.g. -DVEXLUNE_ASAN=ON);
# VEXLUNE_BUILD_TARGETS (space-separated) builds those targets instead of all.
# In CI (CI=true) warnings are errors. ccache is used when it is installed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEXLUNE_BUILD_DIR:-$root/build}"
extra=()
[ "${CI:-}" = "true" ] && extra+=(-DVEXLUNE_WERROR=ON)
command -v ccache >/dev/null && extra+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${VEXLUNE_BUILD_TYPE:-RelWithDebInfo}" "${extra[@]}" "$@"
targets=()
[ -n "${VEXLUNE_BUILD_TARGETS:-}" ] && read -r -a targets <<<"$VEXLUNE_BUILD_TARGETS"
cmake --build "$build" --parallel "$(nproc)" ${targets[@]:+--target "${targets[@]}"}
