#!/usr/bin/env bash
# Sets up, builds and runs every test of the project, then the conversion
# component's tests once more under ThreadSanitizer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
build="${VEXLUNE_BUILD_DIR:-$root/build}"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$(nproc)"

# The component's worker threads, events and log list under ThreadSanitizer,
# in a build of their own. Only the component's test program and what it
# links are built there, which keeps the step short. Any report makes the
# program exit non-zero (ThreadSanitizer's exit code 66). VEXLUNE_TSAN=0 skips
# the step.
if [ "${VEXLUNE_TSAN:-1}" != "0" ]; then
  tsan="${VEXLUNE_TSAN_BUILD_DIR:-$root/build-tsan}"
  extra=()
  [ "${CI:-}" = "true" ] && extra+=(-DVEXLUNE_WERROR=ON)
  cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXLUNE_TSAN=ON "${extra[@]}"
  cmake --build "$tsan" --parallel "$(nproc)" --target component_tests
  TSAN_OPTIONS="second_deadlock_stack=1 ${TSAN_OPTIONS:-}" timeout 900 "$tsan/tests/component/component_tests"
fi
