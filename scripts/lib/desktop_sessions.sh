# Sourced by desktops.sh: what each desktop is made of and how its own session starts it.
#
#   desktop_packages NAME      the Debian packages the desktop needs
#   desktop_prepare NAME       writes the first-login settings a fresh user would get
#   desktop_session NAME       the command line the display manager would run for it
#   desktop_panel_point NAME   "X Y" of a spot on the desktop's panel (1280×800 screen)
#   desktop_environment NAME   XDG_CURRENT_DESKTOP and DESKTOP_SESSION values
#
# $HOME and $XDG_CONFIG_HOME are the private user's.

desktops_known=(openbox xfce mate kde gnome-flashback)

desktop_packages() {
  case $1 in
    openbox) echo openbox tint2 python3-xdg ;;
    xfce) echo xfwm4 xfce4-panel xfdesktop4 xfce4-notifyd xfce4-session xfconf xscreensaver ;;
    mate) echo marco mate-panel mate-session-manager mate-screensaver mate-settings-daemon \
      mate-notification-daemon caja ;;
    kde) echo kwin-x11 plasma-workspace plasma-desktop ;;
    gnome-flashback) echo gnome-flashback gnome-panel metacity gnome-session-flashback ;;
  esac
}

desktop_environment() {
  case $1 in
    openbox) echo "openbox openbox" ;;
    xfce) echo "XFCE xfce" ;;
    mate) echo "MATE mate" ;;
    kde) echo "KDE plasma" ;;
    gnome-flashback) echo "GNOME-Flashback:GNOME gnome-flashback-metacity" ;;
  esac
}

desktop_prepare() {
  case $1 in
    openbox)
      # Debian's openbox-session runs the user's autostart, then the XDG autostart entries.
      mkdir -p "$XDG_CONFIG_HOME/openbox"
      printf '%s\n' "xsetroot -solid '#3a6ea5'" 'tint2 &' >"$XDG_CONFIG_HOME/openbox/autostart"
      ;;
    xfce)
      # The panel layout a new user is given; without it the panel asks on first start.
      local channels=$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml
      mkdir -p "$channels"
      cp /etc/xdg/xfce4/panel/default.xml "$channels/xfce4-panel.xml"
      cat >"$channels/xfwm4.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfwm4" version="1.0">
  <property name="general" type="empty">
    <property name="use_compositing" type="bool" value="true"/>
  </property>
</channel>
EOF
      ;;
  esac
}

desktop_session() {
  case $1 in
    openbox) echo openbox-session ;;
    xfce) echo xfce4-session ;;
    mate) echo mate-session ;;
    kde) echo startplasma-x11 ;;
    gnome-flashback) echo gnome-session --session=gnome-flashback-metacity ;;
  esac
}

desktop_panel_point() {
  case $1 in
    openbox | kde) echo "20 785" ;;
    *) echo "12 12" ;;
  esac
}
