#!/bin/sh
# Installs the Debian 12 packages that building and testing takt need.
# Runs apt-get only for what is missing, as root (or through sudo).
set -eu

PACKAGES="build-essential g++-multilib cmake nasm libgtest-dev libunicorn-dev \
libcapstone-dev nlohmann-json3-dev zlib1g-dev pkg-config dosbox python3 python3-matplotlib clang-format \
mtools dosfstools console-setup-linux python3-capstone python3-unicorn"

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "Installing Debian packages:$missing"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
else
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q || echo "apt-get update failed; trying the package lists at hand"
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing
