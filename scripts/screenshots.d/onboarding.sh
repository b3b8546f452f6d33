#!/usr/bin/env bash
# The setup window, page by page and state by state, in light and dark:
# run by scripts/screenshots.sh with DISPLAY, TARVIK_BIN and SHOT_DIR set.
# Every state gets a world of its own (home, settings, ports, a stand-in
# sshd and the stand-in etserver), so a first launch opens the window.
# Dark is chosen with TARVIKMAC_COLOR_SCHEME=dark, the program's one seam
# for the setup window's scheme.
set -euo pipefail
: "${DISPLAY:?}" "${TARVIK_BIN:?}" "${SHOT_DIR:?}"
repo=$(cd "$(dirname "$0")/../.." && pwd)
fake_etserver=${TARVIK_FAKE_ETSERVER:-$repo/build/dev/tests/fixtures/bin/etserver}
[ -x "$fake_etserver" ] || { echo "onboarding.sh: no stand-in etserver at $fake_etserver" >&2; exit 1; }
mkdir -p "$SHOT_DIR"

scratch=$(mktemp -d /tmp/tarvik-onboarding-shots.XXXXXX)
started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  # A server that outlived its program would be ours: say so and end it.
  for pid in $(pgrep -f "^$scratch/" || true); do
    echo "onboarding.sh: ending a leftover server ($pid)" >&2
    kill "$pid" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# An sshd stand-in: accepts on 127.0.0.1:$1 and hangs up.
start_sshd() {
  python3 -c '
import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(16)
while True:
    c, _ = s.accept(); c.close()' "$1" &
  started+=("$!")
}

# new_world NAME: a fresh world in $world with its environment in $world_env.
new_world() {
  world=$scratch/$1
  mkdir -p "$world/home/.ssh" "$world/bin" "$world/config" "$world/data" "$world/run"
  chmod 700 "$world/home/.ssh" "$world/run"
  # A path of its own per world, as a test world has.
  ln -s "$fake_etserver" "$world/bin/etserver"
  # A login that finds an etterminal, and a socket file of its own.
  ln -s "$fake_etserver" "$world/bin/etterminal"
  ssh_port=$(free_port)
  world_env=(
    HOME="$world/home" XDG_CONFIG_HOME="$world/config" XDG_DATA_HOME="$world/data"
    XDG_RUNTIME_DIR="$world/run" TARVIKMAC_RUNTIME_DIR="$world/run"
    TARVIKMAC_SETTINGS="$world/settings.ini" TARVIKMAC_ETSERVER="$world/bin/etserver"
    TARVIKMAC_LOGIN_PATH="$world/bin" TARVIKMAC_ET_FIFO="$world/et.fifo"
    TARVIKMAC_SERVER_PORT="$(free_port)" TARVIKMAC_PAIRING_PORT="$(free_port)"
    TARVIKMAC_SSH_PORT="$ssh_port"
    TARVIKMAC_NO_DNSSD=1 LC_ALL=C.UTF-8
  )
}

# launch SCHEME [PREFIX...]: starts the program in the world; its setup
# window's id in $wid.
launch() {
  local scheme=$1; shift
  env "${world_env[@]}" TARVIKMAC_COLOR_SCHEME="$scheme" QT_QPA_PLATFORM=xcb \
    "$@" "$TARVIK_BIN" >"$world/program.log" 2>&1 &
  program=$!
  started+=("$program")
  wid=
  for _ in $(seq 100); do
    wid=$(xdotool search --pid "$program" --name '^Setup$' 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || { echo "onboarding.sh: no Setup window ($scheme)" >&2; cat "$world/program.log" >&2; return 1; }
  sleep 1.2 # the greeting's icon springs in
}

quit_program() {
  env "${world_env[@]}" "$TARVIK_BIN" quit >/dev/null 2>&1 || kill "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
}

key() { xdotool key --window "$wid" "$1"; sleep "${2:-0.8}"; }
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; sleep "${3:-0.8}"; }
shot() {
  local file=$SHOT_DIR/onboarding-$1-$scheme.png
  # A window not yet painted comes back as one flat colour: try again.
  for _ in $(seq 20); do
    import -window "$wid" "$file"
    [ "$(identify -format %k "$file")" -gt 16 ] && break
    sleep 0.2
  done
  echo "saved $file"
}

# The code as the pairing page's picture ($1) shows it, read off the boxes.
read_code() {
  local negate=()
  [ "$scheme" = dark ] && negate=(-negate)
  # Dark digits on white, twice the size: the box fills otherwise read as marks.
  convert "$1" -alpha off -crop 360x70+180+215 +repage -colorspace Gray "${negate[@]}" \
    -level 40%,60% -resize 200% "$world/code.png"
  tesseract "$world/code.png" - --psm 7 -c tessedit_char_whitelist=0123456789 2>/dev/null | tr -dc 0-9
}

