#!/usr/bin/env bash
# Configures and builds the fuzz configuration (libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer, clang 16) into the folder given (default build-fuzz). Used by
# test.sh, fuzz.sh and fuzz-seeds.sh; SONORVALE_BUILD_JOBS sets the build's jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-fuzz}
# GCC 12's <expected> is guarded by a C++20 concepts level that clang 16 implements but does
# not announce; the define lets clang use the same standard library as the rest of the build.
# Line tables are enough for the reports of what a fuzzer finds.
CXX=clang++-16 CC=clang-16 cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DSONORVALE_FUZZ=ON -DSONORVALE_SANITIZE=ON -DSONORVALE_BUILD_APP=OFF \
  -DSONORVALE_BUILD_TESTS=OFF -DSONORVALE_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-D__cpp_concepts=202002L -Wno-macro-redefined" >/dev/null
cmake --build "$build_dir" ${SONORVALE_BUILD_JOBS:+-j "$SONORVALE_BUILD_JOBS"}
