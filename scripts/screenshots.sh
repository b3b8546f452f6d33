#!/usr/bin/env bash
# Runs the real desktop program under Xvfb with a window manager (openbox)
# and an XEmbed tray host (trayer), the stand-in etserver and a private
# HOME, and saves PNGs (windows with their frames, as a user sees them) of the
# panel (server on; pairing mode with a code), the tray menu and both
# settings tabs, in light and dark, into build/screenshots/. Then runs every
# scripts/screenshots.d/*.sh with DISPLAY, TARVIK_BIN, SHOT_DIR and the
# world's variables exported.
#
# Dark windows are chosen with TARVIKMAC_COLOR_SCHEME=dark, the program's
# one switch for it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build=${TARVIK_BUILD_DIR:-build/dev}
if [ ! -x "$build/src/tarvikmac" ] || [ ! -x "$build/tests/fixtures/bin/etserver" ]; then
  cmake --preset dev >/dev/null
  cmake --build --preset dev --target tarvikmac fake_etserver
fi
export TARVIK_BIN=$root/$build/src/tarvikmac
etserver_source=$root/$build/tests/fixtures/bin/etserver
export SHOT_DIR=$root/build/screenshots
mkdir -p "$SHOT_DIR"

world=$(mktemp -d /tmp/tarvik-shots.XXXXXX)
pids=()
programs=()
# The servers this run started: only this world's copy of the stand-in.
leftover_servers() {
  pgrep -f "^$world/bin/etserver" || true
}
cleanup() {
  # The programs first, through their quit path (SIGTERM), so that each
  # ends its server; then the display and the tray.
  for pid in "${programs[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    fi
  done
  local left
  left=$(leftover_servers)
  if [ -n "$left" ]; then
    echo "warning: ending servers a program left behind: $left" >&2
    kill -KILL $left 2>/dev/null || true
  fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$world"
}
trap cleanup EXIT
trap "exit 1" INT TERM HUP

free_port() {
  local port
  while true; do
    port=$((20000 + RANDOM % 40000))
    [ -z "$(ss -Htan "sport = :$port")" ] && { echo "$port"; return; }
  done
}

display_number=90
while [ -e "/tmp/.X11-unix/X$display_number" ] || [ -e "/tmp/.X$display_number-lock" ]; do
  display_number=$((display_number + 1))
done
export DISPLAY=:$display_number

# The world: its own folders, ports and copy of the stand-in, so the
# process-list rule finds only this run's servers.
mkdir -p "$world/home" "$world/bin" "$world/run"
chmod 700 "$world/run"
cp "$etserver_source" "$world/bin/etserver"
export HOME=$world/home
export XDG_DATA_HOME=$world/data XDG_CONFIG_HOME=$world/config XDG_CACHE_HOME=$world/cache
export XDG_RUNTIME_DIR=$world/run TARVIKMAC_RUNTIME_DIR=$world/run/tarvikmac
export TARVIKMAC_SETTINGS=$world/settings.ini
export TARVIKMAC_ETSERVER=$world/bin/etserver
# A login that finds an etterminal, and a socket file of its own.
ln -s etserver "$world/bin/etterminal"
export TARVIKMAC_LOGIN_PATH=$world/bin TARVIKMAC_ET_FIFO=$world/et.fifo
TARVIKMAC_SERVER_PORT=$(free_port)
TARVIKMAC_PAIRING_PORT=$(free_port)
export TARVIKMAC_SERVER_PORT TARVIKMAC_PAIRING_PORT
export TARVIKMAC_NO_DNSSD=1 LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >"$world/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
# A window manager, as users have one: frames, sizes and stacking are its.
openbox --sm-disable >"$world/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q WINDOW && break; sleep 0.1; done
# A private session bus: no desktop portal, no other program's services.
bus_address=$(dbus-daemon --session --fork --print-address=1 --print-pid=3 \
  --address="unix:path=$world/bus" 3>"$world/bus.pid")
pids+=("$(cat "$world/bus.pid")")
export DBUS_SESSION_BUS_ADDRESS=$bus_address
trayer --edge top --align right --widthtype pixel --width 200 --height 28 \
  --transparent false --tint 0xdddddd >"$world/trayer.log" 2>&1 &
trayer_pid=$!
pids+=("$trayer_pid")
sleep 1

# The centre of the icon's window: the program's own small window that
# trayer embedded.
icon_centre() {
  xwininfo -root -tree | grep -i '("tarvikmac" "tarvikmac")' | awk '{
    for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+\+/) {
      split($i, s, /[x+]/); split($(i + 1), p, /\+/)
      if (s[1] <= 32 && s[2] <= 32) { printf "%d %d\n", p[2] + s[1] / 2, p[3] + s[2] / 2; exit }
    }
  }'
}

window_named() {
  xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1
}

wait_for() {
  for _ in $(seq 100); do
    if eval "$1" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "timed out waiting for: $1" >&2
  return 1
}

# Saves the window once it has drawn: more than a handful of colours.
shoot_window() {
  local name=$1 file=$2
  wait_for "[ -n \"\$(window_named '$name')\" ]"
  for _ in $(seq 30); do
    sleep 0.3
    import -frame -window "$(window_named "$name")" "$SHOT_DIR/$file"
    [ "$(identify -format %k "$SHOT_DIR/$file")" -gt 16 ] && break
  done
  echo "saved $SHOT_DIR/$file"
}

