#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, and only those that
# are missing. Safe to run any number of times; runs `apt-get update` at most once.
set -euo pipefail

packages=(
  # build tools; clang and its runtimes build the sanitizer and fuzz configurations
  cmake ninja-build pkg-config g++ clang-16 libclang-rt-16-dev ccache
  # libraries
  libssl-dev libasio-dev nlohmann-json3-dev libicu-dev libcurl4-openssl-dev
  qt6-base-dev libavcodec-dev libswscale-dev libavformat-dev libavutil-dev libarchive-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # X11 for the presentation lock: grabs and stacking (xcb), XKB, screen saver and DPMS,
  # every keyboard device (XInput 2)
  libxcb1-dev libx11-dev libxext-dev libxi-dev
  # native Wayland sessions: Qt's Wayland platform, its private headers for the native
  # interface, libwayland-client and the protocol files wayland-scanner generates code from
  qt6-wayland qt6-base-private-dev libwayland-dev wayland-protocols
  # real peers used by tests and the demo
  openssl ffmpeg xvfb xauth xdotool x11-utils zip iproute2
  # release servers and update archives made by the update tests
  python3
  # the lock's tests: keymap dumps, the X screen saver's idle time, a private session bus
  x11-xkb-utils libxss-dev dbus-daemon
  # the screens' tests under real window managers (xfwm4 with its compositor)
  openbox xfwm4
  # the lock's tests under headless Wayland compositors: pictures (grim), typed keys (wtype;
  # on KWin its fake-input protocol, whose file plasma-wayland-protocols carries), the
  # registry's globals (wayland-info), and sway's XWayland with xhost to admit the tests to it
  sway weston kwin-wayland mutter grim wtype wayland-utils plasma-wayland-protocols xwayland
  # the installed package under two whole desktops (scripts/desktops.sh openbox xfce): their
  # panels, desktop, notifications, session and screen saver, and the programs a student
  # starts during a lock
  tint2 python3-xdg xfce4-panel xfdesktop4 xfce4-notifyd xfce4-session xfconf xscreensaver
  xterm libnotify-bin x11-xserver-utils dbus-bin libglib2.0-bin
  # fonts for Chinese texts and emoji; Qt's own texts (dialog buttons, menus) in Chinese
  fonts-noto-cjk fonts-noto-color-emoji qt6-translations-l10n
  # the Debian package: building it (dpkg-shlibdeps), checking it and its desktop entries
  dpkg-dev lintian desktop-file-utils appstream man-db
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "install-deps: missing packages: ${missing[*]}" >&2
  echo "install-deps: run this script as root (or install sudo) to install them." >&2
  exit 1
fi

for package in "${missing[@]}"; do
  echo "install-deps: installing $package"
done
# apt works for minutes on a fresh machine: one line per package it fetches and sets up.
progress() {
  awk '/^Get:/ { print "install-deps: downloading " $5; fflush() }
       /^Setting up / { print "install-deps: setting up " $3; fflush() }'
}
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: reading the package lists (apt-get update)"
if ! "${sudo[@]}" apt-get update -qq; then
  echo "install-deps: apt-get update failed; cannot install: ${missing[*]}" >&2
  exit 1
fi
echo "install-deps: downloading and installing ${#missing[@]} packages and what they need"
if ! "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" | progress; then
  echo "install-deps: apt-get install failed for: ${missing[*]}" >&2
  exit 1
fi
echo "install-deps: done"
