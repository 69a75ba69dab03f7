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

# ---- Fuzzing (bounded) ----------------------------------------------------
# The probe-and-convert fuzz target (tests/fuzz) in a clang build of its own,
# run for VEXLUNE_FUZZ_SECONDS (120 by default) seeded from ../shared/media.
# Skipped when that folder or clang's libFuzzer is absent, or with
# VEXLUNE_FUZZ_RUN=0. A crash, a sanitizer report or an input that takes
# longer than 30 s fails the step; libFuzzer leaves the input as crash-* or
# timeout-* in the fuzz build folder.
if [ "${VEXLUNE_FUZZ_RUN:-1}" != "0" ]; then
  media="$root/../shared/media"
  fuzz="${VEXLUNE_FUZZ_BUILD_DIR:-$root/build-fuzz}"
  if [ ! -d "$media" ]; then
    echo "fuzz: skipped, $media is absent"
  elif ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
    echo "fuzz: skipped, clang's libFuzzer is not installed"
  else
    cmake -S "$root" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVEXLUNE_FUZZ=ON
    cmake --build "$fuzz" --parallel "$(nproc)" --target probe_convert_fuzz
    mkdir -p "$fuzz/corpus"
    # The first folder collects what the run finds; the media folder is only read.
    (cd "$fuzz" && ASAN_OPTIONS="detect_leaks=0:${ASAN_OPTIONS:-}" \
      "$fuzz/tests/fuzz/probe_convert_fuzz" -max_total_time="${VEXLUNE_FUZZ_SECONDS:-120}" \
      -timeout=30 -rss_limit_mb=4096 -max_len=1048576 "$fuzz/corpus" "$media")
  fi
fi