run_scheme() {
  local scheme=$1
  printf '[General]\nhasCompletedOnboarding=true\n' >"$TARVIKMAC_SETTINGS"
  TARVIKMAC_COLOR_SCHEME=$scheme "$TARVIK_BIN" >"$world/program-$scheme.log" 2>&1 &
  local program=$!
  programs+=("$program")
  wait_for '[ -n "$(icon_centre)" ]'
  wait_for "grep -q 'Listening on' '$world/program-$scheme.log'"
  read -r ix iy < <(icon_centre)
  sleep 0.5
  import -window root -crop 200x28+1080+0 "$world/tray.png"
  convert "$world/tray.png" -scale 300% "$SHOT_DIR/tray-$scheme.png"
  echo "saved $SHOT_DIR/tray-$scheme.png"

  # The panel with the server on.
  xdotool mousemove "$ix" "$iy" click 1
  shoot_window TarvikMac "panel-$scheme.png"
  xdotool key Escape
  sleep 0.4

  # The tray menu.
  xdotool mousemove "$ix" "$iy" click 3
  sleep 0.8
  import -window root -crop 260x200+$((ix - 240))+$((iy - 14)) "$SHOT_DIR/menu-$scheme.png"
  echo "saved $SHOT_DIR/menu-$scheme.png"
  # "Pair New Device": pairing on, the panel open with the code.
  xdotool key Down Down Return
  shoot_window TarvikMac "panel-pairing-$scheme.png"
  xdotool key Escape
  sleep 0.4

  # "Settings...", then each tab.
  xdotool mousemove "$ix" "$iy" click 3
  sleep 0.8
  xdotool key Down Down Down Down Return
  shoot_window Settings "settings-general-$scheme.png"
  local settings
  settings=$(window_named Settings)
  # xwininfo's corner: xdotool's is off by the frame under a window manager.
  local X Y
  X=$(xwininfo -id "$settings" | awk '/Absolute upper-left X/ {print $4}')
  Y=$(xwininfo -id "$settings" | awk '/Absolute upper-left Y/ {print $4}')
  # The middle one of the three tabs.
  xdotool mousemove $((X + 250)) $((Y + 18)) click 1
  sleep 0.8
  import -frame -window "$settings" "$SHOT_DIR/settings-logs-$scheme.png"
  echo "saved $SHOT_DIR/settings-logs-$scheme.png"

  "$TARVIK_BIN" quit >/dev/null
  wait "$program" || true
}

# A first launch: the question-mark icon and the setup window, centred.
first_launch() {
  rm -f "$TARVIKMAC_SETTINGS"
  "$TARVIK_BIN" >"$world/program-first.log" 2>&1 &
  local program=$!
  programs+=("$program")
  wait_for '[ -n "$(icon_centre)" ]'
  wait_for "[ -n \"\$(window_named Setup)\" ]"
  sleep 1
  import -window root "$SHOT_DIR/first-launch.png"
  echo "saved $SHOT_DIR/first-launch.png"
  "$TARVIK_BIN" quit >/dev/null
  wait "$program" || true
}

# The StatusNotifierItem tray that KDE Plasma, XFCE and GNOME's
# AppIndicator extension speak: a watcher and a host on the private bus.
sni_items() {
  dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
    string:RegisteredStatusNotifierItems 2>/dev/null | grep -c 'string "' || true
}

sni_run() {
  if ! command -v status-notifier-watcher >/dev/null || ! command -v gtk-sni-tray-standalone >/dev/null; then
    echo "no StatusNotifierItem host installed; skipping its pictures"
    return
  fi
  kill "$trayer_pid" 2>/dev/null || true
  status-notifier-watcher >"$world/watcher.log" 2>&1 &
  pids+=($!)
  sleep 1
  gtk-sni-tray-standalone --top >"$world/sni-host.log" 2>&1 &
  pids+=($!)
  sleep 2
  printf '[General]\nhasCompletedOnboarding=true\n' >"$TARVIKMAC_SETTINGS"
  "$TARVIK_BIN" >"$world/program-sni.log" 2>&1 &
  local program=$!
  programs+=("$program")
  wait_for '[ "$(sni_items)" -ge 1 ]'
  wait_for "grep -q 'Listening on' '$world/program-sni.log'"
  sleep 1.5
  import -window root -crop 240x30+0+0 "$world/sni.png"
  convert "$world/sni.png" -scale 300% "$SHOT_DIR/sni-tray.png"
  echo "saved $SHOT_DIR/sni-tray.png"
  # The host draws its icons from the left; the first is ours.
  xdotool mousemove 14 14 click 1
  shoot_window TarvikMac "sni-panel.png"
  xdotool key Escape
  sleep 0.4
  xdotool mousemove 14 14 click 3
  sleep 1.2
  import -window root -crop 260x200+0+0 "$SHOT_DIR/sni-menu.png"
  echo "saved $SHOT_DIR/sni-menu.png"
  xdotool key Escape
  "$TARVIK_BIN" quit >/dev/null
  wait "$program" || true
}

first_launch
run_scheme light
run_scheme dark
sni_run

if [ -n "$(leftover_servers)" ]; then
  echo "FAILED: a server outlived its program" >&2
  exit 1
fi

for extra in scripts/screenshots.d/*.sh; do
  [ -e "$extra" ] || continue
  echo "running $extra"
  bash "$extra"
done
