#!/usr/bin/env bash
# Rewrites the generated seed inputs under tests/fuzz/*/seeds/ (hand-written seeds and the
# regression inputs of past findings stay as they are): builds the fuzz configuration, makes
# a short H.264 test stream with ffmpeg and runs the seed maker over it. Commit the result.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${SONORVALE_FUZZ_BUILD_DIR:-build-fuzz}
./scripts/fuzz-build.sh "$build_dir" >/dev/null
cmake --build "$build_dir" --target make_fuzz_seeds >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A small moving picture, one slice per picture, no B-frames: a key frame and a few others.
ffmpeg -loglevel error -f lavfi -i testsrc2=size=640x360:rate=30 -frames:v 5 \
  -c:v libx264 -preset veryfast -bf 0 -g 30 -x264-params slices=1:threads=1 -pix_fmt yuv420p \
  -f h264 "$work/clip.h264"
"$build_dir/tests/fuzz/seed_maker/make_fuzz_seeds" tests/fuzz "$work/clip.h264"
du -sh tests/fuzz/*/seeds | sed 's/^/seeds: /'
