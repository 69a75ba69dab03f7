#!/usr/bin/env bash
# Sets up, builds and runs every test of the project, then checks the layout
# of the sources and runs the tests again under the sanitizers:
#   build and tests  the build in build/ and every test (CTest)
#   format           scripts/format.sh --check (VEXLUNE_FORMAT_CHECK=0 skips it)
#   asan-ubsan       every test program built with AddressSanitizer and
#                    UBSan in build-asan/, every test (VEXLUNE_ASAN=0 skips it)
#   tsan             the engine's, the component's and the window's test
#                    programs built with ThreadSanitizer in build-tsan/
#                    (VEXLUNE_TSAN=0 skips it)
#   fuzz             the probe-and-convert fuzz target for two minutes in
#                    build-fuzz/ (VEXLUNE_FUZZ_RUN=0 skips it; see fuzz() below)
# The fuzz step runs alongside the tsan step: its two minutes of fuzzing
# keep one core busy and leave the other to the ThreadSanitizer build and
# tests. Its output follows when it ends.
# Each step has a time budget, sized so that the whole run stays under 20
# minutes on a fresh machine with two cores (a cold build cache). The script
# prints each step's name, the seconds it used and its budget; a step over
# budget prints a warning and fails the run only when VEXLUNE_BUDGET_STRICT=1
# (wall time on a shared machine varies). A failing step does not stop the
# others; the run fails when any step did.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEXLUNE_BUILD_DIR:-$root/build}"
export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

failed=()
summary=()
run_start=$SECONDS

# step NAME BUDGET_SECONDS COMMAND...: runs the command, prints its time
# against the budget and records a failure.
step() {
  local name="$1" budget="$2"
  shift 2
  echo "== step $name (budget ${budget}s)"
  local start=$SECONDS status=0
  "$@" || status=$?
  record "$name" "$budget" $((SECONDS - start)) "$status"
}

# step_start NAME BUDGET_SECONDS COMMAND...: a step whose command runs in the
# background (its output kept in a file) while the next steps run;
# step_finish NAME waits for it, prints its output and records it as step
# does. Its seconds are its own wall time, shared with the steps beside it.
declare -A background_pid=() background_start=() background_budget=() background_log=()
step_start() {
  local name="$1" budget="$2"
  shift 2
  echo "== step $name (budget ${budget}s) starts beside the next step; its output follows when it ends"
  background_start[$name]=$SECONDS
  background_budget[$name]=$budget
  background_log[$name]="$(mktemp)"
  "$@" >"${background_log[$name]}" 2>&1 &
  background_pid[$name]=$!
}
step_finish() {
  local name="$1" status=0
  [ -n "${background_pid[$name]:-}" ] || return 0
  wait "${background_pid[$name]}" || status=$?
  echo "== step $name (budget ${background_budget[$name]}s), its output:"
  cat "${background_log[$name]}"
  rm -f "${background_log[$name]}"
  record "$name" "${background_budget[$name]}" $((SECONDS - background_start[$name])) "$status"
}

# record NAME BUDGET_SECONDS USED_SECONDS STATUS: prints and keeps the step's
# summary line; a failure (or, when strict, a step over budget) fails the run.
record() {
  local name="$1" budget="$2" used="$3" status="$4" line
  line="$(printf '%-16s %5ss of %5ss' "$name" "$used" "$budget")"
  if [ "$status" -ne 0 ]; then
    line+="  FAILED (exit $status)"
    failed+=("$name")
  fi
  if [ "$used" -gt "$budget" ]; then
    line+="  OVER BUDGET"
    echo "WARNING: step $name took ${used}s, over its budget of ${budget}s"
    [ "${VEXLUNE_BUDGET_STRICT:-0}" = "1" ] && failed+=("$name (time)")
  fi
  echo "== $line"
  summary+=("$line")
}

# A unity build (a few sources compiled as one file): on a fresh machine it
# compiles in about half the time, and the sanitizer steps build the same
# way. A build folder made by scripts/build.sh keeps its choice afterwards.
build_and_test() {
  bash "$root/scripts/build.sh" -DCMAKE_UNITY_BUILD=ON &&
    ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$jobs"
}

