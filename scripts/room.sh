#!/usr/bin/env bash
# A classroom network on this machine: the development teacher and N student programs, each
# in a network namespace of its own with one veth link into a bridge (in a namespace of its
# own too), so that nothing of it is seen outside these namespaces. The teacher finds the
# students by broadcasting signed discovery requests; each student, in normal mode on an
# offscreen screen and with no teacher address configured, answers, connects, checks the
# teacher's key and shows the teacher's looping 720p30 test clip. The figures come from the
# status reports the teacher receives and are printed last.
#
#   scripts/room.sh [STUDENTS] [SECONDS]      (root; defaults 60 and 60)
#
# Exit status: 0 when every student was found, verified and showed the stream; 1 when not;
# 77 when this machine cannot make network namespaces (not root, no `ip netns`).
# SONORVALE_TEACHER and SONORVALE_STUDENT name the programs (default: those in build/, made
# when missing). The logs of a run that failed are kept; SONORVALE_ROOM_KEEP=1 keeps them
# always.
set -euo pipefail
cd "$(dirname "$0")/.."

students=${1:-60}
duration=${2:-60}
skipped=77
max_students=250
subnet=10.77.0
teacher_address=$subnet.1
tcp_port=47891
discovery_port=47892

say() { printf 'room.sh: %s\n' "$*"; }
skip() {
  say "skipped: $*"
  exit "$skipped"
}

if ! [[ $students =~ ^[0-9]+$ ]] || ((students < 1 || students > max_students)); then
  say "STUDENTS must be 1-$max_students" >&2
  exit 2
fi
if ! [[ $duration =~ ^[0-9]+$ ]] || ((duration < 10)); then
  say "SECONDS must be at least 10" >&2
  exit 2
fi

[ "$(id -u)" -eq 0 ] || skip "network namespaces need root"
command -v ip >/dev/null 2>&1 || skip "no ip program (Debian package iproute2)"

teacher=${SONORVALE_TEACHER:-build/tools/teacher/sonorvale-teacher}
student=${SONORVALE_STUDENT:-build/student/app/sonorvale-student}
if [ -z "${SONORVALE_TEACHER:-}${SONORVALE_STUDENT:-}" ] && { [ ! -x "$teacher" ] || [ ! -x "$student" ]; }; then
  say "building the teacher and the student"
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build --target sonorvale-teacher sonorvale-student >/dev/null
fi
for program in "$teacher" "$student"; do
  [ -x "$program" ] || { say "no program $program" >&2; exit 1; }
done

# --- the kernel's limits for many namespaces on one bridge ---------------------------------
# Every student resolves the teacher and the teacher every student (IPv4 and IPv6 neighbour
# entries, counted over all namespaces), and one broadcast or one frame sent to the whole
# class lands in a CPU's receive backlog N times at once. Linux's defaults fit about 32
# namespaces that talk to each other.
hosts=$((students + 1))
check_limit() {
  local name=$1 needed=$2 value
  value=$(sysctl -n "$name" 2>/dev/null) || return 0
  if ((value < needed)); then
    say "warning: $name is $value; a room of $students students needs at least $needed." \
      "Raise it with: sysctl -w $name=$needed"
  fi
}
check_limit net.ipv4.neigh.default.gc_thresh2 $((4 * hosts))
check_limit net.ipv4.neigh.default.gc_thresh3 $((8 * hosts))
check_limit net.ipv6.neigh.default.gc_thresh2 $((4 * hosts))
check_limit net.ipv6.neigh.default.gc_thresh3 $((8 * hosts))
check_limit net.core.netdev_max_backlog $((16 * hosts))
# Every student program watches its files through inotify, all as this one user.
check_limit fs.inotify.max_user_instances $((students + 128))

