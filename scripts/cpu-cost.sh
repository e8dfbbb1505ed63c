#!/usr/bin/env bash
# What the student program costs while it shows a presentation, against what a user would run
# instead: the figures that tell whether the program fits an old classroom PC beside the
# student's own work.
#
#   scripts/cpu-cost.sh [SECONDS]        (root: teacher and student get network namespaces)
#
# For each clip (CPU_COST_CLIPS, default: the desktop, testsrc2 and every-pixel-changing clips
# at 1920x1080 60 fps, testsrc2 at 2560x1440 60 fps and 3840x2160 30 fps; see
# scripts/lib/measuring_clips.sh; CPU_COST_CLIP=FILE measures one clip of your own instead)
# these play on a private 1920x1080 X server with a window manager, one after the other:
#   - the student, full screen: the development teacher streams the clip in a loop (key
#     frames followed by filler, as a teacher does) to a normally running student;
#   - the student, window mode: the same presentation, switched to the window by the
#     teacher's `display mode=window` command;
#   - ffmpeg decoding the clip at its pace (-re) with as many threads as the student's
#     decoder ended up with on the clip (its journal says), and with one thread: the floor;
#   - each player found installed (ffplay, mpv), playing the clip at 1920x1080, drawing
#     without OpenGL as the student does (SDL's software renderer; mpv's x11 output).
# Each program's CPU time (all its threads, /proc) and the X server's are sampled over
# SECONDS (default 10) from 2 s after its first picture; its peak resident memory (VmHWM) is
# read at the end. The student's shown and decoded frame rates come from its status reports
# of the same time. CPU_COST_RUNS (default 3) runs each; the table gives min / median / max.
#
# CPU_COST_PIN=CPUS (a taskset list such as 10-14) keeps all measured programs and the X
# server on those CPUs. The release programs are built outside the checkout, in
# $CPU_COST_BUILD (default ${XDG_CACHE_HOME:-~/.cache}/sonorvale-cpu-cost/build); the clips
# are kept beside it and made once. Everything a run writes goes to a scratch folder that is
# removed at the end (kept, with the programs' logs, when CPU_COST_KEEP is set).
#
# A default run takes about 20 minutes (5 clips x 7 programs x 3 runs of ~12-16 s) plus the
# first build and clips (3 minutes); CPU_COST_CLIPS="desktop:1920x1080@60" CPU_COST_RUNS=1
# takes 2. `scripts/cpu-cost.sh 20` samples 20 s per run, as frame-rate goals are stated.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source scripts/lib/teacher_student_network.sh
source scripts/lib/measuring_clips.sh

seconds=${1:-10}
runs=${CPU_COST_RUNS:-3}
clip_shapes=${CPU_COST_CLIPS:-desktop:1920x1080@60 testsrc2:1920x1080@60 changing:1920x1080@60 testsrc2:2560x1440@60 testsrc2:3840x2160@30}
cache=${XDG_CACHE_HOME:-$HOME/.cache}/sonorvale-cpu-cost
build=${CPU_COST_BUILD:-$cache/build}
pin=${CPU_COST_PIN:-}
ticks=$(getconf CLK_TCK)
settle=2     # seconds from the first picture to the start of sampling
clip_seconds=6

say() { printf 'cpu-cost.sh: %s\n' "$*"; }
fail() { say "$*" >&2; exit 1; }

