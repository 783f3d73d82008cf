#!/usr/bin/env bash
# Installs what is missing, checks that the install list brings every header and library the builds
# use, then builds and runs the whole test suite twice: in a normal build and in an AddressSanitizer +
# UndefinedBehaviorSanitizer build; then the tests that run threads of their own in a ThreadSanitizer
# build; last, fuzzes what the game reads for a bounded time (FUZZ_SECONDS, 60 by default). Exits
# non-zero if anything fails. Each stage's wall time is printed as it ends, and all of them at the end,
# so that the time left under CI's limit is known.
set -euo pipefail
cd "$(dirname "$0")/.."

started=$SECONDS
stage_start=$SECONDS
stages=()
# Ends the stage under way: "NAME took N s".
stage_done() {
  local line
  line=$(printf '%-38s %5d s' "$1" $((SECONDS - stage_start)))
  echo "== $line"
  stages+=("$line")
  stage_start=$SECONDS
}

scripts/install-deps.sh
stage_done "install"

jobs=$(nproc)
status=0
configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}
run_suite() {
  local dir=$1
  cmake --build "$dir" -j "$jobs"
  stage_done "build $dir"
  echo "== tests in $dir"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" || status=1
  stage_done "tests in $dir"
}

configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Each test executable's files as one compile unit here (tests/CMakeLists.txt), so that a name two test
# files of a folder both define is a compile error, not two definitions in one program.
configure build-asan -DCMAKE_BUILD_TYPE=Debug -DZIB_SANITIZE=ON -DZIB_BUILD_BENCHMARKS=OFF -DZIB_TEST_UNIT_FILES=0
configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIB_TSAN=ON -DZIB_BUILD_BENCHMARKS=OFF
scripts/fuzz.sh --configure
# Before building: a header or library that only this machine has must fail here, by name.
scripts/check-deps.py build build-asan build-tsan build-fuzz
stage_done "configure and check the install list"

run_suite build
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 run_suite build-asan
cmake --build build-tsan -j "$jobs" --target zib_thread_tests
stage_done "build build-tsan"
echo "== tests that run threads, in build-tsan"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads || status=1
stage_done "tests in build-tsan"
echo "== fuzzing"
scripts/fuzz.sh "${FUZZ_SECONDS:-60}" || status=1
stage_done "fuzzing (build and runs)"

echo "== stages, on $jobs CPUs"
printf '   %s\n' "${stages[@]}"
printf '   %-38s %5d s\n' "all" $((SECONDS - started))
exit $status
