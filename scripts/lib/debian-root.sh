# Sourced by the scripts that work in a clean Debian root of a given
# release (debootstrap, minbase), as root.
#
# The pristine root of each release is made once and kept as a tarball in
# TARVIK_ROOT_CACHE (default /var/cache/tarvikmac-ci), so later runs on the
# same machine skip debootstrap; each run unpacks a fresh copy. Packages
# downloaded into a root are kept beside it, one folder per release, so a
# fresh root installs them again without the network.

root_cache=${TARVIK_ROOT_CACHE:-/var/cache/tarvikmac-ci}

# debian_mirror: the Debian archive this machine's own apt uses (the
# first source of its release's main suite), so no mirror is written here.
debian_mirror() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  local mirror
  mirror=$(
    {
      # One-line sources: deb [options] URI SUITE COMPONENT...
      cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        sed -E 's/#.*//; s/\[[^]]*\]//' | awk '$1 == "deb" { print $2, $3 }'
      # deb822 sources: every URI of a stanza with every suite of it.
      cat /etc/apt/sources.list.d/*.sources 2>/dev/null | sed -E '/^[[:space:]]*#/d; s/#.*//' | awk '
        function flush(  i, j) {
          if (types ~ /(^| )deb( |$)/)
            for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++) print uris[i], suites[j]
          types = ""; nu = 0; ns = 0
        }
        /^[ \t]*$/ { flush(); next }
        tolower($1) == "types:" { types = ""; for (i = 2; i <= NF; i++) types = types " " $i; types = types " " }
        tolower($1) == "uris:" { for (i = 2; i <= NF; i++) uris[++nu] = $i }
        tolower($1) == "suites:" { for (i = 2; i <= NF; i++) suites[++ns] = $i }
        END { flush() }'
    } | awk -v suite="$codename" '$2 == suite { print $1; exit }'
  )
  if [ -z "$mirror" ]; then
    echo "no Debian source for $codename in /etc/apt/sources.list(.d)" >&2
    return 1
  fi
  echo "${mirror%/}"
}

# debian_root_pristine RELEASE: prints the pristine tarball of RELEASE's
# minbase root, making it first when there is none. Parallel callers wait
# for one another.
debian_root_pristine() {
  local release=$1
  local tarball=$root_cache/$release-minbase.tar
  mkdir -p "$root_cache"
  (
    flock 9
    if [ ! -s "$tarball" ]; then
      command -v debootstrap >/dev/null || {
        echo "debootstrap is missing: bash scripts/install-deps.sh --tests" >&2
        exit 1
      }
      local mirror staging
      mirror=$(debian_mirror) || exit 1
      staging=$(mktemp -d "$root_cache/$release-staging.XXXXXX")
      echo "debootstrap $release from $mirror" >&2
      if ! debootstrap --variant=minbase "$release" "$staging" "$mirror" >"$staging.log" 2>&1; then
        tail -20 "$staging.log" >&2
        rm -rf "$staging" "$staging.log"
        exit 1
      fi
      tar -C "$staging" -cf "$tarball.part" . && mv "$tarball.part" "$tarball"
      rm -rf "$staging" "$staging.log"
    fi
  ) 9>"$root_cache/$release.lock" || return 1
  echo "$tarball"
}

# debian_root_mounts: the mount points debian_root_unpack made, in the
# order to unmount them.
debian_root_mounts=()

# debian_root_unpack RELEASE DIR: a fresh root of RELEASE in DIR, with
# /proc, /sys, /dev, /dev/pts, a tmpfs /run and /tmp, and DIR a mount
# point of its own (as / is on a machine: nsenter and mount need that).
# Services that packages would start on install stay stopped.
debian_root_unpack() {
  local release=$1 dir=$2 tarball
  tarball=$(debian_root_pristine "$release") || return 1
  mkdir -p "$dir"
  mount --bind "$dir" "$dir"
  debian_root_mounts=("$dir")
  tar -C "$dir" -xf "$tarball"
  # The root folder as on a machine (its staging folder was private).
  chmod 755 "$dir"
  cp /etc/resolv.conf "$dir/etc/resolv.conf"
  debian_root_mount -t proc proc "$dir/proc"
  debian_root_mount -t sysfs sysfs "$dir/sys"
  debian_root_mount --bind /dev "$dir/dev"
  debian_root_mount --bind /dev/pts "$dir/dev/pts"
  debian_root_mount -t tmpfs -o mode=1777 tmpfs "$dir/dev/shm"
  debian_root_mount -t tmpfs -o mode=755 tmpfs "$dir/run"
  debian_root_mount -t tmpfs -o mode=1777 tmpfs "$dir/tmp"
  mkdir -p "$root_cache/apt-$release" "$dir/var/cache/apt/archives"
  debian_root_mount --bind "$root_cache/apt-$release" "$dir/var/cache/apt/archives"
  # apt keeps what it downloaded; the cache folder is shared by later runs.
  rm -f "$dir/etc/apt/apt.conf.d/docker-clean"
  printf 'Binary::apt::APT::Keep-Downloaded-Packages "true";\n' >"$dir/etc/apt/apt.conf.d/90keep"
  printf '#!/bin/sh\nexit 101\n' >"$dir/usr/sbin/policy-rc.d"
  chmod 755 "$dir/usr/sbin/policy-rc.d"
}

# debian_root_mount ARGS... TARGET: mounts, and remembers TARGET.
debian_root_mount() {
  local target=${*: -1}
  mkdir -p "$target"
  mount "$@"
  debian_root_mounts=("$target" "${debian_root_mounts[@]}")
}

# debian_root_release DIR: unmounts everything under DIR (the newest
# first) and removes it.
debian_root_release() {
  local dir=$1 mount
  [ -d "$dir" ] || return 0
  # Mounts that programs of the root made (network namespaces) too.
  for mount in $(awk -v d="$dir" 'index($2, d) == 1 { print $2 }' /proc/self/mounts | sort -r); do
    umount -l "$mount" 2>/dev/null || true
  done
  for mount in "${debian_root_mounts[@]}"; do
    mountpoint -q "$mount" && umount -l "$mount" 2>/dev/null || true
  done
  debian_root_mounts=()
  # Nothing mounted is left, so nothing shared is removed with it.
  if awk -v d="$dir" 'index($2, d) == 1 { found = 1 } END { exit !found }' /proc/self/mounts; then
    echo "still mounted under $dir: left in place" >&2
    return 1
  fi
  rm -rf "$dir"
}
