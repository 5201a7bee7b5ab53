#!/usr/bin/env bash
# The portable tarball on other systems, as a new user meets it: minimal Debian 12 and 13 root
# filesystems (debootstrap --variant=minbase) with the run-time libraries the bundle needs, all but
# FreeType, and a bare Debian 11 one. In each, as a plain user: install.sh refuses while a library
# is missing (or glibc is too old), naming the package (as each family names it), and leaves the
# home folder as it was; with the library added it installs (with a warning when only the app
# lacks one); the installed renderer renders through the installed VST3, bit-identical to this
# build's; a lilv host runs the installed LV2; the app opens its window on an X server (this
# machine's Xvfb, its socket bound into the root) and says in one line why it cannot without a
# display or without libX11; the uninstall leaves no file of ours in the home folder.
#
# Each root is built once from the archive this machine's apt uses and cached as a tar file
# (MORRASK_ROOTS_CACHE, default ~/.cache/morrask-roots; its name carries a hash of how it is made,
# so a changed package list builds a new one). A run extracts a fresh copy, so it may break it.
# Needs root (chroot, bind mounts) and, the first time, the network. With --prepare as the third
# argument it only builds the roots missing from the cache.
set -euo pipefail
[ "$(id -u)" -eq 0 ] || exec sudo --preserve-env=MORRASK_ROOTS_CACHE,HOME bash "$0" "$@"
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
clip=$(realpath "${2:-assets/demo/riff.wav}")
cache=${MORRASK_ROOTS_CACHE:-$HOME/.cache/morrask-roots}
fail() { echo "FAIL: $*"; exit 1; }

mirror=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\).*/\1/p' /etc/apt/sources.list.d/debian.sources 2> /dev/null | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}

# suite | packages installed into the root | the package held back (its .deb is kept in the root)
roots=(
    "bookworm|libpng16-16 libjpeg62-turbo libasound2 libexpat1 libx11-6 libxext6 libbrotli1 lilv-utils|libfreetype6"
    "trixie|libpng16-16t64 libjpeg62-turbo libasound2t64 libexpat1 libx11-6 libxext6 libbrotli1 lilv-utils|libfreetype6"
    "bullseye||"
)

# Removes a root unless something is still mounted inside it (debootstrap, or this script, may have
# bound this machine's /dev or /proc there).
remove_root() {
    if grep -qF " $1/" /proc/mounts; then echo "roots: $1 is still mounted; left as it is" >&2; else rm -rf "$1"; fi
}

# Builds the root for one row unless it is cached; prints the tar file's path. The name of the
# file carries a hash of the row, the archive and this recipe.
root_tarball() {
    local suite=$1 packages=$2 held=$3 key dir
    key=$(printf '%s|%s|%s|%s|%s' "$suite" "$packages" "$held" "$mirror" "$(declare -f root_tarball)" | sha256sum | cut -c1-12)
    local tarball="$cache/$suite-$key.tar"
    if [ ! -f "$tarball" ]; then
        mkdir -p "$cache"
        dir=$(mktemp -d "$cache/build-$suite.XXXXXX")
        echo "roots: building $suite from $mirror (once)" >&2
        debootstrap --variant=minbase "$suite" "$dir" "$mirror" > "$dir.log" 2>&1 \
            || { tail -n 20 "$dir.log" >&2; remove_root "$dir"; fail "debootstrap $suite"; }
        cp /etc/resolv.conf "$dir/etc/resolv.conf"
        if [ -n "$packages$held" ]; then
            # shellcheck disable=SC2086
            chroot "$dir" sh -c "apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $packages $held" \
                >> "$dir.log" 2>&1 || { tail -n 20 "$dir.log" >&2; remove_root "$dir"; fail "packages for $suite"; }
        fi
        if [ -n "$held" ]; then
            mkdir "$dir/opt/held"
            cp "$dir"/var/cache/apt/archives/"$held"_*.deb "$dir/opt/held/"
            chroot "$dir" dpkg --remove "$held" >> "$dir.log" 2>&1 || fail "removing $held from $suite"
        fi
        chroot "$dir" sh -c 'apt-get clean; rm -rf /var/lib/apt/lists/*; useradd -m -u 1000 -s /bin/sh player' >> "$dir.log" 2>&1
        chmod 755 "$dir"
        tar -C "$dir" -cf "$tarball.part" . && mv "$tarball.part" "$tarball"
        remove_root "$dir"
        rm -f "$dir.log"
        # Older roots of this suite are of no more use.
        find "$cache" -maxdepth 1 -name "$suite-*.tar" ! -name "$(basename "$tarball")" -delete
    fi
    echo "$tarball"
}

