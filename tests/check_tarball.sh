#!/usr/bin/env bash
# The portable tarball as a user meets it: written by CPack from a finished build tree, unpacked
# in a folder of its own, installed by its install.sh into a home of its own (no root), found by
# lilv through LV2_PATH, rendered through by the installed renderer with the installed VST3, then
# uninstalled, which must leave that home with no file of ours. Also what must change nothing:
# unknown arguments, a damaged or partly unpacked folder, and (as root, which can mount one) a full
# or read-only home holding an earlier copy; and an uninstall with nothing installed.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
clip=$(realpath "${2:-assets/demo/riff.wav}")
work=$(mktemp -d)
trap '! mountpoint -q "$work/small" || umount "$work/small"; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

uri=$(sed -n 's/^MORRASK_LV2_URI:STRING=//p' "$build/CMakeCache.txt")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
# The processor the build is for, as its VST3 module folder names it (x86_64, aarch64).
module_dir=$(basename "$(echo "$build"/Morrask_artefacts/*/VST3/Morrask.vst3/Contents/*-linux)")
machine=${module_dir%-linux}
name="morrask-${version}-linux-${machine}"
tarball="$build/$name.tar.gz"
# A cross-built renderer runs through an emulator (MORRASK_TARGET_RUN, e.g. tools/arm64/run.sh),
# and install.sh is told by a stand-in uname that this is the machine the build is for.
read -ra target_run <<< "${MORRASK_TARGET_RUN:-}"