# Sanitizer reports make a program exit non-zero: UBSan stops at its first
# report, AddressSanitizer and LeakSanitizer exit 1, ThreadSanitizer 66.
# The tests run first with AddressSanitizer's fast unwinding, which cuts an
# allocation's stack at the first frame of an uninstrumented system library:
# it is several times faster, but a library initialiser's memory then looks
# like a leak of ours. The tests that fail are run again with full stacks
# (slow unwind), so that the suppressions in scripts/sanitizers/lsan.supp
# can tell those initialisers' memory from ours; only what fails there fails
# the step.
# The sweep over every real media file (media_sweep_tests) and the
# size-fitting runs over minutes-long clips (goal_tests, whose engine work
# the other programs' tests cover) run in the main step only: under the
# sanitizers they would take most of this step's budget; so does the second
# run of the window's tests under a decimal-comma locale.
asan_ubsan() {
  local dir="${VEXLUNE_ASAN_BUILD_DIR:-$root/build-asan}"
  VEXLUNE_BUILD_DIR="$dir" \
    VEXLUNE_BUILD_TARGETS="binding_tests engine_tests component_tests profiles_tests app_tests tools_tests" \
    bash "$root/scripts/build.sh" -DVEXLUNE_ASAN=ON -DVEXLUNE_TSAN=OFF || return
  local lsan="suppressions=$root/scripts/sanitizers/lsan.supp ${LSAN_OPTIONS:-}"
  local ubsan="halt_on_error=1 print_stacktrace=1 ${UBSAN_OPTIONS:-}"
  ASAN_OPTIONS="detect_leaks=1 ${ASAN_OPTIONS:-}" LSAN_OPTIONS="$lsan" UBSAN_OPTIONS="$ubsan" \
    ctest --test-dir "$dir" --timeout 900 -j "$jobs" -E "media_sweep|goal_tests|comma_locale" -Q && return 0
  echo "asan-ubsan: the failed tests again, with full allocation stacks:"
  ASAN_OPTIONS="detect_leaks=1 fast_unwind_on_malloc=0 ${ASAN_OPTIONS:-}" LSAN_OPTIONS="$lsan" UBSAN_OPTIONS="$ubsan" \
    ctest --test-dir "$dir" --output-on-failure --timeout 900 -j "$jobs" --rerun-failed
}

# The engine's runs, the component's worker threads, events and log list,
# and the window's handlers of those events (over the real component in
# some tests) under ThreadSanitizer. The three programs run side by side,
# each as one process (which is much faster than one process per test under
# the sanitizer). VEXLUNE_TSAN_ENGINE_FILTER narrows the engine's tests (a
# gtest filter) should the step outgrow its budget.
tsan() {
  local dir="${VEXLUNE_TSAN_BUILD_DIR:-$root/build-tsan}"
  VEXLUNE_BUILD_DIR="$dir" VEXLUNE_BUILD_TARGETS="engine_tests component_tests app_tests" \
    bash "$root/scripts/build.sh" -DVEXLUNE_TSAN=ON -DVEXLUNE_ASAN=OFF || return
  # die_after_fork=0: window tests start the batch tool (QProcess) from a
  # process that already runs threads; the child only sets up and execs.
  export TSAN_OPTIONS="second_deadlock_stack=1 ignore_noninstrumented_modules=1 die_after_fork=0 suppressions=$root/scripts/sanitizers/tsan.supp ${TSAN_OPTIONS:-}"
  local -A runs=()
  timeout 900 "$dir/tests/engine/engine_tests" --gtest_brief=1 \
    --gtest_filter="${VEXLUNE_TSAN_ENGINE_FILTER:-*}" >"$dir/engine_tests.log" 2>&1 &
  runs[engine_tests]=$!
  timeout 900 "$dir/tests/component/component_tests" --gtest_brief=1 >"$dir/component_tests.log" 2>&1 &
  runs[component_tests]=$!
  timeout 900 "$dir/tests/app/app_tests" >"$dir/app_tests.log" 2>&1 &
  runs[app_tests]=$!
  local status=0 name code
  for name in engine_tests component_tests app_tests; do
    code=0
    wait "${runs[$name]}" || code=$?
    if [ "$code" -ne 0 ]; then
      status=$code
      echo "tsan: $name failed (exit $code):"
      cat "$dir/$name.log"
    fi
  done
  [ "$status" -eq 0 ] && tail -n 2 "$dir/engine_tests.log" "$dir/component_tests.log" "$dir/app_tests.log"
  return "$status"
}

