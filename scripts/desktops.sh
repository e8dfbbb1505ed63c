#!/usr/bin/env bash
# The student program on real X11 desktops, as a computer room runs it: for each desktop a
# private X server with that desktop's own session, the program installed from the project's
# Debian package and started by the session's autostart, and the development teacher on
# another machine (a network namespace) playing a lesson. Each check is written to a table
# with a screenshot per state; the last lines say `DESKTOP CHECK ok|fail WHY|skip WHY`.
#
#   scripts/desktops.sh [--build DIR] [--package DEB] [--out DIR] [DESKTOP...]
#
# (root; default: every desktop; the package defaults to the one the build's tests made,
# else it is made.)
# Desktops: openbox (with tint2), xfce, mate, kde, gnome-flashback. Their packages are
# installed on first use. The package is installed, configured and removed only inside a
# private mount namespace whose /usr, /etc and /var are overlays on a scratch folder: the
# machine's own files and package database stay as they were. Exits 1 on any failed check,
# 77 when nothing could run here (not root, no network namespaces).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/desktop_sessions.sh"

build=$here/../build
out= deb=
if [ "${1-}" != --inside ]; then
  while [ $# -gt 0 ]; do
    case $1 in
      --build) build=$2; shift 2 ;;
      --out) out=$2; shift 2 ;;
      --package) deb=$(realpath "$2"); shift 2 ;;
      -h | --help) sed -n '2,16p' "$0" | cut -c3-; exit 0 ;;
      *) break ;;
    esac
  done
fi