rm -f "$tarball"
(cd "$build" && cpack -G TGZ > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
[ -f "$tarball" ] || fail "no $tarball"
echo "tarball: $(basename "$tarball"), $(du -h "$tarball" | cut -f1)"

mkdir "$work/unpacked" "$work/home"
tar -xzf "$tarball" -C "$work/unpacked"
top="$work/unpacked/$name"
for path in install.sh SHA256SUMS bin/morrask bin/morrask-render lib/vst3/Morrask.vst3/Contents/$module_dir/Morrask.so \
            lib/lv2/Morrask.lv2/manifest.ttl share/applications/morrask.desktop \
            share/icons/hicolor/scalable/apps/morrask.svg share/doc/morrask/copyright; do
    [ -e "$top/$path" ] || fail "the tarball lacks $name/$path"
done
[ -x "$top/install.sh" ] || fail "install.sh is not executable"

home="$work/home"
files() { (cd "$home" && find . -type f -o -type l | sort); }
# uname -m as a machine of the given name answers.
fake_uname() {
    mkdir -p "$work/uname-$1"
    printf '#!/bin/sh\n[ "$1" = -m ] && echo %s || exec /bin/uname "$@"\n' "$1" > "$work/uname-$1/uname"
    chmod +x "$work/uname-$1/uname"
    echo "$work/uname-$1"
}
target_path=/usr/bin:/bin
if [ "$machine" != "$(uname -m)" ]; then
    target_path="$(fake_uname "$machine"):$target_path"
    # install.sh's loader check, by the target's own loader under the emulator.
    loader=$(echo /lib/ld-linux-"${machine//_/-}".so.*)
    printf '#!/bin/sh\nexec %s %s --list "$@"\n' "${target_run[*]}" "$loader" > "$work/uname-$machine/ldd"
    chmod +x "$work/uname-$machine/ldd"
fi
run() { env -i HOME="$home" PATH="$target_path" "$@"; }
# Every path with its content, for "nothing changed".
state() { (cd "$1" && find . | sort && find . -type f -exec md5sum {} + | sort); }

# On a machine of another architecture install.sh says so in one line and installs nothing.
other=aarch64
[ "$machine" != aarch64 ] || other=x86_64
if env -i HOME="$home" PATH="$(fake_uname "$other"):/usr/bin:/bin" "$top/install.sh" > "$work/out" 2>&1; then
    fail "install.sh on $other succeeded"
fi
[ "$(wc -l < "$work/out")" -eq 1 ] && grep -q "built for $machine, this machine is $other" "$work/out" \
    || { cat "$work/out"; fail "install.sh on $other did not say why in one line"; }
[ -z "$(files)" ] || fail "install.sh on $other changed the home folder"

# Refusals change nothing and say why in one line.
for args in "--bogus" "install" "--uninstall --bogus"; do
    status=0
    # shellcheck disable=SC2086
    run "$top/install.sh" $args > "$work/out" 2>&1 || status=$?
    [ $status -eq 2 ] || fail "install.sh $args: exit $status"
    if [ "$(wc -l < "$work/out")" -ne 1 ] || ! grep -qF "install.sh --help" "$work/out"; then fail "install.sh $args says: $(cat "$work/out")"; fi
    [ -z "$(find "$home" -mindepth 1)" ] || fail "install.sh $args changed the home folder"
done

# A folder with a file missing or cut short: refused before anything is copied.
for damage in "rm bin/morrask-render|is missing" "truncate -s 1000 lib/vst3/Morrask.vst3/Contents/$module_dir/Morrask.so|damaged or partly unpacked (lib/vst3"; do
    rm -rf "$work/damaged"
    cp -a "$top" "$work/damaged"
    (cd "$work/damaged" && ${damage%%|*})
    if run "$work/damaged/install.sh" > "$work/out" 2>&1; then fail "install.sh in a folder after '${damage%%|*}' succeeded"; fi
    grep -qF "${damage#*|}" "$work/out" || fail "after '${damage%%|*}' install.sh says: $(cat "$work/out")"
    [ -z "$(find "$home" -mindepth 1)" ] || fail "install.sh in a damaged folder changed the home folder"
done
rm -rf "$work/damaged"

# A home with an earlier copy (with a file this version does not have) that is full, or read-only:
# refused, the earlier copy exactly as it was, no temporary file left.
if [ "$(id -u)" -eq 0 ]; then
    for kind in full read-only; do
        small="$work/small"
        mkdir -p "$small"
        mount -t tmpfs -o size=12m tmpfs "$small"
        mkdir -p "$small/.vst3/Morrask.vst3/Contents" "$small/.local/bin"
        echo "earlier" > "$small/.vst3/Morrask.vst3/Contents/earlier.txt"
        echo "earlier" > "$small/.local/bin/morrask"
        [ $kind = read-only ] && mount -o remount,ro "$small"
        before=$(state "$small")
        status=0
        env -i HOME="$small" PATH="$target_path" "$top/install.sh" > "$work/out" 2>&1 || status=$?
        after=$(state "$small")
        umount "$small"
        [ $status -eq 1 ] || fail "install.sh into a $kind home: exit $status: $(cat "$work/out")"
        grep -qF "cannot write into $small" "$work/out" || fail "install.sh into a $kind home says: $(cat "$work/out")"
        echo "tarball: into a $kind home: $(cat "$work/out")"
        [ "$after" = "$before" ] || { diff <(echo "$before") <(echo "$after"); fail "install.sh into a $kind home changed it"; }
    done
else
    echo "tarball: (not root: the full and read-only homes are not tried)"
fi

run "$top/install.sh" --uninstall > "$work/out" || fail "uninstall with nothing installed failed"
grep -q "not installed" "$work/out" || fail "uninstall with nothing installed did not say so"

# An earlier copy in a writable home is replaced whole.
mkdir -p "$home/.vst3/Morrask.vst3/Contents"
echo "earlier" > "$home/.vst3/Morrask.vst3/Contents/earlier.txt"

run "$top/install.sh" > "$work/out" || { cat "$work/out"; fail "install.sh"; }
for path in .vst3/Morrask.vst3/Contents/$module_dir/Morrask.so .lv2/Morrask.lv2/manifest.ttl .local/bin/morrask \
            .local/bin/morrask-render .local/share/applications/morrask.desktop \
            .local/share/icons/hicolor/scalable/apps/morrask.svg; do
    [ -e "$home/$path" ] || fail "install.sh did not install ~/$path"
done
grep -qxF "Exec=$home/.local/bin/morrask" "$home/.local/share/applications/morrask.desktop" || fail "menu entry's Exec"
[ ! -e "$home/.vst3/Morrask.vst3/Contents/earlier.txt" ] || fail "the earlier copy's own file is still there"
[ -z "$(find "$home" -name '.*.new.*' -o -name '.*.old.*')" ] || fail "install.sh left temporary copies"

LV2_PATH="$home/.lv2" lv2ls | grep -qxF "$uri" || fail "lv2ls with LV2_PATH=~/.lv2 does not list $uri"
run "${target_run[@]}" "$home/.local/bin/morrask-render" --in "$clip" --out "$work/out.wav" --fuzz 0.7 > "$work/render.log" 2>&1 \
    || { cat "$work/render.log"; fail "the installed renderer"; }
grep -qF "through $home/.vst3/Morrask.vst3" "$work/render.log" || { cat "$work/render.log"; fail "the installed renderer does not use ~/.vst3"; }
# Typed by bare name from another folder, as a user would once ~/.local/bin is on PATH (an
# emulator does not search PATH: there it gets the path).
bare=morrask-render
[ ${#target_run[@]} -eq 0 ] || bare=$home/.local/bin/morrask-render
(cd "$work" && env -i HOME="$home" PATH="$home/.local/bin:$target_path" "${target_run[@]}" "$bare" --in "$clip" --out "$work/bare.wav" --fuzz 0.7) \
    > "$work/bare.log" 2>&1 || { cat "$work/bare.log"; fail "the installed renderer by bare name"; }
grep -qF "through $home/.vst3/Morrask.vst3" "$work/bare.log" || { cat "$work/bare.log"; fail "the renderer by bare name does not use ~/.vst3"; }

# Installing again replaces the same files.
before=$(files)
run "$top/install.sh" > /dev/null || fail "second install"
[ "$(files)" = "$before" ] || fail "a second install changed which files are there"

run "$top/install.sh" --uninstall > /dev/null || fail "uninstall"
[ -z "$(files)" ] || { files; fail "uninstall left the files above"; }
echo "tarball: ok"
