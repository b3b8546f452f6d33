#!/usr/bin/env bash
# Builds Eternal Terminal's etserver, etterminal and et, strips them and
# leaves them in <build>/dist, where every CMake build tree of TarvikMac
# picks them up (its src/etserver_dist/, and <prefix>/libexec/tarvikmac/
# etserver_dist/ when installed or packaged).
#
#   bash scripts/build-etserver.sh [SOURCE]
#
# SOURCE is a source tarball or an unpacked source folder. Without it:
# TARVIK_ET_SOURCE, else the shared copy beside this tree
# (../shared/eternal-terminal/), else the project's repository at tag
# et-v7.0.0 when the machine has a network. The patches in
# scripts/etserver-patches/ are applied to a copy of it, never to SOURCE
# itself; each says at its top why it is there.
#
#   TARVIK_ET_BUILD_DIR  where to build (default build/etserver-build)
#   TARVIK_ET_JOBS       parallel compile jobs (default: every core)
#
# Nothing is rebuilt when the binaries in dist/ came from the same source,
# the same patches and the same build settings.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source scripts/lib/apt.sh

et_tag=et-v7.0.0
et_repository=https://github.com/MisterTea/EternalTerminal.git
build_dir=${TARVIK_ET_BUILD_DIR:-$root/build/etserver-build}
jobs=${TARVIK_ET_JOBS:-$(nproc)}
dist=$build_dir/dist
patches=("$root"/scripts/etserver-patches/*.patch)
cmake_options=(-DCMAKE_BUILD_TYPE=Release -DDISABLE_VCPKG=ON -DDISABLE_SENTRY=ON
  -DDISABLE_TELEMETRY=ON -DBUILD_TESTING=OFF
  -DINSTALL_BASH_COMPLETION=OFF -DINSTALL_ZSH_COMPLETION=OFF)

apt_install build-essential cmake ninja-build pkg-config zlib1g-dev libssl-dev \
  libsodium-dev libprotobuf-dev protobuf-compiler libgflags-dev libunwind-dev \
  libutempter-dev libcurl4-openssl-dev binutils xz-utils patch

complete_dist() { [ -x "$dist/etserver" ] && [ -x "$dist/etterminal" ] && [ -x "$dist/et" ]; }

source=${1:-${TARVIK_ET_SOURCE:-}}
if [ -z "$source" ]; then
  shared=$root/../shared/eternal-terminal
  tarball=$(ls "$shared"/EternalTerminal-*.tar.* 2>/dev/null | head -1 || true)
  if [ -n "$tarball" ]; then
    source=$tarball
  else
    apt_install git ca-certificates
    source=$build_dir/git-$et_tag
    if [ ! -d "$source/.git" ]; then
      echo "No Eternal Terminal source given and none in $shared; cloning $et_repository ($et_tag)"
      rm -rf "$source"
      if ! git clone --quiet --depth 1 --branch "$et_tag" --recurse-submodules \
        --shallow-submodules "$et_repository" "$source"; then
        # Offline with binaries built before: those serve.
        if complete_dist; then
          echo "build-etserver: no source to check against; keeping $dist" >&2
          exit 0
        fi
        echo "build-etserver: no Eternal Terminal source: give a tarball or folder" >&2
        exit 1
      fi
    fi
  fi
fi
[ -e "$source" ] || { echo "build-etserver: no such source: $source" >&2; exit 1; }
source=$(realpath "$source")

# What the binaries are made of: the source's content and the settings.
if [ -f "$source" ]; then
  source_hash=$(sha256sum "$source" | cut -d' ' -f1)
else
  source_hash=$(cd "$source" && find . -path ./.git -prune -o -type f -printf '%P %s %T@\n' |
    LC_ALL=C sort | sha256sum | cut -d' ' -f1)
fi
patches_hash=$(cat "${patches[@]}" | sha256sum | cut -d' ' -f1)
stamp="$source_hash patches:$patches_hash ${cmake_options[*]}"
if [ -f "$dist/.stamp" ] && [ "$(cat "$dist/.stamp")" = "$stamp" ] && complete_dist; then
  echo "Eternal Terminal is up to date in $dist"
  exit 0
fi

mkdir -p "$build_dir"
tree=$build_dir/source
rm -rf "$tree"
mkdir -p "$tree"
if [ -f "$source" ]; then
  echo "Unpacking $source"
  tar -C "$tree" --strip-components=1 -xf "$source"
else
  cp -a "$source/." "$tree"
fi
for patch_file in "${patches[@]}"; do
  echo "Applying $(basename "$patch_file")"
  patch --quiet --forward --batch -p1 -d "$tree" <"$patch_file"
done

# A build folder configured from another source tree (before the copy
# above existed) is configured afresh.
cache=$build_dir/cmake/CMakeCache.txt
if [ -f "$cache" ] && ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$tree" "$cache"; then
  rm -rf "$build_dir/cmake"
fi

echo "Building etserver, etterminal and et from $source ($jobs jobs)"
started=$SECONDS
cmake -S "$tree" -B "$build_dir/cmake" -G Ninja "${cmake_options[@]}" >"$build_dir/configure.log" 2>&1 ||
  { tail -40 "$build_dir/configure.log" >&2; exit 1; }
cmake --build "$build_dir/cmake" -j "$jobs" --target etserver etterminal et
echo "Built in $((SECONDS - started)) s"

rm -rf "$dist"
mkdir -p "$dist"
for program in etserver etterminal et; do
  strip --strip-unneeded -o "$dist/$program" "$build_dir/cmake/$program"
done
cp "$tree/LICENSE" "$dist/LICENSE"
echo "$stamp" >"$dist/.stamp"
ls -l "$dist"
