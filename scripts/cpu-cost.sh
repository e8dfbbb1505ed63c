#!/usr/bin/env bash
# What the student program costs while it shows a presentation, against what decoding the
# same clip alone costs: the figure that tells whether the program fits an old classroom PC
# beside the student's own work.
#
#   scripts/cpu-cost.sh [CLIP] [SECONDS]
#
# Builds the release programs (in build-release, or $CPU_COST_BUILD), and without CLIP makes
# two clips with ffmpeg: 1920x1080 at 60 fps and 3840x2160 at 30 fps. For each clip the
# development teacher streams it in a loop (key frames followed by filler, as a teacher does)
# to the student under a private virtual display of 1920x1080: in windowed test mode and in
# the normal full-screen presentation lock. The student's CPU time (/proc/PID/stat, all its
# threads) is sampled over SECONDS (default 15) from the first picture on; in the same run
# `ffmpeg -threads 1` decodes the clip to nothing (looped to cover SECONDS of playing time),
# and its CPU time per clip frame is scaled to the clip's frame rate. Three runs each
# ($CPU_COST_RUNS); prints the student's share of one core, the decoder's, their ratio and
# the student's resident memory, then min, median and max of each. With CPU_COST_PIN=N the
# student and ffmpeg both run on CPU N only. With CPU_COST_PACED set, each run also has
# ffmpeg decode at the clip's own pace (-re), as the student decodes, and prints the ratio to
# that as well.
# Everything the programs write goes to a scratch folder that is removed at the end (kept,
# with the programs' logs, when CPU_COST_KEEP is set). CPU_COST_SCREENSHOT=PREFIX saves a
# picture of the screen at the end of each first run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source scripts/lib/teacher_student_network.sh

clip_arg=${1:-}
seconds=${2:-15}
runs=${CPU_COST_RUNS:-3}
build=${CPU_COST_BUILD:-$root/build-release}
pin=${CPU_COST_PIN:-}
ticks=$(getconf CLK_TCK)

case "$seconds" in '' | *[!0-9]*) echo "cpu-cost.sh: SECONDS must be a whole number" >&2; exit 2 ;; esac

echo "cpu-cost.sh: building the release programs in $build"
# The measurement does not need warnings as errors; GCC's Release-only false positives
# would stop it for no reason.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSONORVALE_WERROR=OFF >/dev/null
cmake --build "$build" --target sonorvale-student sonorvale-key-guard sonorvale-teacher >/dev/null
student_bin=$build/student/app/sonorvale-student
teacher_bin=$build/tools/teacher/sonorvale-teacher

work=$(mktemp -d "${TMPDIR:-/tmp}/sonorvale-cpu-cost-XXXXXX")
pids=()
stop_all() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
cleanup() {
  stop_all
  for space in "${spaces[@]}"; do ip netns del "$space" 2>/dev/null || true; done
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  if [ -n "${CPU_COST_KEEP:-}" ]; then echo "cpu-cost.sh: logs kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# Teacher and student as on two classroom machines (scripts/lib/teacher_student_network.sh).
spaces=()
teacher_ip=10.78.0.1
if [ "$(id -u)" -ne 0 ]; then
  echo "cpu-cost.sh: needs root for the network namespaces of teacher and student" >&2
  exit 1
fi
make_teacher_student_network cpu "$teacher_ip" 10.78.0.2

# A private X display of a 1080p screen (reached through its socket file from both sides).
for number in $(seq 150 250); do
  [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] || break
done
Xvfb ":$number" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$number"
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$number" ] && break; sleep 0.1; done

make_clip() {  # WIDTH HEIGHT FPS FILE
  echo "cpu-cost.sh: making a ${1}x${2} ${3} fps clip"
  ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi \
    -i "testsrc2=size=${1}x${2}:rate=$3" -t 10 -c:v libx264 -preset veryfast -bf 0 \
    -g "$3" -keyint_min "$3" -sc_threshold 0 -pix_fmt yuv420p -f h264 "$4"
}

# The clip as a raw H.264 stream, which is what the development teacher sends.
annex_b() {  # CLIP FILE
  case "$1" in
    *.h264 | *.264) cp "$1" "$2" ;;
    *) ffmpeg -hide_banner -nostdin -loglevel error -y -i "$1" -map 0:v:0 -c:v copy \
         -bsf:v h264_mp4toannexb -f h264 "$2" ;;
  esac
}

