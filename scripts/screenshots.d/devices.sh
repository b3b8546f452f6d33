#!/usr/bin/env bash
# The Settings window's Devices tab, light and dark, with three phones (one
# with a long name, one whose key was taken out by hand) and a key of ours
# that no record knows; and a notification as dunst draws it. Run by
# scripts/screenshots.sh with DISPLAY, TARVIK_BIN and SHOT_DIR set; every
# picture gets a world of its own and a session bus of its own.
set -euo pipefail
: "${DISPLAY:?}" "${TARVIK_BIN:?}" "${SHOT_DIR:?}"
repo=$(cd "$(dirname "$0")/../.." && pwd)
fake_etserver=${TARVIK_FAKE_ETSERVER:-$repo/build/dev/tests/fixtures/bin/etserver}
[ -x "$fake_etserver" ] || { echo "devices.sh: no stand-in etserver at $fake_etserver" >&2; exit 1; }
mkdir -p "$SHOT_DIR"

scratch=$(mktemp -d /tmp/tarvik-devices-shots.XXXXXX)
started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in $(pgrep -f "^$scratch/" || true); do
    echo "devices.sh: ending a leftover server ($pid)" >&2
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for() {
  for _ in $(seq 100); do
    if eval "$1" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "devices.sh: timed out waiting for: $1" >&2
  return 1
}

window_named() {
  xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1
}

# The centre of WORD in a picture of window WID, in screen coordinates,
# read by OCR from an enlarged copy.
find_word() {
  local wid=$1 word=$2
  import -window "$wid" "$scratch/find.png"
  convert "$scratch/find.png" -resize 300% -colorspace Gray "$scratch/find-big.png"
  # xwininfo's corner: xdotool's is off by the frame under some window managers.
  local X Y
  X=$(xwininfo -id "$wid" | awk '/Absolute upper-left X/ {print $4}')
  Y=$(xwininfo -id "$wid" | awk '/Absolute upper-left Y/ {print $4}')
  tesseract "$scratch/find-big.png" - --psm 11 tsv 2>/dev/null |
    awk -F'\t' -v w="$word" -v x="$X" -v y="$Y" \
      '$12 == w && !found { found = 1; printf "%d %d\n", x + ($7 + $9 / 2) / 3, y + ($8 + $10 / 2) / 3 }'
}

# The centre of WORD on the same line as the point Y (within 10 pixels).
find_word_on_line() {
  local wid=$1 word=$2 line=$3
  import -window "$wid" "$scratch/find.png"
  convert "$scratch/find.png" -resize 300% -colorspace Gray "$scratch/find-big.png"
  local X Y
  X=$(xwininfo -id "$wid" | awk '/Absolute upper-left X/ {print $4}')
  Y=$(xwininfo -id "$wid" | awk '/Absolute upper-left Y/ {print $4}')
  tesseract "$scratch/find-big.png" - --psm 11 tsv 2>/dev/null |
    awk -F'\t' -v w="$word" -v x="$X" -v y="$Y" -v l="$line" '
      $12 == w && !found {
        cy = y + ($8 + $10 / 2) / 3
        if (cy - l < 10 && l - cy < 10) { found = 1; printf "%d %d\n", x + ($7 + $9 / 2) / 3, cy }
      }'
}

# Keys made by ssh-keygen, so the fingerprints are real ones.
mkdir -p "$scratch/keys"
for name in work long home old byhand; do
  ssh-keygen -q -t ed25519 -N '' -C "$name" -f "$scratch/keys/$name"
done
fingerprint() { ssh-keygen -l -E sha256 -f "$scratch/keys/$1.pub" | awk '{print $2}'; }
key() { cat "$scratch/keys/$1.pub"; }