if [ "${3:-}" = "--prepare" ]; then
    for row in "${roots[@]}"; do
        IFS='|' read -r suite packages held <<< "$row"
        root_tarball "$suite" "$packages" "$held" > /dev/null
    done
    exit 0
fi

uri=$(sed -n 's/^MORRASK_LV2_URI:STRING=//p' "$build/CMakeCache.txt")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name="morrask-${version}-linux-x86_64"
tarball="$build/$name.tar.gz"
[ -f "$tarball" ] || fail "no $tarball (tests/check_tarball.sh writes it)"

# What this build renders, for the comparison with each root's.
scratch=$(mktemp -d)
"$build/morrask-render" --in "$clip" --out "$scratch/reference.wav" --fuzz 0.7 > /dev/null

# An X server on this machine for the app in the roots: its socket folder is bound into each.
display=99
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
Xvfb ":$display" -nolisten tcp -ac -screen 0 800x600x24 -noreset > "$scratch/xvfb.log" 2>&1 &
xvfb=$!
root=""
cleanup() {
    local mount
    if [ -n "$root" ]; then
        for mount in tmp/.X11-unix dev proc; do
            mountpoint -q "$root/$mount" && umount "$root/$mount"
        done
        remove_root "$root"
        root=""
    fi
}
trap 'cleanup; kill $xvfb 2> /dev/null; rm -rf "$scratch"' EXIT
for _ in $(seq 1 50); do [ -S "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
[ -S "/tmp/.X11-unix/X$display" ] || { cat "$scratch/xvfb.log"; fail "Xvfb :$display did not start"; }
# A bare X server has none of the window manager's atoms, which JUCE asks for when a window opens.
for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_CHANGE_STATE WM_STATE \
            _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_STATE _NET_WM_STATE_HIDDEN; do
    DISPLAY=":$display" xprop -root -f SOME_PROP 32a -set SOME_PROP "$atom"
done

for row in "${roots[@]}"; do
    IFS='|' read -r suite packages held <<< "$row"
    started=$SECONDS
    image=$(root_tarball "$suite" "$packages" "$held")
    root=$(mktemp -d "$cache/run-$suite.XXXXXX")
    tar -C "$root" -xf "$image"
    chmod 755 "$root"
    mount --bind /proc "$root/proc"
    mount --bind /dev "$root/dev"
    mkdir -p "$root/tmp/.X11-unix"
    mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
    cp "$tarball" "$root/tmp/morrask.tar.gz"
    cp "$clip" "$root/tmp/clip.wav"
    chmod 644 "$root/tmp/morrask.tar.gz" "$root/tmp/clip.wav"

    # As the plain user, with nothing of this machine's environment.
    as_user() { chroot --userspec=1000:1000 "$root" env -i HOME=/home/player PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"; }
    # Everything in the home folder (a refusal creates not even a folder), and its files (the
    # uninstall leaves the folders ~/.vst3 and the like, as it found them or not).
    home_all() { (cd "$root/home/player" && find . | sort); }
    home_files() { (cd "$root/home/player" && find . -type f -o -type l | sort); }
    said() { echo "--- $suite says:"; cat "$root/tmp/said"; }
    as_user sh -c 'mkdir /tmp/download && tar -xzf /tmp/morrask.tar.gz -C /tmp/download'
    installer="/tmp/download/$name/install.sh"
    before=$(home_all)
    files_before=$(home_files)

    if [ -z "$held" ]; then
        # Too old a glibc: refused, saying which glibc is here and which is needed.
        as_user "$installer" > "$root/tmp/said" 2>&1 && { said; fail "$suite: install.sh succeeded"; }
        grep -qE "this system has glibc 2\.[0-9]+, Morrask needs glibc 2\.[0-9]+" "$root/tmp/said" || { said; fail "$suite: no glibc versions"; }
        grep -qF "nothing was installed" "$root/tmp/said" || { said; fail "$suite: does not say nothing was installed"; }
        [ "$(home_all)" = "$before" ] || fail "$suite: the refused install changed the home folder"
        echo "roots: $suite: refused, in $((SECONDS - started)) s:"
        sed 's/^/    /' "$root/tmp/said"
        cleanup
        continue
    fi

    # A library missing: refused, naming the package; nothing copied.
    as_user "$installer" > "$root/tmp/said" 2>&1 && { said; fail "$suite: install.sh succeeded without $held"; }
    grep -qF "install $held" "$root/tmp/said" || { said; fail "$suite: install.sh does not name $held"; }
    [ "$(home_all)" = "$before" ] || fail "$suite: the refused install changed the home folder"
    echo "roots: $suite: without $held:"
    sed 's/^/    /' "$root/tmp/said"

    # The packages named as the other families name them, here with ALSA's library gone too (a
    # Debian name that changed in the 64-bit time transition).
    if [ "$suite" = bookworm ]; then
        mkdir -p "$root/tmp/aside"
        mv "$root"/usr/lib/x86_64-linux-gnu/libasound.so.2* "$root/tmp/aside/"
        mv "$root/etc/os-release" "$root/tmp/aside/os-release"
        for family in "ID=debian VERSION_ID=13|sudo apt install libfreetype6 libasound2t64" \
                      "ID=ubuntu ID_LIKE=debian VERSION_ID=22.04|sudo apt install libfreetype6 libasound2" \
                      "ID=fedora VERSION_ID=40|sudo dnf install freetype alsa-lib" \
                      "ID=arch|sudo pacman -S freetype2 alsa-lib" \
                      "ID=opensuse-tumbleweed ID_LIKE=opensuse|sudo zypper install libfreetype6 libasound2" \
                      "ID=alpine|Fedora freetype, Arch freetype2, openSUSE libfreetype6"; do
            tr ' ' '\n' <<< "${family%%|*}" > "$root/etc/os-release"
            as_user "$installer" > "$root/tmp/said" 2>&1 && { said; fail "$suite as ${family%%|*}: install.sh succeeded"; }
            grep -qF "${family#*|}" "$root/tmp/said" || { said; fail "$suite as ${family%%|*}: expected '${family#*|}'"; }
        done
        mv "$root/tmp/aside/os-release" "$root/etc/os-release"
        mv "$root"/tmp/aside/libasound.so.2* "$root/usr/lib/x86_64-linux-gnu/"
        echo "roots: $suite: the packages named for Debian 13, Ubuntu, Fedora, Arch, openSUSE and others"
    fi

    chroot "$root" sh -c "dpkg --install /opt/held/${held}_*.deb" > /dev/null
    # Without ALSA's library only the app cannot run: installed, with a warning naming the package.
    mkdir -p "$root/tmp/aside"
    mv "$root"/usr/lib/x86_64-linux-gnu/libasound.so.2* "$root/tmp/aside/"
    as_user "$installer" > "$root/tmp/said" 2>&1 || { said; fail "$suite: install.sh without ALSA"; }
    grep -qF "libasound.so.2 is missing (needed by the app)" "$root/tmp/said" || { said; fail "$suite: no warning without ALSA"; }
    mv "$root"/tmp/aside/libasound.so.2* "$root/usr/lib/x86_64-linux-gnu/"
    as_user "$installer" > "$root/tmp/said" 2>&1 || { said; fail "$suite: install.sh"; }
    if grep -q "Warning\|missing" "$root/tmp/said"; then said; fail "$suite: install.sh warns with every library there"; fi

    # The installed renderer through the installed VST3: the same samples as this build's.
    as_user /home/player/.local/bin/morrask-render --in /tmp/clip.wav --out /tmp/render.wav --fuzz 0.7 > "$root/tmp/said" 2>&1 \
        || { said; fail "$suite: the installed renderer"; }
    grep -qF "through /home/player/.vst3/Morrask.vst3" "$root/tmp/said" || { said; fail "$suite: the renderer did not use ~/.vst3"; }
    cmp -s "$root/tmp/render.wav" "$scratch/reference.wav" || fail "$suite: the render differs from this build's"

    # The installed LV2, instantiated and run by lilv (this build's probe, a small lilv host).
    cp "$build/tests/morrask_lv2_values_probe" "$here/fixtures/lv2_session_juce_wrapper.ttl" "$root/tmp/"
    as_user env MORRASK_FIXTURES_DIR=/tmp /tmp/morrask_lv2_values_probe /home/player/.lv2/Morrask.lv2 "$uri" > "$root/tmp/said" 2>&1 \
        || { said; fail "$suite: the installed LV2 in a lilv host"; }

    # The app: its window opens (its settings are written once it runs), with a home of its own
    # so that its settings stay out of the uninstall's count; without a display, or without
    # libX11, one line and status 1.
    as_user sh -c 'mkdir /tmp/app-home'
    chroot --userspec=1000:1000 "$root" env -i HOME=/tmp/app-home PATH=/usr/bin:/bin DISPLAY=":$display" \
        /home/player/.local/bin/morrask > "$root/tmp/app.log" 2>&1 &
    app=$!
    for _ in $(seq 1 50); do
        grep -q 'name="filterState"' "$root/tmp/app-home/.config/Morrask.settings" 2> /dev/null && break
        kill -0 $app 2> /dev/null || break
        sleep 0.2
    done
    kill -0 $app 2> /dev/null || { cat "$root/tmp/app.log"; fail "$suite: the app quit"; }
    grep -q 'name="filterState"' "$root/tmp/app-home/.config/Morrask.settings" || { cat "$root/tmp/app.log"; fail "$suite: the app wrote no settings in 10 s"; }
    kill $app
    wait $app 2> /dev/null || true
    for case in "no display|" "no libX11|:$display"; do
        IFS='|' read -r label shown <<< "$case"
        [ "$label" = "no libX11" ] && for library in "$root"/usr/lib/x86_64-linux-gnu/libX11.so.6*; do mv "$library" "$root/tmp/"; done
        status=0
        chroot --userspec=1000:1000 "$root" env -i HOME=/tmp/app-home PATH=/usr/bin:/bin ${shown:+"DISPLAY=$shown"} \
            /home/player/.local/bin/morrask > "$root/tmp/said" 2>&1 || status=$?
        if [ $status -ne 1 ] || [ "$(wc -l < "$root/tmp/said")" -ne 1 ]; then said; fail "$suite, $label: the app exited with $status"; fi
    done
    grep -qF "libX11.so.6" "$root/tmp/said" || { said; fail "$suite: the app does not name libX11"; }

    as_user "$installer" --uninstall > /dev/null || fail "$suite: uninstall"
    [ "$(home_files)" = "$files_before" ] || { diff <(echo "$files_before") <(home_files); fail "$suite: the uninstall left the files above"; }
    echo "roots: $suite: with $held installed, rendered bit-identically, ran the LV2 and the app, uninstalled exactly, in $((SECONDS - started)) s"
    cleanup
done
echo "roots: ok"