case "$seconds" in '' | *[!0-9]* | 0) fail "SECONDS must be a whole number above 0" ;; esac
case "$runs" in '' | *[!0-9]* | 0) fail "CPU_COST_RUNS must be a whole number above 0" ;; esac
[ "$(id -u)" -eq 0 ] || fail "needs root for the network namespaces of teacher and student"
build=$(realpath -m "$build")
case "$build/" in "$root"/*) fail "the build folder $build is inside the checkout; choose another" ;; esac

pinned=()
[ -n "$pin" ] && pinned=(taskset -c "$pin")

say "building the release programs in $build"
# The measurement does not need warnings as errors; GCC's Release-only false positives
# would stop it for no reason.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSONORVALE_WERROR=OFF \
  -DSONORVALE_BUILD_TESTS=OFF -DSONORVALE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target sonorvale-student sonorvale-key-guard sonorvale-teacher >/dev/null
student_bin=$build/student/app/sonorvale-student
teacher_bin=$build/tools/teacher/sonorvale-teacher

work=$(mktemp -d "${TMPDIR:-/tmp}/sonorvale-cpu-cost-XXXXXX")
pids=()
spaces=()
stop_all() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
cleanup() {
  stop_all
  local space
  for space in "${spaces[@]}"; do ip netns del "$space" 2>/dev/null || true; done
  if [ -n "${CPU_COST_KEEP:-}" ]; then say "logs kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Teacher and student as on two classroom machines (scripts/lib/teacher_student_network.sh).
teacher_ip=10.78.0.1
make_teacher_student_network cpu "$teacher_ip" 10.78.0.2 || fail "cannot make the network namespaces"

peers=()
for peer in ffplay mpv; do
  if command -v "$peer" >/dev/null; then peers+=("$peer"); else say "$peer is not installed: no column for it"; fi
done
command -v xdotool >/dev/null || fail "needs xdotool (scripts/install-deps.sh installs it)"

cpu_ticks() {  # PID: user + system time of all its threads
  awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"
}

wait_for() {  # FILE EXTENDED-REGEX SECONDS
  local _
  for _ in $(seq $(($3 * 10))); do
    grep -Eq -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# A fresh private X display of a 1080p screen with a window manager for every run, so that
# one run's leftovers in the X server do not weigh on the next. Sets display and xvfb_pid.
start_display() {  # DIR
  local number
  mkdir -p "$1/home"
  for number in $(seq 150 250); do
    [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] || break
  done
  "${pinned[@]}" Xvfb ":$number" -screen 0 1920x1080x24 -nolisten tcp >"$1/xvfb.log" 2>&1 &
  xvfb_pid=$!
  pids+=("$xvfb_pid")
  display=":$number"
  wait_for_path "/tmp/.X11-unix/X$number" || fail "Xvfb did not start (see $1/xvfb.log)"
  DISPLAY=$display HOME=$1/home openbox >"$1/openbox.log" 2>&1 &
  pids+=($!)
}

wait_for_path() {
  local _
  for _ in $(seq 100); do [ -e "$1" ] && return 0; sleep 0.1; done
  return 1
}

# Samples PID and the X server over SECONDS from now; prints "cpu x-cpu peak-MiB" (shares of
# one core). Fails when the program ended meanwhile.
sample() {  # PID
  local before x_before started after x_after ended hwm
  before=$(cpu_ticks "$1") && x_before=$(cpu_ticks "$xvfb_pid") || return 1
  started=$EPOCHREALTIME
  sleep "$seconds"
  after=$(cpu_ticks "$1") && x_after=$(cpu_ticks "$xvfb_pid") || return 1
  ended=$EPOCHREALTIME
  hwm=$(awk '/^VmHWM:/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status") || return 1
  awk -v t=$((after - before)) -v x=$((x_after - x_before)) -v hz="$ticks" -v s="$started" \
    -v e="$ended" -v m="$hwm" 'BEGIN { printf "%.3f %.3f %s\n", t / hz / (e - s), x / hz / (e - s), m }'
}

# The median shown and decoded frame rates of the status reports in lines FROM.. of the
# teacher's log; "-" for a field the reports do not carry.
report_rates() {  # LOG FROM
  tail -n +"$2" "$1" | python3 -c '
import json, statistics, sys
rates = {"DisplayedFps": [], "DecodedFps": []}
for line in sys.stdin:
    try:
        report = json.loads(line)
    except ValueError:
        continue
    for field, values in rates.items():
        if isinstance(report, dict) and isinstance(report.get(field), (int, float)):
            values.append(report[field])
print(" ".join(f"{statistics.median(v):.1f}" if v else "-" for v in rates.values()))'
}

# One run of the student; prints "cpu x-cpu peak-MiB shown decoded threads".
measure_student() {  # CLIP FPS MODE DIR
  local clip=$1 fps=$2 mode=$3 dir=$4
  mkdir -p "$dir/home" "$dir/xdg" "$dir/tmp" "$dir/runtime" "$dir/teacher"
  chmod 700 "$dir/runtime"
  local port=47901 discovery=47902
  local on_connect=(--on-connect="stream file=$clip fps=$fps loop filler mode=fullscreen")
  [ "$mode" = window ] && on_connect+=(--on-connect="command display mode=window")

  ip netns exec "$teacher_space" "$teacher_bin" --bind="$teacher_ip" --port="$port" \
    --identity-dir="$dir/teacher" --key-file="$dir/teacher/key.der" --work-dir="$dir/teacher" \
    --shared-key=cpu-cost-shared-key "${on_connect[@]}" </dev/null >"$dir/teacher.log" 2>&1 &
  pids+=($!)
  wait_for "$dir/teacher.log" '^listening: ' 30 || { cat "$dir/teacher.log" >&2; return 1; }
  local key
  key=$(sed -n 's/^teacher-public-key: //p' "$dir/teacher.log")
  cat >"$dir/config.json" <<JSON
{ "TeacherIp": "$teacher_ip", "TcpPort": $port, "SharedKey": "cpu-cost-shared-key",
  "DiscoveryPort": $discovery, "TeacherPublicKeys": ["$key"] }
JSON

  DISPLAY=$display HOME=$dir/home XDG_CONFIG_HOME=$dir/xdg XDG_RUNTIME_DIR=$dir/runtime \
    TMPDIR=$dir/tmp DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/no-session-bus" \
    SONORVALE_CONFIG=$dir/config.json \
    "${pinned[@]}" ip netns exec "$student_space" "$student_bin" </dev/null >"$dir/student.log" 2>&1 &
  local student=$!
  pids+=($student)

  # The first status report that counts shown pictures (in the window, when that is the
  # mode) stands for the first picture: the reports come every 2 s.
  local first='"DisplayedFps":[1-9]'
  [ "$mode" = window ] && first='"Mode":"window".*"DisplayedFps":[1-9]|"DisplayedFps":[1-9].*"Mode":"window"'
  wait_for "$dir/teacher.log" "$first" 60 ||
    { tail -n 20 "$dir/student.log" "$dir/teacher.log" >&2; return 1; }
  sleep "$settle"
  local from figures rates threads
  from=$(($(wc -l <"$dir/teacher.log") + 1))
  figures=$(sample "$student") || { tail -n 20 "$dir/student.log" >&2; return 1; }
  rates=$(report_rates "$dir/teacher.log" "$from")
  threads=$(sed -n 's/.*decoding with \([0-9]*\) frame threads.*/\1/p' "$dir/student.log" | tail -1)
  echo "$figures $rates ${threads:-1}"
}