# new_world NAME: a fresh world in $world with its environment in $world_env,
# its own session bus in it.
new_world() {
  world=$scratch/$1
  mkdir -p "$world/home/.ssh" "$world/bin" "$world/config" "$world/data/TarvikMac" "$world/run"
  chmod 700 "$world/home/.ssh" "$world/run"
  ln -s "$fake_etserver" "$world/bin/etserver"
  # A login that finds an etterminal, and a socket file of its own.
  ln -s "$fake_etserver" "$world/bin/etterminal"
  printf '[General]\nhasCompletedOnboarding=true\n' >"$world/settings.ini"
  local bus
  bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=3 \
    --address="unix:path=$world/bus" 3>"$world/bus.pid")
  started+=("$(cat "$world/bus.pid")")
  world_env=(
    HOME="$world/home" XDG_CONFIG_HOME="$world/config" XDG_DATA_HOME="$world/data"
    XDG_CACHE_HOME="$world/cache"
    XDG_RUNTIME_DIR="$world/run" TARVIKMAC_RUNTIME_DIR="$world/run"
    TARVIKMAC_SETTINGS="$world/settings.ini" TARVIKMAC_ETSERVER="$world/bin/etserver"
    TARVIKMAC_LOGIN_PATH="$world/bin" TARVIKMAC_ET_FIFO="$world/et.fifo"
    TARVIKMAC_SERVER_PORT="$(free_port)" TARVIKMAC_PAIRING_PORT="$(free_port)"
    TARVIKMAC_NO_DNSSD=1 LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS="$bus"
  )
}

# Three recorded phones (Home iPhone's key was taken out by hand since), a
# key of ours from before records were kept, and one added by hand, which
# the list never shows.
prepare_devices() {
  {
    key byhand
    printf '\n# Tarvik Terminal - Added on 2025-11-02\n%s\n' "$(key old)"
    printf '\n# Tarvik Terminal - Added on 2026-03-07\n%s\n' "$(key work)"
    printf '\n# Tarvik Terminal - Added on 2026-04-18\n%s\n' "$(key long)"
  } >"$world/home/.ssh/authorized_keys"
  chmod 600 "$world/home/.ssh/authorized_keys"
  cat >"$world/data/TarvikMac/devices.json" <<EOF
{"version": 1, "devices": [
 {"name": "Work iPhone", "keyType": "ssh-ed25519", "fingerprint": "$(fingerprint work)",
  "pairedAt": "2026-03-07T09:12:00Z"},
 {"name": "Marie-Christine's iPhone 15 Pro Max (the one with the cracked screen)",
  "keyType": "ssh-ed25519", "fingerprint": "$(fingerprint long)", "pairedAt": "2026-04-18T17:40:00Z"},
 {"name": "Home iPhone", "keyType": "ssh-ed25519", "fingerprint": "$(fingerprint home)",
  "pairedAt": "2026-01-02T08:00:00Z"}
]}
EOF
  chmod 600 "$world/data/TarvikMac/devices.json"
}