# The probe-and-convert fuzz target (tests/fuzz) in a clang build of its own,
# run for VEXLUNE_FUZZ_SECONDS (120 by default) seeded from ../shared/media.
# Skipped when that folder or clang's libFuzzer is absent (VEXLUNE_FUZZ_RUN=0
# skips the step). A crash, a sanitizer report, a leak or an input that takes
# longer than 30 s fails the step; libFuzzer leaves the input as crash-*,
# leak-* or timeout-* in the fuzz build folder. Leaks are traced and
# suppressed as in the sanitizer step: what the run-time-loaded libraries
# allocate in their initialisers is theirs (scripts/sanitizers/lsan.supp),
# everything else is ours and reported.
fuzz() {
  local media="$root/../shared/media"
  local dir="${VEXLUNE_FUZZ_BUILD_DIR:-$root/build-fuzz}"
  if [ ! -d "$media" ]; then
    echo "fuzz: skipped, $media is absent"
    return 0
  fi
  if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
    echo "fuzz: skipped, clang's libFuzzer is not installed"
    return 0
  fi
  CC=clang CXX=clang++ VEXLUNE_BUILD_DIR="$dir" VEXLUNE_BUILD_TARGETS="probe_convert_fuzz" \
    bash "$root/scripts/build.sh" -DVEXLUNE_FUZZ=ON -DVEXLUNE_ASAN=OFF -DVEXLUNE_TSAN=OFF -DVEXLUNE_WERROR=OFF || return
  mkdir -p "$dir/corpus"
  # The first folder collects what the run finds; the media folder is only read.
  (cd "$dir" && ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:${ASAN_OPTIONS:-}" \
    LSAN_OPTIONS="suppressions=$root/scripts/sanitizers/lsan.supp:${LSAN_OPTIONS:-}" \
    "$dir/tests/fuzz/probe_convert_fuzz" -seed=1 -max_total_time="${VEXLUNE_FUZZ_SECONDS:-120}" \
    -timeout=30 -rss_limit_mb=4096 -max_len=1048576 "$dir/corpus" "$media")
}

# In CI the shared media folder is always beside the clone and setup.sh
# installs libFuzzer, so the fuzz step's quiet skips (above) would hide a
# broken machine: there they fail the step instead.
fuzz_step() {
  if [ "${CI:-}" = "true" ]; then
    if [ ! -d "$root/../shared/media" ]; then
      echo "fuzz: $root/../shared/media is absent; a CI run seeds the fuzz target from it"
      return 1
    fi
    if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
      echo "fuzz: clang's libFuzzer is not installed; a CI run needs it (scripts/setup.sh installs it)"
      return 1
    fi
  fi
  fuzz
}

bash "$root/scripts/setup.sh" || exit 1
step "build and tests" 480 build_and_test
if [ "${VEXLUNE_FORMAT_CHECK:-1}" != "0" ]; then
  step format 30 bash "$root/scripts/format.sh" --check
fi
[ "${VEXLUNE_ASAN:-1}" != "0" ] && step asan-ubsan 450 asan_ubsan
[ "${VEXLUNE_FUZZ_RUN:-1}" != "0" ] && step_start fuzz 240 fuzz_step
[ "${VEXLUNE_TSAN:-1}" != "0" ] && step tsan 240 tsan
step_finish fuzz

echo "== summary (seconds used of budget)"
printf '   %s\n' "${summary[@]}"
echo "   total            $((SECONDS - run_start))s of 1200s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "test: FAILED: ${failed[*]}"
  exit 1
fi
echo "test: all steps passed"
