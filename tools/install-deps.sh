#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing Morrask need. Run as root (or with sudo).
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    juce-modules-source libeigen3-dev libexpat1-dev
    libgtest-dev libgmock-dev libbenchmark-dev libspeexdsp-dev
    libjack-jackd2-dev dpkg-dev lintian
    lilv-utils liblilv-dev lv2-dev xvfb xauth x11-utils
    clang libclang-rt-14-dev clang-format-14
    python3 binutils ccache
    python3-numpy python3-scipy ngspice
    ardour
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
