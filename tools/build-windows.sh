#!/usr/bin/env bash
# Cross-builds Morrask for 64-bit Windows on Debian 12 into build-windows/:
#   Morrask.vst3 (bundle), Morrask.exe, morrask-render.exe, the tests, the NSIS installer
#   Morrask-<version>-windows-x64-setup.exe and Morrask-<version>-windows-x64-vst3.zip.
# Installs the Debian packages it needs, then builds static MinGW copies of the libraries Debian
# only ships for Linux (expat, libpng, libjpeg-turbo from Debian's source packages; GoogleTest from
# its packaged sources) once into $MORRASK_MINGW_DEPS (default ~/.cache/morrask-mingw).
# Any failure stops it with a one-line reason; build-windows/.complete marks a finished build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# ccache hashes paths inside the checkout relative to it, so another clone hits the same cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
build=${MORRASK_WINDOWS_BUILD:-build-windows}
deps=${MORRASK_MINGW_DEPS:-$HOME/.cache/morrask-mingw}
jobs=${MORRASK_JOBS:-$(nproc)}
build_script=build-windows
# shellcheck source=tools/build-steps.sh
source tools/build-steps.sh

# --- Debian packages
bash tools/install-deps.sh >/dev/null || fail "tools/install-deps.sh failed"
packages=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    mingw-w64-tools libz-mingw-w64-dev googletest
    wine64 wine nsis python3-pefile python3-pil python3-numpy dpkg-dev
)
install_missing "${packages[@]}"

# --- static MinGW libraries, built once per version set
dep_versions="expat=2.5.0 libpng1.6=1.6.39 libjpeg-turbo=2.1.5 googletest=$(dpkg-query -W -f='${Version}' googletest) toolchain=1"
if [ "$(cat "$deps/.versions" 2>/dev/null)" != "$dep_versions" ]; then
    # The sources come from Debian's source packages, which need a deb-src entry for bookworm.
    if ! grep -rqs "deb-src" /etc/apt/sources.list /etc/apt/sources.list.d/; then
        $sudo tee /etc/apt/sources.list.d/morrask-deb-src.sources >/dev/null <<'EOF' || fail "cannot add the deb-src entry"
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
        step "apt-get update (deb-src) failed" apt_get update -q
    fi
    rm -rf "$deps"
    mkdir -p "$deps/src" "$deps/work"
    cd "$deps/src"
    step "apt-get source expat libpng1.6 libjpeg-turbo failed" apt-get source -q expat libpng1.6 libjpeg-turbo
    cd "$root"

    cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/MingwW64Toolchain.cmake" -DCMAKE_BUILD_TYPE=Release
           -DCMAKE_INSTALL_PREFIX="$deps" -DCMAKE_PREFIX_PATH="$deps" -DBUILD_SHARED_LIBS=OFF)

    # Debian's security patches test `#if XML_DTD == 1`; expat's own config defines it empty.
    expat_src=$(echo "$deps"/src/expat-*/expat)
    sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$expat_src/expat_config.h.cmake"
    step "expat failed to configure" cmake -S "$expat_src" -B "$deps/work/expat" "${cross[@]}" \
        -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF \
        -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF
    step "expat failed to build" cmake --build "$deps/work/expat" --target install -j "$jobs"

    step "libpng failed to configure" cmake -S "$(echo "$deps"/src/libpng1.6-*)" -B "$deps/work/png" "${cross[@]}" \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_EXECUTABLES=ON
    step "libpng failed to build" cmake --build "$deps/work/png" --target install -j "$jobs"

    jpeg_src=$(echo "$deps"/src/libjpeg-turbo-*)
    step "libjpeg-turbo failed to configure" cmake -S "$jpeg_src" -B "$deps/work/jpeg" "${cross[@]}" \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF -DWITH_CRT_DLL=ON
    step "libjpeg-turbo failed to build" cmake --build "$deps/work/jpeg" --target install -j "$jobs"
    # JUCE's system-libjpeg path reads the library's internals.
    cp "$jpeg_src/jpegint.h" "$deps/include/"
    # windows.h reads rpcndr.h first, whose `boolean` makes jconfig.h skip its own; JUCE needs
    # libjpeg's. Both are unsigned char.
    sed -i "s/^#ifndef __RPCNDR_H__.*/#if 1 \/* typedef unconditional: JUCE needs libjpeg's boolean *\//" "$deps/include/jconfig.h"
    grep -q "typedef unsigned char boolean" "$deps/include/jconfig.h" || fail "unexpected jconfig.h"

    step "GoogleTest failed to configure" cmake -S /usr/src/googletest -B "$deps/work/gtest" "${cross[@]}" \
        -Dgtest_disable_pthreads=OFF -DINSTALL_GTEST=ON
    step "GoogleTest failed to build" cmake --build "$deps/work/gtest" --target install -j "$jobs"

    rm -rf "$deps/work"
    echo "$dep_versions" >"$deps/.versions"
fi

# --- the cross build
# Nothing of an earlier build may pass for this one's until it has finished.
rm -f "$build/.complete" "$build"/Morrask-*-windows-x64-*
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
step "configure failed" cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/MingwW64Toolchain.cmake" -DMORRASK_MINGW_DEPS="$deps" \
    -DMORRASK_BUILD_BENCHMARKS=OFF -DPython3_EXECUTABLE=/usr/bin/python3 -DCMAKE_CROSSCOMPILING_EMULATOR="$root/tools/windows/wine-run.sh" "${launcher[@]}"
step "build failed" cmake --build "$build" -j "$jobs"
step "installer failed" cmake --build "$build" --target windows-packages
touch "$build/.complete"
echo "build-windows: done:" "$build"/Morrask-*-windows-x64-*
