#!/usr/bin/env bash
# Long-running check of the student program's resources. Two phases, each with its own
# development teacher on loopback, its own virtual X display and its own private home,
# configuration, runtime and temporary folders:
#   stream     a 1920x1080, 60 frames per second presentation for an hour (full screen); the
#              teacher runs in a network namespace of its own joined to the student's by a
#              veth pair, since a student does not show a teacher on its own machine (needs
#              root and the ip program);
#   reconnect  4,000 sessions in a row: the teacher ends each session right after the
#              handshake and its discovery requests bring the student back at once.
# The student runs as in a classroom (not in test mode). Its resident memory and open file
# descriptors are sampled every 10 s and printed, then a summary per phase: growth after the
# first minute and the descriptor range. Not part of ./test.sh.
#
#   scripts/soak.sh [--stream-seconds=N] [--reconnects=N] [--sample-seconds=N]
#                   [--phases=stream,reconnect] [--parallel] [--build-dir=DIR] [--keep]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/teacher_student_network.sh

stream_seconds=3600
reconnects=4000
sample_seconds=10
phases=stream,reconnect
parallel=false
build=build-soak
keep=false
for argument in "$@"; do
  case "$argument" in
    --stream-seconds=*) stream_seconds=${argument#*=} ;;
    --reconnects=*) reconnects=${argument#*=} ;;
    --sample-seconds=*) sample_seconds=${argument#*=} ;;
    --phases=*) phases=${argument#*=} ;;
    --parallel) parallel=true ;;
    --build-dir=*) build=${argument#*=} ;;
    --keep) keep=true ;;
    -h | --help)
      sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *)
      echo "soak.sh: unknown option $argument (try --help)" >&2
      exit 2
      ;;
  esac
done

for tool in Xvfb ffmpeg python3; do
  command -v "$tool" >/dev/null || { echo "soak.sh: needs $tool (scripts/install-deps.sh)" >&2; exit 1; }
done

# A release build of its own, so that rebuilding the working tree leaves a running soak alone.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONORVALE_BUILD_TESTS=OFF \
  -DSONORVALE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target sonorvale-student sonorvale-key-guard sonorvale-teacher >/dev/null
student_program=$PWD/$build/student/app/sonorvale-student
teacher_program=$PWD/$build/tools/teacher/sonorvale-teacher

