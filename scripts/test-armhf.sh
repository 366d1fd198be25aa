#!/usr/bin/env bash
# test-armhf.sh [build dir]: cross-builds the project for 32-bit ARM
# (arm-linux-gnueabihf, the device's word size and byte order) and runs every
# CTest case under qemu-user. Installs what it needs on Debian 12: the cross
# compiler, the :armhf packages of the dependencies and qemu-user registered
# with binfmt_misc, so that the programs a test starts run emulated too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build/armhf}
jobs=${VK_JOBS:-$(nproc)}
new_qemu=""
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

"$root/scripts/deps.sh"

# Debian 12's qemu-user (7.2) lacks openat2, with which the normal world's
# file agent resolves paths inside its sandbox; bookworm-backports has one
# that has it. The backports suite is taken from the machine's own mirror.
qemu_ok() {
  local v
  v=$(dpkg-query -W -f '${Version}' qemu-user 2>/dev/null) && dpkg --compare-versions "$v" ge 1:9.1 &&
    dpkg -s qemu-user-binfmt >/dev/null 2>&1
}
add_backports() {
  local targets mirror
  # shellcheck disable=SC2016 # apt's own format fields, not the shell's
  targets=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)')
  grep -q ' bookworm-backports$' <<<"$targets" && return 0
  mirror=$(awk '$2 == "bookworm" { print $1; exit }' <<<"$targets")
  [ -n "$mirror" ] || { echo "test-armhf: no Debian 12 (bookworm) source configured" >&2; exit 1; }
  printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: %s\n' \
    "$mirror" /usr/share/keyrings/debian-archive-keyring.gpg |
    $sudo tee /etc/apt/sources.list.d/bookworm-backports.sources >/dev/null
}

pkgs=(g++-arm-linux-gnueabihf libmbedtls-dev:armhf libgtest-dev:armhf libgmock-dev:armhf
      libbenchmark-dev:armhf)
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || ! qemu_ok; then
  dpkg --print-foreign-architectures | grep -qx armhf || $sudo dpkg --add-architecture armhf
  qemu_ok || add_backports
  $sudo apt-get update -qq
  [ ${#missing[@]} -eq 0 ] || $sudo apt-get install -y -qq "${missing[@]}"
  if ! qemu_ok; then
    $sudo apt-get install -y -qq -t bookworm-backports qemu-user qemu-user-binfmt
    new_qemu=1
  fi
fi

# Programs that a test starts are executed by the kernel, which hands ARM
# binaries to qemu-arm through binfmt_misc (registered here when no service
# manager did it at installation).
binfmt=/proc/sys/fs/binfmt_misc
[ -e $binfmt/register ] || $sudo mount -t binfmt_misc binfmt_misc $binfmt
# An entry made before the upgrade may hold the old emulator open.
if [ -n "$new_qemu" ] && [ -e $binfmt/qemu-arm ]; then
  echo -1 | $sudo tee $binfmt/qemu-arm >/dev/null
fi
[ -e $binfmt/qemu-arm ] || $sudo tee $binfmt/register </usr/lib/binfmt.d/qemu-arm.conf >/dev/null
grep -qx enabled $binfmt/qemu-arm || echo 1 | $sudo tee $binfmt/qemu-arm >/dev/null

"$root/scripts/build.sh" "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-arm-linux-gnueabihf.cmake"
(cd "$dir" && ctest --output-on-failure -j "$jobs")
