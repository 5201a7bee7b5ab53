#!/usr/bin/env bash
# The portable tarball as a user meets it: written by CPack from a finished build tree, unpacked
# in a folder of its own, installed by its install.sh into a home of its own (no root), found by
# lilv through LV2_PATH, rendered through by the installed renderer with the installed VST3, then
# uninstalled, which must leave that home with no file of ours. Also: unknown arguments and an
# uninstall with nothing installed.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
clip=$(realpath "${2:-assets/demo/riff.wav}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

uri=$(sed -n 's/^MORRASK_LV2_URI:STRING=//p' "$build/CMakeCache.txt")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name="morrask-${version}-linux-x86_64"
tarball="$build/$name.tar.gz"

rm -f "$tarball"
(cd "$build" && cpack -G TGZ > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
[ -f "$tarball" ] || fail "no $tarball"
echo "tarball: $(basename "$tarball"), $(du -h "$tarball" | cut -f1)"

mkdir "$work/unpacked" "$work/home"
tar -xzf "$tarball" -C "$work/unpacked"
top="$work/unpacked/$name"
for path in install.sh bin/morrask bin/morrask-render lib/vst3/Morrask.vst3/Contents/x86_64-linux/Morrask.so \
            lib/lv2/Morrask.lv2/manifest.ttl share/applications/morrask.desktop \
            share/icons/hicolor/scalable/apps/morrask.svg share/doc/morrask/copyright; do
    [ -e "$top/$path" ] || fail "the tarball lacks $name/$path"
done
[ -x "$top/install.sh" ] || fail "install.sh is not executable"

home="$work/home"
files() { (cd "$home" && find . -type f -o -type l | sort); }
run() { env -i HOME="$home" PATH=/usr/bin:/bin "$@"; }

# Refusals change nothing.
for args in "--bogus" "install" "--uninstall --bogus"; do
    # shellcheck disable=SC2086
    if run "$top/install.sh" $args > "$work/out" 2>&1; then fail "install.sh $args succeeded"; fi
    grep -q "^Usage: install.sh" "$work/out" || fail "install.sh $args printed no usage"
    [ -z "$(files)" ] || fail "install.sh $args changed the home folder"
done
run "$top/install.sh" --uninstall > "$work/out" || fail "uninstall with nothing installed failed"
grep -q "not installed" "$work/out" || fail "uninstall with nothing installed did not say so"

run "$top/install.sh" > "$work/out" || { cat "$work/out"; fail "install.sh"; }
for path in .vst3/Morrask.vst3/Contents/x86_64-linux/Morrask.so .lv2/Morrask.lv2/manifest.ttl .local/bin/morrask \
            .local/bin/morrask-render .local/share/applications/morrask.desktop \
            .local/share/icons/hicolor/scalable/apps/morrask.svg; do
    [ -e "$home/$path" ] || fail "install.sh did not install ~/$path"
done
grep -qxF "Exec=$home/.local/bin/morrask" "$home/.local/share/applications/morrask.desktop" || fail "menu entry's Exec"

LV2_PATH="$home/.lv2" lv2ls | grep -qxF "$uri" || fail "lv2ls with LV2_PATH=~/.lv2 does not list $uri"
run "$home/.local/bin/morrask-render" --in "$clip" --out "$work/out.wav" --fuzz 0.7 > "$work/render.log" 2>&1 \
    || { cat "$work/render.log"; fail "the installed renderer"; }
grep -qF "through $home/.vst3/Morrask.vst3" "$work/render.log" || { cat "$work/render.log"; fail "the installed renderer does not use ~/.vst3"; }
# Typed by bare name from another folder, as a user would once ~/.local/bin is on PATH.
(cd "$work" && env -i HOME="$home" PATH="$home/.local/bin:/usr/bin:/bin" morrask-render --in "$clip" --out "$work/bare.wav" --fuzz 0.7) \
    > "$work/bare.log" 2>&1 || { cat "$work/bare.log"; fail "the installed renderer by bare name"; }
grep -qF "through $home/.vst3/Morrask.vst3" "$work/bare.log" || { cat "$work/bare.log"; fail "the renderer by bare name does not use ~/.vst3"; }

# Installing again replaces the same files.
before=$(files)
run "$top/install.sh" > /dev/null || fail "second install"
[ "$(files)" = "$before" ] || fail "a second install changed which files are there"

run "$top/install.sh" --uninstall > /dev/null || fail "uninstall"
[ -z "$(files)" ] || { files; fail "uninstall left the files above"; }
echo "tarball: ok"
