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

step "normal build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONORVALE_WERROR=ON >/dev/null
cmake --build build
ctest --test-dir build -j "$jobs"

step "sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer)"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSONORVALE_WERROR=ON \
  -DSONORVALE_SANITIZE=ON -DSONORVALE_BUILD_BENCH=OFF >/dev/null
cmake --build build-sanitize
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" ctest --test-dir build-sanitize -j "$jobs"

step "fuzz targets (libFuzzer, short runs)"
# GCC 12's <expected> is guarded by a C++20 concepts level that clang 16 implements but does
# not announce; the define lets clang use the same standard library as the rest of the build.
CXX=clang++-16 CC=clang-16 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSONORVALE_FUZZ=ON -DSONORVALE_SANITIZE=ON -DSONORVALE_BUILD_APP=OFF \
  -DSONORVALE_BUILD_TESTS=OFF -DSONORVALE_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-D__cpp_concepts=202002L -Wno-macro-redefined" >/dev/null
cmake --build build-fuzz
ctest --test-dir build-fuzz -j "$jobs" --no-tests=ignore

step "all suites passed"
