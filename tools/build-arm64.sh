#!/usr/bin/env bash
# Cross-builds Morrask for 64-bit ARM Linux (aarch64) on Debian 12 into build-arm64/:
#   Morrask.vst3 (module under Contents/aarch64-linux/), Morrask.lv2, morrask, morrask-render,
#   the tests and the bench, morrask_<version>_arm64.deb and morrask-<version>-linux-aarch64.tar.gz.
# Installs what it needs: the cross compiler, qemu-user and the :arm64 development packages
# (multiarch). The programs it builds run here under qemu (tools/arm64/run.sh).
# Any failure stops it with a one-line reason; build-arm64/.complete marks a finished build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# ccache hashes paths inside the checkout relative to it, so another clone hits the same cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
build=build-arm64 # the arm64 preset's (CMakePresets.json)
jobs=${MORRASK_JOBS:-$(nproc)}
build_script=build-arm64
# shellcheck source=tools/build-steps.sh
source tools/build-steps.sh

# --- Debian packages
bash tools/install-deps.sh >/dev/null || fail "tools/install-deps.sh failed"
# The target's libraries come from Debian's arm64 archive beside the amd64 ones; their versions
# must match the installed amd64 copies, so apt upgrades those in step.
packages=(
    crossbuild-essential-arm64 qemu-user-static binfmt-support
    libfreetype-dev:arm64 libasound2-dev:arm64 libcurl4-gnutls-dev:arm64 libpng-dev:arm64
    libjpeg62-turbo-dev:arm64 zlib1g-dev:arm64 libexpat1-dev:arm64 libx11-dev:arm64
    libxext-dev:arm64 libxrandr-dev:arm64 libxinerama-dev:arm64 libxcursor-dev:arm64
    libjack-jackd2-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64 liblilv-dev:arm64
    libbenchmark-dev:arm64 libspeexdsp-dev:arm64
)
dpkg --print-foreign-architectures | grep -qx arm64 || step "cannot add the arm64 architecture" $sudo dpkg --add-architecture arm64
install_missing "${packages[@]}"

# --- the cross build
# Nothing of an earlier build may pass for this one's until it has finished.
rm -f "$build/.complete" "$build"/morrask_*_arm64.deb "$build"/morrask-*-linux-aarch64.tar.gz
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
step "configure failed" cmake --preset arm64 "${launcher[@]}"
step "build failed" cmake --build --preset arm64 -j "$jobs"
(cd "$build" && step "Debian package failed" cpack -G DEB && step "tarball failed" cpack -G TGZ)
rm -rf "$build/_CPack_Packages"
touch "$build/.complete"
echo "build-arm64: done:" "$build"/morrask_*_arm64.deb "$build"/morrask-*-linux-aarch64.tar.gz
