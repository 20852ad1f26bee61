#!/bin/sh
# Installs what a fresh Debian 12 machine lacks for building and testing Fernwick.
# Runs as root (or through sudo); does nothing when every package is present.
set -e

# Host packages (the build runs as a 32-bit i386 program, so the i386 libraries are needed too).
PKGS="g++-multilib cmake ninja-build python3 libmbedtls-dev:i386 googletest time"
# The FAT tests check volumes against the standard tools.
PKGS="$PKGS dosfstools mtools"

missing=""
for p in $PKGS; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

echo "install-deps: installing:$missing"
SUDO=""
if [ "$(id -u)" != 0 ]; then
    SUDO="sudo"
fi
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