# ---------------------------------------------------------------------------------------
# Inside one desktop's run: the student's network namespace, private mount and process
# namespaces (removing the package ends only this run's programs).
# ---------------------------------------------------------------------------------------
if [ "${1-}" = --inside ]; then
  desktop=$2 run=$3 build=$4 deb=$5 teacher_space=$6
  teacher_address=10.78.0.1
  shared_key=desktops-lesson-key-2718
  clip=$run/teacher/testsrc2-1280x720-30fps-3s.h264
  screen=("python3" "$here/lib/desktop_screen.py")
  : >"$run/checks"

  # Writes a check's result; the screenshot that shows it is the last one taken.
  check() {
    echo "$1 $2${3:+ $3}" >>"$run/checks"
    echo "$1 $(basename "$(cat "$run/last-shot" 2>/dev/null)")" >>"$run/check-shots"
    echo "  $1: $2${3:+ ($3)}"
  }
  say() { echo "  .. $*"; }
  # A screenshot of the whole screen named after the state it shows; prints its path.
  shot() {
    local file=$run/shots/$(printf %02d "$(ls "$run/shots" | wc -l)")-$1.png
    ffmpeg -hide_banner -loglevel error -nostdin -f x11grab -video_size 1280x800 -i "$DISPLAY" \
      -frames:v 1 -y "$file" && echo "$file" | tee "$run/last-shot"
  }
  # Waits up to $1 seconds for the command after it to succeed.
  wait_for() {
    local limit=$(($(date +%s) + $1)); shift
    until "$@"; do
      [ "$(date +%s)" -lt "$limit" ] || return 1
      sleep 0.3
    done
  }
  log_has() { grep -qF -- "$2" "$1"; }
  teacher_says() { grep -qF -- "$1" "$run/teacher.log"; }
  to_teacher() { echo "$*" >&7; }

  # The program's processes: those running the installed executable in this namespace.
  program_pids() {
    local pid
    for pid in /proc/[0-9]*; do
      # A removed package leaves "/usr/bin/sonorvale-student (deleted)" to a running copy.
      [[ "$(readlink "$pid/exe" 2>/dev/null)" == /usr/bin/sonorvale-student* ]] || continue
      [ "$(readlink "$pid/ns/mnt")" = "$(readlink /proc/self/ns/mnt)" ] && echo "${pid#/proc/}"
    done
  }
  program_runs() { [ -n "$(program_pids)" ]; }
  program_gone() { [ -z "$(program_pids)" ]; }

  windows_named() { LC_ALL=C.UTF-8 xdotool search --onlyvisible --name "$1" 2>/dev/null; }
  # The first visible window named $1, into $found. A window manager that reparents a new
  # window unmaps it for a moment, so a window seen once can be missed by the next look:
  # keep what was seen.
  found_window() {
    found=$(windows_named "$1" | head -1)
    [ -n "$found" ]
  }
  # xwininfo for window $1; never without an id, where xwininfo waits for a click on a window.
  window_info() {
    [ -n "$1" ] || return 1
    xwininfo -id "$@" 2>/dev/null
  }
  # "X Y W H" of a window.
  geometry_of() {
    window_info "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
      /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
  }
  likeness() { "${screen[@]}" likeness "$1" "$clip" "${@:2}"; }
  above() { awk -v a="$1" -v b="$2" 'BEGIN {exit !(a > b)}'; }

  # The viewable windows stacked above the lock that are not the program's own (its cards
  # may be there), top first; nothing when the lock is on top.
  windows_above_lock() {
    local window info pid width height
    pid=$(program_pids | head -1)
    # xwininfo lists the children top first.
    for window in $(xwininfo -root -children | awk '/^ +0x/ {print $1}'); do
      info=$(window_info "$window")
      grep -q 'Map State: IsViewable' <<<"$info" || continue
      grep -q 'Class: InputOnly' <<<"$info" && continue
      width=$(awk '/Width:/ {print $2}' <<<"$info") height=$(awk '/Height:/ {print $2}' <<<"$info")
      [ "$width" -gt 1 ] && [ "$height" -gt 1 ] || continue
      if xprop -id "$window" _NET_WM_PID 2>/dev/null | grep -q "= $pid\$" ||
        xprop -id "$window" WM_CLASS 2>/dev/null | grep -q sonorvale; then
        # The program's screen-sized window is the lock; smaller ones are its cards.
        [ "$width" -ge 1280 ] && [ "$height" -ge 800 ] && return 0
        continue
      fi
      echo "$window$(awk -F'"' '/xwininfo: Window id/ {print " \"" $2 "\""}' <<<"$info")"
    done
  }
  # The lock is the top window and shows the teacher's picture (1280×720 between black bars,
  # compared with the clip's frames as they were sent), and the witness is hidden.
  locked_shot() {
    local file=$1
    [ -z "$(windows_above_lock)" ] && above "$(likeness "$file" 0 40 1280 720)" 15 &&
      ! above "$("${screen[@]}" white "$file" "${witness_area[@]}")" 0.02
  }
  shows_lock() { local f; f=$(shot "${1:-lock}") && locked_shot "$f"; }
  shows_witness() {
    local f; f=$(shot "${1:-desktop}") && above "$("${screen[@]}" white "$f" "${witness_area[@]}")" 0.98
  }
  witness_heard() { grep -E '^(key|button) ' "$run/witness.log" | wc -l; }

  # --- the machine: overlays over the system folders, the package, the room's settings ---
  for folder in usr etc var; do
    mkdir -p "$run/root/$folder" "$run/root/.work-$folder"
    mount -t overlay overlay -o \
      "lowerdir=/$folder,upperdir=$run/root/$folder,workdir=$run/root/.work-$folder" "/$folder" ||
      { check install fail "cannot lay an overlay over /$folder"; exit 1; }
  done
  mkdir -p /tmp/.X11-unix && mount -t tmpfs tmpfs /tmp/.X11-unix
  # The machine's system bus, its own: some sessions refuse to start without one.
  mount -t tmpfs tmpfs /run/dbus && dbus-daemon --system --fork --nopidfile ||
    say "no system bus of its own"
  if ! dpkg -i "$deb" >"$run/install.log" 2>&1 &&
    ! apt-get install -f -y --no-install-recommends >>"$run/install.log" 2>&1; then
    check install fail "dpkg -i failed, see $run/install.log"
    exit 1
  fi
  check install ok
  digest=$(printf %s 'Chalk-7129' | sha256sum | cut -d' ' -f1)
  cat >/etc/sonorvale/config.json <<EOF
{
  "SharedKey": "$shared_key",
  "UnlockPassword": "sha256:$digest",
  "TeacherIp": "$teacher_address",
  "TcpPort": 47891,
  "DisconnectUnlockSeconds": 3,
  "AllowPairing": true
}
EOF

  # --- the student's account: private home and XDG folders ---
  export HOME=$run/home XDG_CONFIG_HOME=$run/home/.config XDG_DATA_HOME=$run/home/.local/share
  export XDG_CACHE_HOME=$run/home/.cache XDG_RUNTIME_DIR=$run/runtime TMPDIR=$run/tmp
  mkdir -p "$HOME/Desktop" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR" "$run/shots" "$run/teacher"
  chmod 700 "$XDG_RUNTIME_DIR"
  read -r current_desktop session_name < <(desktop_environment "$desktop")
  export XDG_CURRENT_DESKTOP=$current_desktop DESKTOP_SESSION=$session_name XDG_SESSION_TYPE=x11
  export XDG_SESSION_DESKTOP=$session_name LANG=C.UTF-8 PATH=/usr/local/bin:/usr/bin:/bin
  unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER XAUTHORITY QT_QPA_PLATFORM
  desktop_prepare "$desktop"

  # --- the teacher, on its own machine; started again with the same keys when it was lost ---
  mkfifo "$run/teacher.in"
  start_teacher() {
    ip netns exec "$teacher_space" "$build/tools/teacher/sonorvale-teacher" \
      --bind=$teacher_address --port=47891 --identity-dir="$run/teacher" \
      --key-file="$run/teacher/key.der" --work-dir="$run/teacher" --shared-key=$shared_key \
      --teacher-name=三楼机房教师机 <"$run/teacher.in" >>"$run/teacher.log" 2>&1 &
    teacher_pid=$!
    exec 7>"$run/teacher.in"
  }
  restart_teacher() {
    exec 7>&-
    wait "$teacher_pid" 2>/dev/null
    start_teacher
  }
  start_teacher

  # --- the screen and the session ---
  Xvfb -displayfd 9 -screen 0 1280x800x24 -nolisten tcp 9>"$run/display" >"$run/xvfb.log" 2>&1 &
  xvfb_pid=$!
  wait_for 20 test -s "$run/display" || { check session fail "Xvfb did not start"; exit 1; }
  export DISPLAY=:$(cat "$run/display")
  session_pid=
  start_session() {
    : >"$run/bus"
    setsid dbus-run-session -- sh -c 'echo "$DBUS_SESSION_BUS_ADDRESS" >"$0"; exec "$@"' \
      "$run/bus" $(desktop_session "$desktop") >>"$run/session.log" 2>&1 &
    session_pid=$!
    wait_for 20 test -s "$run/bus"
    DBUS_SESSION_BUS_ADDRESS=$(cat "$run/bus")
    export DBUS_SESSION_BUS_ADDRESS
  }
  stop_session() {
    kill -TERM -- "-$session_pid" 2>/dev/null
    wait_for 20 program_gone
    kill -KILL -- "-$session_pid" 2>/dev/null
    wait "$session_pid" 2>/dev/null
  }
  trap 'stop_session; kill "$teacher_pid" 2>/dev/null; kill "$xvfb_pid" 2>/dev/null' EXIT

  start_session
  if wait_for 90 program_runs; then
    check autostart ok
  else
    shot no-program >/dev/null
    check autostart fail "the session did not start the program within 90 s"
    exit 1
  fi
  wait_for 30 log_has "$run/session.log" "connected to teacher" ||
    say "the program did not reach the teacher yet"
  sleep 3 # the panel settles its tray
  shot desktop >/dev/null

  # --- status item and its menu ---
  # Finds the running program's status item: sni (its StatusNotifierItem, with service, path
  # and menu_path), tray_window (its XEmbed icon inside a panel) or standin (the fallback).
  # The StatusNotifierItems on the panel, as "service/path" or "service".
  registered_items() {
    dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher \
      /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get \
      string:org.kde.StatusNotifierWatcher string:RegisteredStatusNotifierItems 2>/dev/null |
      grep -o '"[^"]*"' | tr -d '"'
  }
  find_status_item() {
    local pid window parent root item
    pid=$(program_pids | head -1)
    sni=
    for item in $(registered_items); do
      [ "$(gdbus call --session --dest org.freedesktop.DBus --object-path / --method \
        org.freedesktop.DBus.GetConnectionUnixProcessID "${item%%/*}" 2>/dev/null |
        sed -n 's/^(uint32 \([0-9]*\),)$/\1/p')" = "$pid" ] && sni=$item
    done
    tray_window=
    root=$(xwininfo -root | awk '/Window id:/ {print $4}')
    for window in $(xdotool search --pid "$pid" 2>/dev/null); do
      parent=$(window_info "$window" -children | awk '/Parent window id:/ {print $4}')
      [ -n "$parent" ] && [ "$parent" != "$root" ] && window_info "$window" | grep -q 'IsViewable' &&
        [ "$(geometry_of "$window" | awk '{print $3}')" -le 64 ] && tray_window=$window
    done
    standin=$(windows_named '^澄岚课堂同屏学生端' | head -1)
    service= path= menu_path=
    [ -n "$sni" ] || return 0
    service=${sni%%/*} path=/${sni#*/}
    [ "$service" = "$sni" ] && path=/StatusNotifierItem
    menu_path=$(gdbus call --session --dest "$service" --object-path "$path" --method \
      org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Menu | grep -o "'/[^']*'" |
      tr -d "'")
  }
  menu_layout() {
    gdbus call --session --dest "$service" --object-path "$menu_path" \
      --method com.canonical.dbusmenu.GetLayout 0 1 '[]'
  }
  find_status_item
  menu_lines=
  if [ -n "$sni" ]; then
    menu_lines=$(menu_layout | python3 -c 'import re, sys; print(len(re.findall(r"<\(\d+, \{", sys.stdin.read())))')
    check status-item ok "StatusNotifierItem $service"
  elif [ -n "$tray_window" ]; then
    check status-item ok "XEmbed window $tray_window"
  elif [ -n "$standin" ]; then
    check status-item ok "fallback window"
  else
    check status-item fail "neither a tray item nor the fallback window"
  fi
  # Opens the menu the way a student does: a right click on the item (or the window's button).
  open_menu() {
    if [ -n "$tray_window" ]; then
      read -r x y w h < <(geometry_of "$tray_window")
      xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 3
    elif [ -n "$sni" ]; then
      dbus-send --session --dest="$service" "$path" org.kde.StatusNotifierItem.ContextMenu \
        int32:640 int32:400
    elif [ -n "$standin" ]; then
      xdotool windowactivate --sync "$standin" key space
    fi
  }
  # The open menu: the program's override-redirect window of a menu's size.
  menu_window() {
    local window w h
    for window in $(xdotool search --onlyvisible --class sonorvale 2>/dev/null); do
      window_info "$window" -all | grep -q 'Override Redirect State: yes' || continue
      read -r _ _ w h < <(geometry_of "$window")
      [ "$h" -gt 200 ] && [ "$h" -lt 700 ] && [ "$w" -lt 700 ] && echo "$window" && return 0
    done
    return 1
  }
  open_menu
  if wait_for 10 menu_window >/dev/null; then
    shot menu >/dev/null
    # Separators and lines alike are 16 entries; the popup's height shows that many lines.
    read -r _ _ _ menu_height < <(geometry_of "$(menu_window)")
    check menu ok "opened${menu_lines:+, $menu_lines entries}, ${menu_height} px high"
    xdotool key Escape
  elif [ -n "$menu_lines" ]; then
    check menu "$([ "$menu_lines" = 16 ] && echo ok || echo fail)" "$menu_lines entries over D-Bus"
  else
    shot no-menu >/dev/null
    check menu fail "no menu opened"
  fi

  # --- pairing: the card takes the keyboard, the code typed into it trusts the teacher ---
  to_teacher "pair code=482519 id=desktops-pair name=三楼机房教师机"
  prompt_focused() {
    local prompt
    prompt=$(windows_named 教师机请求配对 | head -1)
    [ -n "$prompt" ] && [ "$(xdotool getwindowfocus -f 2>/dev/null)" = "$prompt" ]
  }
  if wait_for 20 prompt_focused; then
    shot pairing >/dev/null
    xdotool type --delay 40 482519
    xdotool key Return
    if wait_for 15 teacher_says "pair-proof: "; then
      check pairing-card ok "took the keyboard, code accepted"
    else
      check pairing-card fail "the typed code did not reach the teacher"
    fi
  else
    shot pairing >/dev/null
    check pairing-card fail "the pairing card did not show with the keyboard focus"
  fi
  # The teacher goes and comes back: the student meets it verified.
  to_teacher drop
  wait_for 30 log_has "$run/session.log" "(key verified)" || say "not verified after pairing"

  # --- the student's other program: a witness window bottom left ---
  witness_area=(20 560 160 120)
  "$build/tests/gui/lock_x11/x_witness" "${witness_area[@]}" >"$run/witness.log" 2>&1 &
  witness_pid=$!
  wait_for 10 log_has "$run/witness.log" "window " || say "no witness window"
  witness=$(awk '/^window / {print $2; exit}' "$run/witness.log")
  # Window managers place new windows where they like: put it bottom left and look there.
  xdotool windowmove --sync "$witness" "${witness_area[0]}" "${witness_area[1]}" 2>/dev/null
  sleep 1
  read -r wx wy ww wh < <(geometry_of "$witness")
  witness_area=($((wx + 8)) $((wy + 8)) $((ww - 16)) $((wh - 16)))
  wait_for 10 shows_witness witness || say "the witness is not where it should be"
  read -r panel_x panel_y < <(desktop_panel_point "$desktop")
  screensaver_owner=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetNameOwner string:org.freedesktop.ScreenSaver 2>/dev/null |
    awk '/string/ {print $2}')
  dbus-monitor --session "interface='org.freedesktop.ScreenSaver'" >"$run/screensaver.log" 2>&1 &
  monitor_pid=$!
  xset s 40 0

  # --- the full-screen presentation ---
  to_teacher "stream loop mode=fullscreen"
  wait_for 90 teacher_says "stream-started: " || say "the teacher did not start streaming"
  if wait_for 30 shows_lock lock; then
    check lock-covers ok "teacher's picture over panels, icons and the witness"
  else
    check lock-covers fail "the lock does not show the teacher over everything"
  fi
  heard_before=$(witness_heard)
  escaped=()
  for keys in alt+Tab super Super_L alt+F1 alt+F2 ctrl+alt+t ctrl+alt+d ctrl+alt+l ctrl+Escape \
    Print Menu; do
    xdotool key "$keys"
    sleep 0.4
    wait_for 10 shows_lock "after-$keys" || escaped+=("$keys$(windows_above_lock | head -1 | sed 's/^/ under /')")
  done
  for _ in 1 2 3 4 5 6 7 8 9 10; do xdotool key alt+F4; sleep 0.2; done
  wait_for 10 shows_lock after-alt-F4x10 || escaped+=("alt+F4x10")
  xdotool mousemove "$panel_x" "$panel_y" click 1
  sleep 0.5
  wait_for 10 shows_lock after-panel-click || escaped+=("panel click")
  xdotool mousemove $((wx + ww / 2)) $((wy + wh / 2)) click 1 type abc
  sleep 0.5
  notify-send -t 8000 课堂测试通知 "锁屏时弹出的通知" 2>>"$run/notify.log"
  sleep 2
  wait_for 10 shows_lock notification || escaped+=("notification")
  (sleep 1; exec xterm -bg white -geometry 60x15+420+280 -e sh -c "cat >'$run/xterm-typed'") &
  xterm_pid=$!
  wait_for 15 sh -c "xdotool search --pid $xterm_pid >/dev/null 2>&1" || say "xterm did not map"
  sleep 1
  xdotool type abc
  xdotool key Return
  wait_for 10 shows_lock xterm-from-timer || escaped+=("xterm from a timer")
  heard=$(($(witness_heard) - heard_before))
  [ -s "$run/xterm-typed" ] && escaped+=("keys reached the xterm")
  [ "$heard" -eq 0 ] || escaped+=("$heard inputs reached the witness")
  if [ ${#escaped[@]} -eq 0 ]; then
    check escape-keys ok "none got out, the witness heard nothing"
  else
    check escape-keys fail "$(IFS=,; echo "${escaped[*]}")"
  fi

  # --- the screen saver is held off during the presentation ---
  screensaver_state() {
    if [ -n "$screensaver_owner" ]; then
      local inhibits uninhibits
      inhibits=$(grep -c 'member=Inhibit$\|member=Inhibit ' "$run/screensaver.log")
      uninhibits=$(grep -c 'member=UnInhibit' "$run/screensaver.log")
      [ "$inhibits" -gt "$uninhibits" ] && echo held || echo free
    else
      [ "$("${screen[@]}" saver -)" = off ] && echo held || echo free
    fi
  }
  if [ -z "$screensaver_owner" ]; then
    # No desktop service: the X server's own saver (40 s) must stay off through a quiet
    # minute of presentation.
    sleep 45
  fi
  saver_during=$(screensaver_state)

  # --- window mode: the presenter stays above a window the student raises ---
  to_teacher "command display mode=window"
  if wait_for 20 found_window 老师的演示; then
    presenter=$found
    xdotool windowactivate "$(xdotool search --pid "$xterm_pid" | head -1)" 2>/dev/null
    xdotool windowraise "$(xdotool search --pid "$xterm_pid" | head -1)" 2>/dev/null
    sleep 1.5
    read -r px py pw ph < <(geometry_of "$presenter")
    f=$(shot presenter-above-raised-window)
    # Where the white xterm lies under the presenter, the presenter shows.
    if ! above "$("${screen[@]}" white "$f" 440 300 150 100)" 0.05; then
      check presenter-above ok "presenter ${pw}x${ph} above the raised xterm"
    else
      check presenter-above fail "the raised window covers the presenter"
    fi
  else
    shot no-presenter >/dev/null
    check presenter-above fail "no presenter window in window mode"
  fi
  to_teacher "command display mode=fullscreen"
  if wait_for 20 shows_lock back-to-fullscreen; then
    check back-to-fullscreen ok
  else
    check back-to-fullscreen fail "the lock did not come back"
  fi

  # --- cards: no black frames ---
  card_check() {
    local name=$1 title=$2 window f ring
    if ! wait_for 20 found_window "$title"; then
      shot "no-$name" >/dev/null
      xwininfo -root -tree >"$run/windows-no-$name.txt"
      check "$name" fail "no window \"$title\""
      return
    fi
    window=$found
    sleep 0.5 # cards fade in
    read -r -a area < <(geometry_of "$window")
    f=$(shot "$name")
    ring=$("${screen[@]}" black-ring "$f" "${area[@]}" 2>/dev/null)
    if [ -z "$ring" ]; then
      check "$name" fail "the card was gone before it could be looked at"
    elif above "$ring" 0.01; then
      check "$name" fail "black frame: ${ring} of its edge is black"
    else
      check "$name" ok "edge black share $ring"
    fi
  }
  to_teacher "command remind payload=请看投影"
  card_check reminder-card 课堂提醒
  to_teacher stop
  if wait_for 20 shows_witness after-stop; then
    check unlock-at-stop ok
  else
    check unlock-at-stop fail "the lock stayed after stop"
  fi
  [ -n "$screensaver_owner" ] && sleep 1 || sleep 45
  saver_after=$(screensaver_state)
  xset s off
  xdotool mousemove 640 400
  if [ "$saver_during" = held ] && [ "$saver_after" = free ]; then
    if [ -n "$screensaver_owner" ]; then
      check screen-saver ok "inhibited over D-Bus (owner $screensaver_owner), released after"
    else
      check screen-saver ok "no desktop service: the X screen saver held off, free again after"
    fi
  else
    check screen-saver fail "during: $saver_during, after: $saver_after"
  fi
  ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i testsrc2=size=640x360 -frames:v 1 \
    -y "$run/reference.png"
  to_teacher "push $run/reference.png mode=reference_image name=板书.png"
  card_check reference-viewer 板书
  xdotool key Escape
  printf '课堂讲义\n' >"$run/handout.txt"
  to_teacher "push $run/handout.txt mode=save name=讲义.txt"
  card_check file-card 收到教师下发的课堂资料

  # --- the teacher lost during a presentation, and back ---
  to_teacher "stream loop mode=fullscreen"
  wait_for 30 shows_lock before-teacher-lost
  connections=$(grep -c "connected to teacher" "$run/session.log")
  kill "$teacher_pid"
  if wait_for 30 shows_witness teacher-lost; then
    restart_teacher
    if wait_for 60 sh -c "[ \$(grep -c 'connected to teacher' '$run/session.log') -gt $connections ]"; then
      check teacher-lost-and-back ok "unlocked when lost, reconnected"
    else
      check teacher-lost-and-back fail "did not reconnect"
    fi
  else
    restart_teacher
    check teacher-lost-and-back fail "still locked after the teacher was lost"
  fi

  # --- start at login off: Hidden=true, the next session does not start it; on again ---
  user_entry=$XDG_CONFIG_HOME/autostart/sonorvale-student.desktop
  # "登录后自动启动" is the third line from the bottom of the menu that is not a separator.
  toggle_login() {
    # A program started anew has a new item: look for it once the panel took it.
    wait_for 30 sh -c "xdotool search --pid $(program_pids | head -1) >/dev/null 2>&1"
    sleep 3
    find_status_item
    if [ -n "$sni" ]; then
      # The panel draws the menu it reads over D-Bus: click the line there.
      local id
      id=$(menu_layout | python3 -c 'import re, sys; m = re.search(r"<\((\d+), \{[^}]*登录后自动启动", sys.stdin.read()); print(m.group(1) if m else "")')
      [ -n "$id" ] || return 1
      gdbus call --session --dest "$service" --object-path "$menu_path" \
        --method com.canonical.dbusmenu.Event "$id" clicked '<0>' 0 >/dev/null
      return
    fi
    # A panel that has just taken a new program's icon may still be placing it, and a click
    # there then opens nothing: a student clicks again, and so does this.
    local attempt
    for attempt in 1 2 3; do
      open_menu
      wait_for 5 menu_window >/dev/null && break
      if [ "$attempt" = 3 ]; then
        shot no-menu-for-login >/dev/null
        return 1
      fi
      say "the menu did not open on click $attempt; clicking again"
      sleep 2
      find_status_item
    done
    sleep 0.5
    xdotool key Up Up Up Return
  }
  if ! toggle_login; then
    check login-off fail "could not reach \"登录后自动启动\" in the tray menu"
  elif wait_for 10 grep -q '^Hidden=true' "$user_entry" 2>/dev/null; then
    stop_session
    start_session
    sleep 25
    if program_runs; then
      check login-off fail "Hidden=true written, but the next session started the program"
    else
      check login-off ok "Hidden=true; the next session did not start it"
      setsid /usr/bin/sonorvale-student >>"$run/session.log" 2>&1 &
      wait_for 20 program_runs
    fi
    sleep 5
    if ! toggle_login; then
      check login-on fail "could not reach \"登录后自动启动\" in the tray menu"
    elif wait_for 10 test ! -e "$user_entry"; then
      stop_session
      start_session
      if wait_for 60 program_runs; then
        check login-on ok "entry removed; the next session started it"
      else
        check login-on fail "entry removed, but the next session did not start it"
      fi
    else
      check login-on fail "switching on did not remove $user_entry"
    fi
  else
    shot login-toggle >/dev/null
    check login-off fail "no Hidden=true in $user_entry"
  fi

  # --- apt remove: nothing of the program stays ---
  wait_for 30 program_runs
  sleep 3
  apt-get remove -y sonorvale-student >"$run/remove.log" 2>&1 || say "apt-get remove failed"
  left=()
  wait_for 15 program_gone || left+=("process $(program_pids | tr '\n' ' ')")
  if [ -e /etc/xdg/autostart/sonorvale-student.desktop ] &&
    ! grep -q '^TryExec=/usr/bin/sonorvale-student' /etc/xdg/autostart/sonorvale-student.desktop; then
    left+=("an autostart entry that still starts something")
  fi
  sleep 2
  [ -n "$sni" ] && registered_items | grep -qxF "$sni" && left+=("tray item")
  [ -n "$tray_window" ] && window_info "$tray_window" >/dev/null && left+=("tray icon")
  shot after-remove >/dev/null
  if [ ${#left[@]} -eq 0 ]; then
    check apt-remove ok
  else
    check apt-remove fail "$(IFS=,; echo "${left[*]}")"
  fi
  kill "$monitor_pid" "$witness_pid" "$xterm_pid" 2>/dev/null
  exit 0
fi

# ---------------------------------------------------------------------------------------
# The driver: per desktop its packages, its two machines, and the table.
# ---------------------------------------------------------------------------------------
if [ "$(id -u)" -ne 0 ]; then
  echo "desktops: needs root (network and mount namespaces, package installs)"; exit 77
fi
if ! ip netns add sonorvale-desktops-probe-$$ 2>/dev/null; then
  echo "desktops: no network namespaces here"; exit 77
fi
ip netns delete sonorvale-desktops-probe-$$
for tool in Xvfb xdotool xwininfo xprop xset ffmpeg dbus-run-session dbus-send dbus-monitor \
  notify-send xterm python3; do
  command -v "$tool" >/dev/null || missing_tools+=("$tool")
done
if [ -n "${missing_tools[*]-}" ]; then
  echo "desktops: missing ${missing_tools[*]} (scripts/install-deps.sh installs them)"; exit 77
fi

desktops=("$@")
[ ${#desktops[@]} -gt 0 ] || desktops=("${desktops_known[@]}")
build=$(cd "$build" && pwd) || exit 1
[ -n "$deb" ] || deb=$(ls "$build"/tests/packaging/debian-package/sonorvale-student_*.deb 2>/dev/null | head -1)
if [ -z "$deb" ]; then
  echo "desktops: making the package"
  mkdir -p "$build/tests/packaging/debian-package"
  (cd "$build/tests/packaging/debian-package" &&
    cpack -G DEB --config "$build/CPackConfig.cmake" >cpack.log 2>&1)
  deb=$(ls "$build"/tests/packaging/debian-package/sonorvale-student_*.deb 2>/dev/null | head -1)
fi
[ -n "$deb" ] || { echo "desktops: no package in $build"; exit 1; }
out=${out:-$(mktemp -d /tmp/sonorvale-desktops.XXXXXX)}
mkdir -p "$out"
source "$here/lib/teacher_student_network.sh"
spaces=()
trap 'for s in "${spaces[@]}"; do ip netns delete "$s" 2>/dev/null; done' EXIT

summary=()
for desktop in "${desktops[@]}"; do
  echo "== $desktop"
  run=$out/$desktop
  rm -rf "$run" && mkdir -p "$run"
  read -r -a packages < <(desktop_packages "$desktop")
  if [ ${#packages[@]} -eq 0 ]; then
    summary+=("$desktop all fail unknown desktop"); continue
  fi
  missing=()
  for package in "${packages[@]}" xterm libnotify-bin dbus-bin x11-utils x11-xserver-utils; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "  installing ${missing[*]}"
    if ! DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" \
      >"$run/apt.log" 2>&1; then
      summary+=("$desktop all skip its packages cannot be installed (${missing[*]})"); continue
    fi
  fi
  make_teacher_student_network "desk$$-${desktop:0:4}" 10.78.0.1 10.78.0.2 ||
    { summary+=("$desktop all fail no network namespaces"); continue; }
  timeout 900 ip netns exec "$student_space" unshare --mount --pid --fork --mount-proc \
    --propagation private \
    bash "$0" --inside "$desktop" "$run" "$build" "$deb" "$teacher_space" 2>"$run/inside.log"
  finished=$?
  while read -r name status why; do
    summary+=("$desktop $name $status${why:+ $why}")
  done <"$run/checks"
  # A run that stopped before its last check failed, whatever the checks it made said.
  if [ "$finished" -ne 0 ] || [ "$(tail -1 "$run/checks" | cut -d' ' -f1)" != apt-remove ]; then
    summary+=("$desktop all fail the run ended (status $finished) after" \
      "\"$(tail -1 "$run/checks" | cut -d' ' -f1)\", see $run/inside.log")
  fi
  for s in "$teacher_space" "$student_space"; do ip netns delete "$s" 2>/dev/null; done

  {
    echo "| check | result | screenshot |"
    echo "|---|---|---|"
    while read -r name status why; do
      echo "| $name | $status${why:+: $why} | $(awk -v n="$name" '$1 == n {print $2}' \
        "$run/check-shots" 2>/dev/null | tail -1) |"
    done <"$run/checks"
  } >"$run/table.md"
done

echo
echo "Screenshots and logs: $out"
for desktop in "${desktops[@]}"; do
  [ -f "$out/$desktop/table.md" ] && { echo "-- $desktop"; cat "$out/$desktop/table.md"; }
done
status=77
for line in "${summary[@]}"; do
  echo "$line"
  case $(echo "$line" | cut -d' ' -f3) in
    fail) status=1 ;;
    ok) [ $status = 77 ] && status=0 ;;
  esac
done
exit $status