# Without a tray the program shows its panel as a window; its
# "Settings..." opens the Settings window.
devices_tab() {
  local scheme=$1
  new_world "devices-$scheme"
  prepare_devices
  env "${world_env[@]}" TARVIKMAC_COLOR_SCHEME="$scheme" "$TARVIK_BIN" >"$world/program.log" 2>&1 &
  local program=$!
  started+=("$program")
  wait_for '[ -n "$(window_named TarvikMac)" ]'
  sleep 1
  local settings at
  at=$(find_word "$(window_named TarvikMac)" Settings...)
  [ -n "$at" ] || { echo "devices.sh: no Settings... row on screen" >&2; return 1; }
  xdotool mousemove ${at% *} ${at#* } click 1
  wait_for '[ -n "$(window_named Settings)" ]'
  sleep 1
  settings=$(window_named Settings)
  at=$(find_word "$settings" Devices)
  [ -n "$at" ] || { echo "devices.sh: no Devices tab on screen" >&2; return 1; }
  xdotool mousemove ${at% *} ${at#* } click 1
  sleep 1
  import -window "$settings" "$SHOT_DIR/settings-devices-$scheme.png"
  echo "saved $SHOT_DIR/settings-devices-$scheme.png"

  if [ "$scheme" = light ]; then
    # "Remove" asks first.
    at=$(find_word "$settings" Remove)
    xdotool mousemove ${at% *} ${at#* } click 1
    sleep 0.8
    import -window "$settings" "$SHOT_DIR/settings-devices-remove-$scheme.png"
    echo "saved $SHOT_DIR/settings-devices-remove-$scheme.png"

    # The second click, on the question's own "Remove" beside "Cancel",
    # takes Work iPhone's entry out and leaves every other byte.
    local keys=$world/home/.ssh/authorized_keys expected=$world/expected
    # The blank line our entry added before its comment goes with it.
    python3 - "$keys" "$(key work)" >"$expected" <<'PY'
import sys
text = open(sys.argv[1]).read()
sys.stdout.write(text.replace("\n# Tarvik Terminal - Added on 2026-03-07\n" + sys.argv[2] + "\n", "", 1))
PY
    at=$(find_word "$settings" Cancel)
    at=$(find_word_on_line "$settings" Remove "${at#* }")
    if [ -n "$at" ]; then
      xdotool mousemove ${at% *} ${at#* } click 1
    else
      # Its focus ring can hide the word from OCR: the question opens with
      # Remove focused, and Return presses it.
      xdotool key Return
    fi
    wait_for "! grep -qF '$(key work | cut -d' ' -f2)' '$keys'"
    cmp "$keys" "$expected" || { echo "devices.sh: authorized_keys changed beyond the entry" >&2; return 1; }
    [ "$(stat -c %a "$keys")" = 600 ] || { echo "devices.sh: the mode changed" >&2; return 1; }
    sleep 0.5
    [ -z "$(find_word "$settings" Work)" ] || { echo "devices.sh: Work iPhone still listed" >&2; return 1; }
    echo "checked: two clicks removed Work iPhone and nothing else"
  fi
  env "${world_env[@]}" "$TARVIK_BIN" quit >/dev/null
  wait "$program" || true
}

# A phone pairs while no window is open: dunst, on this world's bus, draws
# the notification. The tray keeps the program windowless.
notification() {
  new_world notification
  env "${world_env[@]}" dunst >"$world/dunst.log" 2>&1 &
  started+=("$!")
  trayer --edge top --align left --widthtype pixel --width 120 --height 28 \
    --transparent false --tint 0xdddddd >"$world/trayer.log" 2>&1 &
  local trayer_pid=$!
  started+=("$trayer_pid")
  sleep 1
  env "${world_env[@]}" "$TARVIK_BIN" >"$world/program.log" 2>&1 &
  local program=$!
  started+=("$program")
  wait_for "grep -q 'Listening on' '$world/program.log'"
  env "${world_env[@]}" "$TARVIK_BIN" pair >"$world/pair.log" 2>&1 &
  local pair=$!
  started+=("$pair")
  wait_for "grep -qxE '[0-9]{6}' '$world/pair.log'"
  local code port
  code=$(grep -xE '[0-9]{6}' "$world/pair.log" | head -1)
  port=$(printf '%s\n' "${world_env[@]}" | sed -n 's/^TARVIKMAC_PAIRING_PORT=//p')
  curl -sS -H 'X-Device-Name: Work iPhone' --data-binary "@$scratch/keys/work.pub" \
    "http://127.0.0.1:$port/pair?token=$code" >/dev/null
  wait "$pair" || true
  sleep 1.5
  import -window root -crop 440x260+840+0 "$SHOT_DIR/notification-paired.png"
  echo "saved $SHOT_DIR/notification-paired.png"
  # Its action, as a click on it gives: the Settings window opens.
  env "${world_env[@]}" dunstctl action 0
  wait_for '[ -n "$(window_named Settings)" ]'
  echo "checked: the notification's action opened Settings"
  env "${world_env[@]}" "$TARVIK_BIN" quit >/dev/null
  wait "$program" || true
  kill "$trayer_pid" 2>/dev/null || true
}

devices_tab light
devices_tab dark
notification
