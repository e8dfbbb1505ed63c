#!/usr/bin/env bash
# Sets everything up and runs the student program. With arguments they are passed on to
# sonorvale-student. Without arguments it runs a demo on this machine: the development
# teacher streams a generated test picture and the student shows it in its test window
# (under a virtual display, with a screenshot, when there is no display).
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target sonorvale-student sonorvale-key-guard sonorvale-teacher

student=build/student/app/sonorvale-student
teacher=build/tools/teacher/sonorvale-teacher
if [ $# -gt 0 ]; then
  exec "$student" "$@"
fi

demo=$(mktemp -d "${TMPDIR:-/tmp}/sonorvale-demo-XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$demo/home" "$demo/config" "$demo/runtime" "$demo/teacher"
}
trap cleanup EXIT

virtual_display=false
if [ -z "${DISPLAY:-}" ]; then
  for number in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] || break
  done
  Xvfb ":$number" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=":$number"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$number" ] && break; sleep 0.1; done
  virtual_display=true
  echo "run.sh: no display found; using the virtual display $DISPLAY"
fi

# The demo keeps everything it writes (configuration, profile, autostart entry, keys) in
# its own folder, not in the user's settings.
mkdir -p "$demo/home" "$demo/config" "$demo/runtime" "$demo/teacher"
chmod 700 "$demo/runtime"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
shared_key="demo-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"

echo "run.sh: starting the development teacher on 127.0.0.1:$port"
"$teacher" --port="$port" --identity-dir="$demo/teacher" \
  --key-file="$demo/teacher/key.der" --work-dir="$demo/teacher" --shared-key="$shared_key" \
  --on-connect="stream frames=300" </dev/null >"$demo/teacher.log" 2>&1 &
pids+=($!)
for _ in $(seq 300); do grep -q '^listening: ' "$demo/teacher.log" && break; sleep 0.1; done
teacher_key=$(sed -n 's/^teacher-public-key: //p' "$demo/teacher.log")
if [ -z "$teacher_key" ]; then
  cat "$demo/teacher.log" >&2
  echo "run.sh: the development teacher did not start" >&2
  exit 1
fi

cat >"$demo/config.json" <<JSON
{
  "TeacherIp": "127.0.0.1",
  "TcpPort": $port,
  "SharedKey": "$shared_key",
  "TeacherPublicKeys": ["$teacher_key"]
}
JSON

export HOME="$demo/home" XDG_CONFIG_HOME="$demo/config" XDG_RUNTIME_DIR="$demo/runtime"
export SONORVALE_CONFIG="$demo/config.json" SONORVALE_DUMP_FRAME="$demo/last-frame.png"
echo "run.sh: starting the student in windowed test mode (configuration $SONORVALE_CONFIG)"
"$student" --windowed-test >"$demo/student.log" 2>&1 &
student_pid=$!
pids+=($student_pid)

tail -f "$demo/student.log" --pid="$student_pid" &

if $virtual_display; then
  for _ in $(seq 300); do grep -q '首帧已送显' "$demo/student.log" 2>/dev/null && break; sleep 0.1; done
  sleep 3
  if ffmpeg -loglevel error -y -f x11grab -video_size 1280x800 -i "$DISPLAY" -frames:v 1 \
      "$demo/screenshot.png" 2>/dev/null; then
    echo "run.sh: screenshot of the student's test window: $demo/screenshot.png"
  fi
fi

set +e
wait "$student_pid"
status=$?
set -e
echo "run.sh: sonorvale-student ended with status $status"
echo "run.sh: the last picture the student decoded: $demo/last-frame.png"