# One run of a program that plays or decodes the clip by itself; prints "cpu x-cpu peak-MiB".
# A program with a window counts from its window's appearance, ffmpeg from its start.
measure_program() {  # DIR WINDOWED COMMAND...
  local dir=$1 windowed=$2
  shift 2
  mkdir -p "$dir/home"
  DISPLAY=$display HOME=$dir/home "${pinned[@]}" "$@" </dev/null >"$dir/program.log" 2>&1 &
  local program=$!
  pids+=($program)
  # The display is its own: the first window shown there is the program's.
  if [ "$windowed" = yes ]; then
    DISPLAY=$display timeout 30 xdotool search --sync --onlyvisible --name . >/dev/null ||
      { tail -n 20 "$dir/program.log" >&2; return 1; }
  fi
  sleep "$settle"
  sample "$program" || { tail -n 20 "$dir/program.log" >&2; return 1; }
}

# The clip copied one after another as often as a run plays, for the programs that read a
# file: a raw H.264 stream cannot be looped by seeking, and each copy starts with its
# parameter sets and a key frame.
looped_clip() {  # CLIP
  local copies=$(((settle + seconds + 10) / clip_seconds + 1)) looped=$work/$(basename "$1").looped
  [ -e "$looped" ] || for _ in $(seq "$copies"); do cat "$1"; done >"$looped"
  echo "$looped"
}

results=$work/results.tsv
: >"$results"

# The threads the floor decodes with: one, or as many as the student's decoder ended up with
# on this clip (frame threads; with one, ffmpeg's decoder is the student's single thread).
floor_threads=1
decoder_threads() {  # PROGRAM
  case "$1" in *"student's threads") echo "$floor_threads" ;; *) echo 1 ;; esac
}

# Measures PROGRAM on a display of its own; prints its figures. Runs in this shell (not in a
# command substitution), so that the processes it starts are stopped at any exit.
measure() {  # PROGRAM CLIP FPS DIR
  local program=$1 clip=$2 fps=$3 dir=$4
  start_display "$dir"
  case "$program" in
    "student full screen") measure_student "$clip" "$fps" fullscreen "$dir" ;;
    "student window") measure_student "$clip" "$fps" window "$dir" ;;
    "ffmpeg paced, "*)
      measure_program "$dir" no ffmpeg -hide_banner -nostdin -loglevel error \
        -threads "$(decoder_threads "$program")" -re -framerate "$fps" -f h264 \
        -i "$(looped_clip "$clip")" -f null - ;;
    # Both players draw the way the student does, through the X server's shared memory: on a
    # virtual display an OpenGL output would be the CPU standing in for a graphics card.
    ffplay)
      SDL_RENDER_DRIVER=software measure_program "$dir" yes ffplay -hide_banner -loglevel error \
        -an -framerate "$fps" -f h264 -x 1920 -y 1080 -left 0 -top 0 "$(looped_clip "$clip")" ;;
    mpv)
      measure_program "$dir" yes mpv --no-config --really-quiet --no-audio --vo=x11 \
        --fps="$fps" --geometry=1920x1080+0+0 "$(looped_clip "$clip")" ;;
  esac
}

