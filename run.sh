#!/usr/bin/env bash
# Sets everything up and runs the student program. With arguments they are passed on to
# sonorvale-student. Without arguments it runs a demo: the program in windowed test mode on a
# throw-away configuration, under a virtual display (Xvfb) when there is no display.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target sonorvale-student

student=build/student/app/sonorvale-student
if [ $# -gt 0 ]; then
  exec "$student" "$@"
fi

demo=$(mktemp -d "${TMPDIR:-/tmp}/sonorvale-demo-XXXXXX")
cleanup() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$demo"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  for number in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] || break
  done
  Xvfb ":$number" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$number"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$number" ] && break; sleep 0.1; done
  echo "run.sh: no display found; using the virtual display $DISPLAY"
fi

# Everything the demo writes (configuration, profile, autostart entry, class files) stays in
# the throw-away folder, not in the user's own settings.
export XDG_CONFIG_HOME="$demo/config" HOME="$demo/home" XDG_RUNTIME_DIR="$demo/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export SONORVALE_CONFIG="$demo/config.json"
echo "run.sh: demo configuration at $SONORVALE_CONFIG"
set +e
"$student" --windowed-test
status=$?
set -e
echo "run.sh: sonorvale-student ended with status $status"
