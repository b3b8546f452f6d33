# Sourced by the scripts that install Debian packages.
#
# apt_install PACKAGE...: installs those of the packages that are missing,
# through sudo when not root. Daemons that packages would start on install
# (sshd, avahi-daemon, nginx) are held back by a policy-rc.d, and switched
# off again for the next boot: the tests start every daemon they need
# themselves, and nothing of the test world may listen on the machine's
# network.

apt_sudo=()
[ "$(id -u)" -eq 0 ] || apt_sudo=(sudo)

apt_missing() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

# The packages the last apt_install put on the machine.
apt_installed=()

apt_install() {
  local missing
  mapfile -t missing < <(apt_missing "$@")
  apt_installed=()
  [ ${#missing[@]} -eq 0 ] && return 0

  local policy=/usr/sbin/policy-rc.d created_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | "${apt_sudo[@]}" tee "$policy" >/dev/null
    "${apt_sudo[@]}" chmod 755 "$policy"
    created_policy=1
  fi
  local status=0
  "${apt_sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq &&
    "${apt_sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" || status=$?
  [ "$created_policy" -eq 1 ] && "${apt_sudo[@]}" rm -f "$policy"
  [ $status -eq 0 ] && apt_installed=("${missing[@]}")
  return $status
}

# apt_was_installed PACKAGE: whether the last apt_install put it there.
apt_was_installed() {
  local p
  for p in "${apt_installed[@]}"; do [ "$p" = "$1" ] && return 0; done
  return 1
}

# apt_disable_services UNIT...: keeps freshly installed daemons from
# starting at boot (packages enable their units on install even when
# policy-rc.d held the start back). Callers name only the units of packages
# they installed: a daemon the machine already had stays as it was.
apt_disable_services() {
  command -v systemctl >/dev/null || return 0
  local unit
  for unit in "$@"; do
    if systemctl is-enabled --quiet "$unit" 2>/dev/null; then
      "${apt_sudo[@]}" systemctl disable --quiet "$unit" 2>/dev/null || true
    fi
  done
}
