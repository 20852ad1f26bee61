#!/bin/sh
# Installs what a fresh Debian 12 machine lacks for building and testing Fernwick.
# Runs as root (or through sudo); does nothing when every package is present.
set -e

# Host packages (the build runs as a 32-bit i386 program, so the i386 libraries are needed too).
PKGS="g++-multilib cmake ninja-build python3 libmbedtls-dev:i386 googletest time"
# The board's system tests talk to its console with pyserial (Debian's /usr/bin/python3).
PKGS="$PKGS python3-serial"
# The drive's tests and the host-side helper play the host computer with real NBD tools:
# nbdfuse, nbdcopy and nbdinfo (libnbd-bin), nbdsh (python3-libnbd), FUSE 2's fusermount
# (fuse; never fuse3), mtools and dosfstools for the FAT volume, qemu-img and qemu-io.
PKGS="$PKGS libnbd-bin python3-libnbd fuse mtools dosfstools qemu-utils"
# The data modules' interoperability test decodes with Debian's MessagePack library.
PKGS="$PKGS python3-msgpack"
# The AES peer test encrypts with Debian's cryptography library.
PKGS="$PKGS python3-cryptography"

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
