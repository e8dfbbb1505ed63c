#!/usr/bin/env bash
# Configures and builds the fuzz configuration (libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer, clang 16) into the folder given (default build-fuzz). Used by
# test.sh, fuzz.sh and fuzz-seeds.sh; SONORVALE_BUILD_JOBS sets the build's jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-fuzz}
# Line tables are enough for the reports of what a fuzzer finds.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/clang-16.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DSONORVALE_FUZZ=ON -DSONORVALE_SANITIZE=ON -DSONORVALE_BUILD_APP=OFF \
  -DSONORVALE_BUILD_TESTS=OFF -DSONORVALE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" ${SONORVALE_BUILD_JOBS:+-j "$SONORVALE_BUILD_JOBS"}