run_one() {  # CLIP-NAME PROGRAM RUN CLIP FPS
  local name=$1 program=$2 run=$3 clip=$4 fps=$5
  local dir=$work/$name/$(echo "$program" | tr -c 'a-z0-9\n' '-')/$run
  mkdir -p "$dir"
  local measured=yes
  measure "$program" "$clip" "$fps" "$dir" >"$dir/figures" || measured=no
  stop_all
  if [ "$measured" = no ]; then
    say "$name, $program, run $run: failed (logs kept in $dir)"
    CPU_COST_KEEP=1
    return 0
  fi
  local cpu x_cpu hwm shown decoded threads
  read -r cpu x_cpu hwm shown decoded threads <"$dir/figures"
  case "$program" in "ffmpeg paced, "*) threads=$(decoder_threads "$program") ;; esac
  local rates=""
  [ -n "$shown" ] && rates=", shown $shown fps, decoded $decoded fps"
  [ -n "$threads" ] && rates+=", decoder threads: $threads"
  say "$name, $program, run $run: $cpu core + X $x_cpu, peak $hwm MiB$rates"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$program" "$run" "$cpu" "$x_cpu" \
    "$hwm" "${shown:--}" "${decoded:--}" "${threads:--}" >>"$results"
}

# Clips as "NAME FILE FPS" lines.
clip_list=()
if [ -n "${CPU_COST_CLIP:-}" ]; then
  [ -r "$CPU_COST_CLIP" ] || fail "cannot read $CPU_COST_CLIP"
  ffmpeg -hide_banner -nostdin -loglevel error -y -i "$CPU_COST_CLIP" -map 0:v:0 -c:v copy \
    -bsf:v h264_mp4toannexb -f h264 "$work/own.h264" || fail "$CPU_COST_CLIP has no H.264 picture"
  rate=$(ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 "$CPU_COST_CLIP")
  clip_list+=("$(basename "$CPU_COST_CLIP" | tr -c 'A-Za-z0-9.\n' '-') $work/own.h264 $(awk -v r="$rate" 'BEGIN { split(r, p, "/"); printf "%d", p[1] / (p[2] ? p[2] : 1) + 0.5 }')")
else
  mkdir -p "$cache/clips"
  for shape in $clip_shapes; do
    [[ "$shape" =~ ^([a-z0-9]+):([0-9]+)x([0-9]+)@([0-9]+)$ ]] || fail "clip $shape is not KIND:WIDTHxHEIGHT@FPS"
    kind=${BASH_REMATCH[1]} width=${BASH_REMATCH[2]} height=${BASH_REMATCH[3]} fps=${BASH_REMATCH[4]}
    file=$cache/clips/$kind-${width}x$height-$fps.h264
    if [ ! -s "$file" ]; then
      say "making the $kind clip at ${width}x$height, $fps fps"
      make_measuring_clip "$kind" "$width" "$height" "$fps" "$clip_seconds" "$file.part" && mv "$file.part" "$file" ||
        fail "could not make the $kind clip"
    fi
    clip_list+=("$kind-${height}p$fps $file $fps")
  done
fi

started=$SECONDS
for entry in "${clip_list[@]}"; do
  read -r name file fps <<<"$entry"
  for program in "student full screen" "student window"; do
    for run in $(seq "$runs"); do run_one "$name" "$program" "$run" "$file" "$fps"; done
  done
  # The most threads the student's decoder used on this clip, in any mode and run.
  floor_threads=$(awk -F'\t' -v n="$name" '$1 == n && $2 ~ /^student/ && $9 > m { m = $9 }
    END { print m ? m : 1 }' "$results")
  for program in "ffmpeg paced, student's threads" "ffmpeg paced, 1 thread" "${peers[@]}"; do
    for run in $(seq "$runs"); do run_one "$name" "$program" "$run" "$file" "$fps"; done
  done
done

echo
say "screen 1920x1080; $seconds s per run from $settle s after the first picture; $runs runs; load $(cut -d' ' -f1-3 /proc/loadavg)${pin:+; pinned to CPUs $pin}; took $(((SECONDS - started) / 60)) min"
python3 scripts/cpu_cost_report.py "$results"