pair() {
  local key='ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGRlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKD phone'
  local port
  port=$(printf '%s\n' "${world_env[@]}" | sed -n 's/^TARVIKMAC_PAIRING_PORT=//p')
  curl -s -o /dev/null -w '%{http_code}' -X POST -H "X-Device-Name: $2" --data-binary "$key" \
    "http://127.0.0.1:$port/pair?token=$1"
}

# check_state NAME SCHEME [PREFIX...]: the check page of a world prepared
# by the caller, once the run has stopped or passed.
check_state() {
  local name=$1 scheme=$2; shift 2
  launch "$scheme" "$@"
  key Return
  key Return 6
  shot "check-$name"
  quit_program
}

for scheme in light dark; do
  # The walk: greeting, explanation, checks, the code, manual setup, success.
  new_world "walk-$scheme"
  start_sshd "$ssh_port"
  launch "$scheme"
  shot welcome
  key Return
  shot explanation
  key Return 0.9
  shot check-running
  sleep 5
  shot check-passed
  key Return
  shot pairing
  code=$(read_code "$SHOT_DIR/onboarding-pairing-$scheme.png")
  click 355 451
  shot manual-setup
  click 300 451
  if [ "${#code}" -eq 6 ] && [ "$(pair "$code" "Work iPhone")" = 200 ]; then
    sleep 1.5
    shot success
  else
    echo "onboarding.sh: could not pair with the code read off the page ('$code')" >&2
  fi
  quit_program

  # Pairing stopped under the page: the server stopped from the command line.
  new_world "stopped-$scheme"
  start_sshd "$ssh_port"
  launch "$scheme"
  key Return
  key Return 6
  key Return
  env "${world_env[@]}" "$TARVIK_BIN" stop >/dev/null 2>&1 || true
  sleep 1.5
  shot pairing-stopped
  quit_program

  # Each check failing in turn.
  new_world "remote-login-$scheme"
  check_state remote-login "$scheme"

  new_world "ssh-mode-$scheme"
  start_sshd "$ssh_port"
  chmod 755 "$world/home/.ssh"
  check_state ssh-mode "$scheme"

  # The card with its Fix button: ~/.ssh open to everyone.
  new_world "fix-$scheme"
  start_sshd "$ssh_port"
  chmod 777 "$world/home/.ssh"
  check_state fix "$scheme"

  new_world "ssh-file-$scheme"
  start_sshd "$ssh_port"
  rmdir "$world/home/.ssh" && echo "not a folder" >"$world/home/.ssh"
  check_state ssh-file "$scheme"

  new_world "port-in-use-$scheme"
  start_sshd "$ssh_port"
  world_env+=(FAKE_ETSERVER_SAY="Error binding 2/1/6: 98 Address already in use" FAKE_ETSERVER_SKIP_LISTEN=1)
  check_state port-in-use "$scheme"

  new_world "server-crash-$scheme"
  start_sshd "$ssh_port"
  world_env+=(FAKE_ETSERVER_SKIP_LISTEN=1 FAKE_ETSERVER_EXIT_AFTER_MS=100)
  check_state server-crash "$scheme"

  # The longest card: no etserver where the program looks for it.
  new_world "not-installed-$scheme"
  start_sshd "$ssh_port"
  world_env+=(TARVIKMAC_ETSERVER="$world/missing/etserver")
  check_state not-installed "$scheme"

  # No address but loopback: the program in a network namespace of its own.
  if unshare -n true 2>/dev/null; then
    new_world "no-network-$scheme"
    world_env+=(TARVIK_SSH_STANDIN_PORT="$ssh_port")
    # The sshd stand-in forks off the process that becomes the program and
    # ends with it (a parent-death signal), so nothing outlives the state.
    check_state no-network "$scheme" unshare -n sh -c \
      'ip link set lo up && exec python3 -c "
import ctypes, os, socket, sys
s = socket.socket(); s.bind((\"127.0.0.1\", int(os.environ[\"TARVIK_SSH_STANDIN_PORT\"]))); s.listen(16)
parent = os.getpid()
if os.fork() == 0:
    ctypes.CDLL(None).prctl(1, 15)
    if os.getppid() != parent:
        sys.exit()
    while True:
        c, _ = s.accept(); c.close()
s.close()
os.execvp(sys.argv[1], sys.argv[1:])
" "$0" "$@"'
  fi
done
echo "onboarding.sh: pictures in $SHOT_DIR"
