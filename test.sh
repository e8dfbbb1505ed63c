#!/usr/bin/env bash
# The one test command: installs what is missing, then builds and runs every suite three
# ways: the normal build, AddressSanitizer + UndefinedBehaviorSanitizer, and the fuzzers.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

jobs=${SONORVALE_TEST_JOBS:-4}
export CTEST_OUTPUT_ON_FAILURE=1
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

step() { printf '\n== %s\n' "$*"; }

# Line tables are all a failing test's backtrace needs; full debug information would make
# every compile about half as slow again.
lines_only=-g1

step "normal build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONORVALE_WERROR=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $lines_only -DNDEBUG" >/dev/null
cmake --build build
ctest --test-dir build -j "$jobs"

step "sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer, clang)"
# A folder made with another compiler would keep it: CMake reads a toolchain file only once.
if [ -f build-sanitize/CMakeCache.txt ] &&
  ! grep -q '^CMAKE_CXX_COMPILER:.*clang' build-sanitize/CMakeCache.txt; then
  rm -rf build-sanitize
fi
cmake -S . -B build-sanitize -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/clang-16.cmake \
  -DCMAKE_BUILD_TYPE=Debug -DSONORVALE_WERROR=ON -DCMAKE_CXX_FLAGS_DEBUG="$lines_only" \
  -DSONORVALE_SANITIZE=ON -DSONORVALE_BUILD_BENCH=OFF >/dev/null
cmake --build build-sanitize
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" ctest --test-dir build-sanitize -j "$jobs"

step "fuzz targets (libFuzzer, short runs)"
./scripts/fuzz-build.sh build-fuzz
ctest --test-dir build-fuzz -j "$jobs" --no-tests=ignore

step "all suites passed"