probe() {  # CLIP FIELD
  ffprobe -v error -select_streams v:0 -show_entries "stream=$2" -of csv=p=0 "$1" | head -1
}

cpu_ticks() {  # PID: user + system time of all its threads
  awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"
}

children_ticks() {  # PID: user + system time of its children that it has waited for
  awk '{ sub(/^.*\) /, ""); print $14 + $15 }' "/proc/$1/stat"
}

pinned=()
[ -n "$pin" ] && pinned=(taskset -c "$pin")

wait_for() {  # FILE PATTERN SECONDS
  for _ in $(seq $(($3 * 10))); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# CPU seconds ffmpeg needs to decode the clip on one thread, as a share of one core when the
# clip plays at its frame rate. The clip is decoded as often as it takes to cover at least
# SECONDS of playing time, so that the machine's load is averaged as long as the student's.
decode_share() {  # CLIP FPS FRAMES [-re]
  local self=$BASHPID start end
  local plays=$(((seconds * $2 + $3 - 1) / $3))
  [ "$plays" -ge 1 ] || plays=1
  # A raw H.264 stream cannot be looped by seeking; its copies one after another can be
  # decoded as one (each starts with its parameter sets and a key frame).
  local looped=$1.x$plays
  [ -e "$looped" ] || for _ in $(seq "$plays"); do cat "$1"; done >"$looped"
  start=$(children_ticks "$self")
  "${pinned[@]}" ffmpeg -hide_banner -nostdin -loglevel error -threads 1 ${4:-} -i "$looped" \
    -f null - >/dev/null
  end=$(children_ticks "$self")
  awk -v t=$((end - start)) -v hz="$ticks" -v fps="$2" -v frames=$(($3 * plays)) \
    'BEGIN { printf "%.3f", t / hz / (frames / fps) }'
}

# One run: prints "student-share decode-share rss-MiB".
measure() {  # CLIP FPS FRAMES MODE RUN
  local clip=$1 fps=$2 frames=$3 mode=$4 run=$5
  local dir=$work/run-$mode-$run
  mkdir -p "$dir/home" "$dir/xdg" "$dir/tmp" "$dir/runtime" "$dir/teacher"
  chmod 700 "$dir/runtime"
  # Each run has the namespaces to itself.
  local port=47901 discovery=47902
  local stream_mode=fullscreen
  [ "$mode" = windowed ] && stream_mode=window

  ip netns exec "$teacher_space" "$teacher_bin" --bind="$teacher_ip" --port="$port" --identity-dir="$dir/teacher" --key-file="$dir/teacher/key.der" \
    --work-dir="$dir/teacher" --shared-key=cpu-cost-shared-key \
    --on-connect="stream file=$clip fps=$fps loop filler mode=$stream_mode" \
    </dev/null >"$dir/teacher.log" 2>&1 &
  pids+=($!)
  wait_for "$dir/teacher.log" '^listening: ' 30 || { cat "$dir/teacher.log" >&2; stop_all; return 1; }
  local key
  key=$(sed -n 's/^teacher-public-key: //p' "$dir/teacher.log")
  cat >"$dir/config.json" <<JSON
{ "TeacherIp": "$teacher_ip", "TcpPort": $port, "SharedKey": "cpu-cost-shared-key",
  "DiscoveryPort": $discovery, "TeacherPublicKeys": ["$key"] }
JSON

  local arguments=()
  [ "$mode" = windowed ] && arguments=(--windowed-test)
  HOME=$dir/home XDG_CONFIG_HOME=$dir/xdg XDG_RUNTIME_DIR=$dir/runtime TMPDIR=$dir/tmp \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/no-session-bus" SONORVALE_CONFIG=$dir/config.json \
    "${pinned[@]}" ip netns exec "$student_space" "$student_bin" "${arguments[@]}" </dev/null >"$dir/student.log" 2>&1 &
  local student=$!
  pids+=($student)

  # The first picture: the test window says so; the lock has no such line, so the first
  # status report that counts displayed frames stands for it (within its 2 s period).
  if [ "$mode" = windowed ]; then
    wait_for "$dir/student.log" '首帧已送显' 60
  else
    wait_for "$dir/teacher.log" '"DisplayedFps":[1-9]' 60
  fi || { tail -n 20 "$dir/student.log" "$dir/teacher.log" >&2; stop_all; return 1; }

  local before after
  before=$(cpu_ticks "$student")
  local started=$EPOCHREALTIME
  sleep "$seconds"
  after=$(cpu_ticks "$student")
  local ended=$EPOCHREALTIME
  local rss
  rss=$(awk '/^VmRSS:/ { printf "%.0f", $2 / 1024 }' "/proc/$student/status")
  if [ "$run" = 1 ] && [ -n "${CPU_COST_SCREENSHOT:-}" ]; then
    ffmpeg -hide_banner -loglevel error -y -f x11grab -video_size 1920x1080 -i "$DISPLAY" \
      -frames:v 1 "${CPU_COST_SCREENSHOT}-$mode-$(basename "$clip" .h264).png" || true
  fi
  stop_all

  local share decode
  share=$(awk -v t=$((after - before)) -v hz="$ticks" -v s="$started" -v e="$ended" \
    'BEGIN { printf "%.3f", t / hz / (e - s) }')
  decode=$(decode_share "$clip" "$fps" "$frames")
  local paced=""
  [ -n "${CPU_COST_PACED:-}" ] && paced=$(decode_share "$clip" "$fps" "$frames" -re)
  echo "$share $decode $rss $paced"
}

summary() {  # LABEL then lines "student decode ratio rss"
  local label=$1
  sort -n -k3 | awk -v label="$label" '
    { s[NR] = $1; d[NR] = $2; r[NR] = $3; m[NR] = $4 }
    function ordered(a, n,   i, j, t) {
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    }
    END {
      n = NR; ordered(s, n); ordered(d, n); ordered(r, n); ordered(m, n); mid = int((n + 1) / 2)
      printf "%-28s student %.3f / %.3f / %.3f core   decode %.3f / %.3f / %.3f core   ratio %.2f / %.2f / %.2f   RSS %d / %d / %d MiB  (min / median / max)\n",
        label, s[1], s[mid], s[n], d[1], d[mid], d[n], r[1], r[mid], r[n], m[1], m[mid], m[n]
    }'
}

clips=()
if [ -n "$clip_arg" ]; then
  annex_b "$clip_arg" "$work/clip.h264"
  clips=("$work/clip.h264")
else
  make_clip 1920 1080 60 "$work/1080p60.h264"
  make_clip 3840 2160 30 "$work/2160p30.h264"
  clips=("$work/1080p60.h264" "$work/2160p30.h264")
fi

results=()
for clip in "${clips[@]}"; do
  width=$(probe "$clip" width)
  height=$(probe "$clip" height)
  rate=$(probe "$clip" r_frame_rate)
  fps=$(awk -v r="$rate" 'BEGIN { split(r, p, "/"); printf "%d", p[1] / (p[2] ? p[2] : 1) + 0.5 }')
  frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of csv=p=0 "$clip")
  for mode in windowed fullscreen; do
    label="${height}p${fps} $mode"
    lines=()
    for run in $(seq "$runs"); do
      read -r share decode rss paced < <(measure "$clip" "$fps" "$frames" "$mode" "$run")
      ratio=$(awk -v s="$share" -v d="$decode" 'BEGIN { printf "%.2f", s / d }')
      paced_text=""
      [ -n "$paced" ] && paced_text=$(awk -v s="$share" -v d="$paced" \
        'BEGIN { printf ", decode-only at the clip'"'"'s pace %.3f core, ratio to it %.2f", d, s / d }')
      echo "cpu-cost.sh: $label run $run: student $share core, decode-only $decode core, ratio $ratio, RSS $rss MiB$paced_text"
      lines+=("$share $decode $ratio $rss")
    done
    results+=("$(printf '%s\n' "${lines[@]}" | summary "$label")")
  done
done

echo
echo "cpu-cost.sh: ${width}x${height} last; screen 1920x1080; $seconds s per run; load: $(cut -d' ' -f1-3 /proc/loadavg)${pin:+; pinned to CPU $pin}"
printf '%s\n' "${results[@]}"