# --- cleanup: every process, namespace and file this run made, also when interrupted ------
run=$(mktemp -d "${TMPDIR:-/tmp}/sonorvale-room-XXXXXX")
prefix="sonorvale-room-$$"
namespaces=()
pids=()
keep_logs=${SONORVALE_ROOM_KEEP:-0}
cleanup() {
  trap - EXIT INT TERM HUP
  local pid space
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for _ in $(seq 30); do
    local alive=0
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    ((alive)) || break
    sleep 0.1
  done
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  # Anything still running inside one of this run's namespaces was started by this run.
  for space in "${namespaces[@]}"; do
    for pid in $(ip netns pids "$space" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null || true; done
  done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  # Deleting a namespace deletes the links in it and their veth peers.
  for space in "${namespaces[@]}"; do ip netns del "$space" 2>/dev/null || true; done
  if [ "$keep_logs" = 1 ]; then
    say "logs kept in $run"
  else
    rm -rf "$run"
  fi
}
trap cleanup EXIT
trap 'say "interrupted"; exit 130' INT TERM HUP

# --- the network ---------------------------------------------------------------------------
add_namespace() {
  ip netns add "$1" || return 1
  namespaces+=("$1")
  # exec also remounts /sys inside: it fails in a chroot whose root is not a mount point.
  ip netns exec "$1" true || return 1
  ip -n "$1" link set lo up
}
hub=$prefix-hub
if ! add_namespace "$hub" 2>"$run/netns.err"; then
  skip "ip netns does not work here: $(head -c 300 "$run/netns.err")"
fi
ip -n "$hub" link add br0 type bridge || skip "no bridge device in this kernel"
ip -n "$hub" link set br0 up

# One host on the bridge: a namespace whose only interface (besides lo) is `interface`, with
# the address in the room's /24. The veth pair is made in the hub namespace and its far end
# moved at once, so the machine's own namespace never sees either end.
add_host() {
  local space=$1 port=$2 interface=$3 address=$4
  add_namespace "$space"
  ip -n "$hub" link add "$port" type veth peer name "$interface" netns "$space"
  ip -n "$hub" link set "$port" master br0 up
  ip -n "$space" addr add "$address/24" broadcast + dev "$interface"
  ip -n "$space" link set "$interface" up
}

say "building the room: 1 teacher and $students students on a bridge ($subnet.0/24)"
add_host "$prefix-teacher" t0 eth0 "$teacher_address"
: >"$run/students.tsv"
for i in $(seq "$students"); do
  # One student has the kind of name a mainboard's own network port gets.
  interface=eth0
  ((i == 1)) && interface=enp0s31f6
  add_host "$prefix-s$i" "s$i" "$interface" "$subnet.$((i + 1))"
  mac=$(ip -n "$prefix-s$i" -br link show dev "$interface" | awk '{print $3}')
  printf '%s\t%s\t%s\t%s\n' "$i" "$subnet.$((i + 1))" "$interface" "$mac" >>"$run/students.tsv"
done

# --- the teacher -------------------------------------------------------------------------
shared_key="room-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
mkdir -p "$run/teacher"
mkfifo "$run/teacher.fifo"
# Each teacher line with the time it was read (seconds on the wall clock).
while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done \
  <"$run/teacher.fifo" >"$run/teacher.log" &
pids+=($!)
setsid ip netns exec "$prefix-teacher" "$teacher" --bind=0.0.0.0 --port=$tcp_port \
  --identity-dir="$run/teacher" --key-file="$run/teacher/key.der" --work-dir="$run/teacher" \
  --shared-key="$shared_key" --discover-broadcast --on-connect="stream loop" \
  </dev/null >"$run/teacher.fifo" 2>"$run/teacher.err" &
teacher_pid=$!
pids+=("$teacher_pid")
for _ in $(seq 300); do grep -q ' listening: ' "$run/teacher.log" && break; sleep 0.1; done
teacher_key=$(sed -n 's/^[0-9.]* teacher-public-key: //p' "$run/teacher.log")
if [ -z "$teacher_key" ] || ! grep -q ' listening: ' "$run/teacher.log"; then
  keep_logs=1
  cat "$run/teacher.err" >&2
  say "the teacher did not start" >&2
  exit 1
fi

# --- the students -------------------------------------------------------------------------
# Each program runs in a session of its own (setsid), as on a machine of its own: Linux
# shares the CPU between sessions first (autogroups), so sixty students in the script's one
# session would share what one other program on this machine gets.
# The room's configuration: its key and the teacher's public key, no teacher address. Each
# student machine has its own copy, as the program may bring it up to date in place.
cat >"$run/config.json" <<JSON
{
  "SharedKey": "$shared_key",
  "TcpPort": $tcp_port,
  "DiscoveryPort": $discovery_port,
  "TeacherPublicKeys": ["$teacher_key"],
  "AutoStart": false
}
JSON
say "starting $students students"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
started=$EPOCHREALTIME
: >"$run/student-pids.tsv"
for i in $(seq "$students"); do
  home=$run/s$i
  mkdir -p "$home/home" "$home/xdg/Sonorvale" "$home/data" "$home/cache" "$home/tmp" "$home/runtime"
  chmod 700 "$home/runtime"
  cp "$run/config.json" "$home/config.json"
  # The seat number travels in every status report: it tells the students apart.
  printf '{"StudentName": "学生%s", "SeatNumber": "S%s"}\n' "$i" "$i" \
    >"$home/xdg/Sonorvale/student-profile.json"
  env -u DISPLAY -u WAYLAND_DISPLAY -u SONORVALE_PROFILE \
    HOME="$home/home" XDG_CONFIG_HOME="$home/xdg" XDG_DATA_HOME="$home/data" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" TMPDIR="$home/tmp" \
    SONORVALE_CONFIG="$home/config.json" QT_QPA_PLATFORM=offscreen XDG_SESSION_TYPE=tty \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus" \
    setsid ip netns exec "$prefix-s$i" "$student" >"$home/student.log" 2>&1 &
  pids+=($!)
  printf '%s\t%s\n' "$i" "$!" >>"$run/student-pids.tsv"
done

# --- the run ------------------------------------------------------------------------------
# Waits in the background, so that an interruption is handled at once and not after the
# sleep.
pause() {
  sleep "$1" &
  pids+=($!)
  wait $!
}
# CPU time is sampled once the class has settled (10 s) and at the end.
sample() {
  local label=$1 pid
  {
    printf 'sample %s %s\n' "$label" "$EPOCHREALTIME"
    printf 'teacher %s\n' "$(awk '{print $14, $15}' "/proc/$teacher_pid/stat" 2>/dev/null)"
    while IFS=$'\t' read -r i pid; do
      printf 'student %s %s %s\n' "$i" "$(awk '{print $14, $15}' "/proc/$pid/stat" 2>/dev/null || echo - -)" \
        "$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo -)"
    done <"$run/student-pids.tsv"
  } >>"$run/cpu.txt"
}
# What the network lost: the teacher's TCP segments sent and sent again, discovery replies
# its socket had no room for, and packets the bridge's ports dropped.
network_counters() {
  ip netns exec "$prefix-teacher" awk '
    $1 == "Tcp:" && !tcp { for (i = 2; i <= NF; ++i) column[$i] = i; tcp = 1; next }
    $1 == "Tcp:" { print "teacher-tcp", $column["OutSegs"], $column["RetransSegs"] }
    $1 == "Udp:" && !udp { for (i = 2; i <= NF; ++i) ucolumn[$i] = i; udp = 1; next }
    $1 == "Udp:" { print "teacher-udp-buffer-errors", $ucolumn["RcvbufErrors"] }' /proc/net/snmp
  ip -n "$hub" -s -j link show master br0 |
    python3 -c 'import json, sys; links = json.load(sys.stdin); print("bridge-drops", sum(
      l["stats64"]["rx"]["dropped"] + l["stats64"]["tx"]["dropped"] for l in links))'
}
pause 10
sample settled
pause $((duration - 10))
sample end
network_counters >"$run/network.txt" || true

outcome=0
python3 scripts/room_report.py --run "$run" --started "$started" \
  --seconds "$duration" --clock-ticks "$(getconf CLK_TCK)" --load-before "$load_before" ||
  outcome=$?
((outcome == 0)) || keep_logs=1
exit "$outcome"