work=$(mktemp -d "${TMPDIR:-/tmp}/sonorvale-soak-XXXXXX")
spaces=()
# The processes each phase started, one id a line (the phases may run in subshells).
# $1 a process id, $2 the room folder it belongs to.
remember() { echo "$1" >>"$work/pids"; echo "$1" >>"$2/pids"; }
# Ends the processes listed in file $1 (the student first: it was started last).
stop_listed() {
  [ -f "$1" ] || return 0
  tac "$1" | while read -r pid; do kill "$pid" 2>/dev/null || true; done
  while read -r pid; do
    wait "$pid" 2>/dev/null || true  # children of this shell; the others are waited below
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done <"$1"
}
cleanup() {
  stop_listed "$work/pids"
  for space in "${spaces[@]}"; do ip netns del "$space" 2>/dev/null || true; done
  if $keep; then echo "soak.sh: logs and samples kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Two network namespaces for the stream phase, made before any phase starts.
teacher_address=10.78.0.1
student_address=10.78.0.2
make_network() {
  [ "$(id -u)" -eq 0 ] && command -v ip >/dev/null || {
    echo "soak.sh: the stream phase needs root and the ip program (network namespaces)" >&2
    return 1
  }
  make_teacher_student_network soak "$teacher_address" "$student_address"
}

free_port() {
  python3 -c "import socket; s=socket.socket(socket.AF_INET, socket.${1:-SOCK_STREAM}); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])"
}

# Starts a virtual display in room folder $1 and prints its name.
start_display() {
  local room=$1
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$room/display" \
    >/dev/null 2>&1 &
  remember $! "$room"
  for _ in $(seq 100); do [ -s "$room/display" ] && break; sleep 0.1; done
  [ -s "$room/display" ] || { echo "soak.sh: Xvfb did not start" >&2; return 1; }
  echo ":$(head -1 "$room/display")"
}

# Room folder $1: starts a teacher with the remaining arguments and writes the student's
# configuration for it.
start_teacher() {
  local room=$1 launcher=$2 address=$3
  shift 3
  local port shared_key
  port=$(free_port)
  shared_key="soak-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
  $launcher "$teacher_program" --bind="$address" --port="$port" --identity-dir="$room/teacher" \
    --key-file="$room/teacher/key.der" --work-dir="$room/teacher" --shared-key="$shared_key" \
    "$@" </dev/null >"$room/teacher.log" 2>&1 &
  remember $! "$room"
  for _ in $(seq 600); do grep -q '^listening: ' "$room/teacher.log" && break; sleep 0.1; done
  local key
  key=$(sed -n 's/^teacher-public-key: //p' "$room/teacher.log")
  [ -n "$key" ] || { cat "$room/teacher.log" >&2; echo "soak.sh: the teacher did not start" >&2; return 1; }
  cat >"$room/config.json" <<JSON
{
  "TeacherIp": "$address",
  "TcpPort": $port,
  "SharedKey": "$shared_key",
  "TeacherPublicKeys": ["$key"],
  "DiscoveryPort": $DISCOVERY_PORT,
  "AutoStart": false
}
JSON
}

start_student() {
  local room=$1 display=$2 launcher=$3
  $launcher env HOME="$room/home" XDG_CONFIG_HOME="$room/xdg" XDG_CACHE_HOME="$room/cache" \
    XDG_RUNTIME_DIR="$room/runtime" TMPDIR="$room/tmp" SONORVALE_CONFIG="$room/config.json" \
    DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_SESSION_TYPE=x11 WAYLAND_DISPLAY= \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$room/no-bus" \
    "$student_program" >"$room/student.log" 2>&1 &
  echo $! >"$room/student.pid"
  remember $! "$room"
}

make_room() {
  local room=$work/$1
  mkdir -p "$room"/{home,xdg,cache,runtime,tmp,teacher}
  chmod 700 "$room/runtime"
  echo "$room"
}

# One sample line of process $1: seconds since $2, resident KiB, open descriptors.
sample() {
  local pid=$1 began=$2 rss fds
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null) || return 1
  fds=$(find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
  printf '%6d %9d %5d' $(($(date +%s) - began)) "$rss" "$fds"
}

alive() { kill -0 "$1" 2>/dev/null; }

# The newest status report's DisplayedFps in the teacher's log of room $1.
displayed_fps() {
  grep '^{' "$1/teacher.log" | tail -1 | python3 -c \
    'import json,sys; line=sys.stdin.read().strip(); print(round(json.loads(line).get("DisplayedFps", 0), 1) if line else "-")'
}

make_clip() {
  local clip=$work/clip-1920x1080-60fps.h264
  if [ ! -s "$clip" ]; then
    ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=60 -t 20 \
      -c:v libx264 -preset veryfast -bf 0 -g 60 -keyint_min 60 -sc_threshold 0 \
      -pix_fmt yuv420p -f h264 "$clip"
  fi
  echo "$clip"
}

phase_stream() {
  local room display clip began pid
  room=$(make_room stream)
  clip=$(make_clip)
  display=$(start_display "$room")
  DISCOVERY_PORT=$(free_port SOCK_DGRAM)
  start_teacher "$room" "ip netns exec $teacher_space" "$teacher_address" "--on-connect=stream file=$clip fps=60 loop mode=fullscreen"
  start_student "$room" "$display" "ip netns exec $student_space"
  pid=$(cat "$room/student.pid")
  for _ in $(seq 300); do grep -q '^stream-started: ' "$room/teacher.log" && break; sleep 0.1; done
  echo "[stream] student pid $pid on $display; seconds rss_kib fds displayed_fps"
  began=$(date +%s)
  while [ $(($(date +%s) - began)) -le "$stream_seconds" ]; do
    alive "$pid" || { echo "[stream] the student ended early:"; tail -20 "$room/student.log"; return 1; }
    line="$(sample "$pid" "$began") $(displayed_fps "$room")"
    echo "$line" >>"$room/samples"
    echo "[stream] $line"
    sleep "$sample_seconds"
  done
  stop_listed "$room/pids"
  summary stream "$room/samples"
}

phase_reconnect() {
  local room display began pid sessions
  room=$(make_room reconnect)
  display=$(start_display "$room")
  DISCOVERY_PORT=$(free_port SOCK_DGRAM)
  start_teacher "$room" "" 127.0.0.1 --on-connect=drop --discovery="127.0.0.1:$DISCOVERY_PORT" \
    --discovery-interval=0.2
  start_student "$room" "$display" ""
  pid=$(cat "$room/student.pid")
  echo "[reconnect] student pid $pid on $display; seconds rss_kib fds sessions"
  began=$(date +%s)
  sessions=0
  while [ "$sessions" -lt "$reconnects" ]; do
    alive "$pid" || { echo "[reconnect] the student ended early:"; tail -20 "$room/student.log"; return 1; }
    sessions=$(grep -c '^student-connected: ' "$room/teacher.log" || true)
    line="$(sample "$pid" "$began") $sessions"
    echo "$line" >>"$room/samples"
    echo "[reconnect] $line"
    [ "$sessions" -ge "$reconnects" ] && break
    sleep "$sample_seconds"
  done
  stop_listed "$room/pids"
  summary reconnect "$room/samples"
}

# Growth is measured from the first sample at or after 60 s to the last sample.
summary() {
  awk -v phase="$1" '
    { t[NR] = $1; rss[NR] = $2; fd[NR] = $3 }
    END {
      if (NR == 0) { print "[" phase "] no samples"; exit }
      base = 0
      for (i = 1; i <= NR; i++) if (t[i] >= 60) { base = i; break }
      fmin = fd[1]; fmax = fd[1]; rmax = rss[1]
      for (i = 1; i <= NR; i++) {
        if (fd[i] < fmin) fmin = fd[i]; if (fd[i] > fmax) fmax = fd[i]
        if (rss[i] > rmax) rmax = rss[i]
      }
      printf "[%s] summary: %d samples over %d s; rss first %d KiB, last %d KiB, peak %d KiB\n",
        phase, NR, t[NR], rss[1], rss[NR], rmax
      if (base) {
        bmax = rss[base]
        for (i = base; i <= NR; i++) if (rss[i] > bmax) bmax = rss[i]
        printf "[%s] summary: growth after the first minute %+d KiB (%d KiB at %d s to %d KiB at %d s; peak since %+d KiB)\n",
          phase, rss[NR] - rss[base], rss[base], t[base], rss[NR], t[NR], bmax - rss[base]
        # Means of the second and of the last minute, which smooth out frame buffers coming
        # and going between two samples.
        n1 = 0; s1 = 0; n2 = 0; s2 = 0
        for (i = 1; i <= NR; i++) {
          if (t[i] >= 60 && t[i] < 120) { n1++; s1 += rss[i] }
          if (t[i] > t[NR] - 60) { n2++; s2 += rss[i] }
        }
        if (n1 && n2 && t[NR] >= 180)
          printf "[%s] summary: mean of the second minute %d KiB, of the last minute %d KiB (%+d KiB)\n",
            phase, s1 / n1, s2 / n2, s2 / n2 - s1 / n1
      } else {
        printf "[%s] summary: shorter than a minute, no growth figure\n", phase
      }
      if (base) {
        amin = fd[base]; amax = fd[base]
        for (i = base; i <= NR; i++) { if (fd[i] < amin) amin = fd[i]; if (fd[i] > amax) amax = fd[i] }
        printf "[%s] summary: open descriptors min %d, max %d (after the first minute min %d, max %d)\n",
          phase, fmin, fmax, amin, amax
      } else {
        printf "[%s] summary: open descriptors min %d, max %d\n", phase, fmin, fmax
      }
    }' "$2"
}

case ",$phases," in *,stream,*) make_network ;; esac

status=0
if $parallel; then
  jobs=()
  for phase in ${phases//,/ }; do
    "phase_$phase" &
    jobs+=($!)
  done
  for job in "${jobs[@]}"; do wait "$job" || status=1; done
else
  for phase in ${phases//,/ }; do "phase_$phase" || status=1; done
fi
exit $status
