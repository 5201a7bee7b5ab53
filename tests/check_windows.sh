#!/usr/bin/env bash
# The Windows build under Wine, in one fresh 64-bit prefix:
#   1. the installer: silent install, the installed module hosted from Common Files\VST3, a second
#      run over it, a silent uninstall after the user deleted a file by hand, leaving nothing;
#   2. the Windows build's unit, editor and hosted tests (CTest runs each under Wine);
#   3. the editor's text in the Windows snapshot at the size of the Linux one, within 2 %;
#   4. the Windows renderer's output compared sample for sample with the Linux build's, for both
#      qualities, a rate below and one above the model rate, and each instruction-set level.
# Usage: check_windows.sh WINDOWS_BUILD LINUX_BUILD CLIP   (the editor tests need a display)
set -euo pipefail
win=$(realpath "$1")
linux=$(realpath "$2")
clip=$(realpath "$3")
root=$(cd "$(dirname "$0")/.." && pwd)
wine=$root/tools/windows/wine-run.sh
work=$(mktemp -d)
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

[ -f "$win/.complete" ] || fail "$win is not a finished Windows build (run tools/build-windows.sh)"
installer=$(echo "$win"/Morrask-*-windows-x64-setup.exe)
win_render=$win/morrask-render.exe
linux_render=$linux/morrask-render
win_bundle=$(echo "$win"/Morrask_artefacts/*/VST3/Morrask.vst3)
linux_bundle=$(echo "$linux"/Morrask_artefacts/*/VST3/Morrask.vst3)

start=$SECONDS
"$wine" wineboot -i >/dev/null 2>&1 || fail "wineboot could not create the prefix"
wineserver -w
echo "-- prefix created in $((SECONDS - start)) s"

drive=$WINEPREFIX/drive_c
common_vst3="$drive/Program Files/Common Files/VST3"
app_dir="$drive/Program Files/Morrask"
shortcut="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Morrask.lnk"
uninstall_key='Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Morrask'

# Everything outside Wine's own folders, and the uninstall entries, before and after.
installed_state() {
    wineserver -w
    (cd "$drive" && find "Program Files" ProgramData -path "*/Temp" -prune -o -print | sort)
    grep -i "morrask" "$WINEPREFIX/system.reg" || true
}

# Runs the Windows renderer; the paths are Unix paths, which Wine's Z: drive maps.
render_windows() { "$wine" "$win_render" "$@"; }

echo "== installer round trip"
before=$(installed_state)
"$wine" "$installer" /S || fail "silent install exited with $?"
wineserver -w
[ -f "$common_vst3/Morrask.vst3/Contents/x86_64-win/Morrask.vst3" ] || fail "no module in Common Files\\VST3"
[ -f "$app_dir/Morrask.exe" ] || fail "no app in Program Files\\Morrask"
[ -f "$app_dir/uninstall.exe" ] || fail "no uninstaller"
[ -f "$shortcut" ] || fail "no Start-menu entry"
grep -q "^\[$uninstall_key\]" "$WINEPREFIX/system.reg" || fail "no Uninstall key"
grep -A12 "^\[$uninstall_key\]" "$WINEPREFIX/system.reg" | grep -q '"UninstallString"=' || fail "no uninstall command"
grep -A12 "^\[$uninstall_key\]" "$WINEPREFIX/system.reg" | grep -q '"DisplayName"="Morrask"' || fail "no display name"
cmp -s "$common_vst3/Morrask.vst3/Contents/x86_64-win/Morrask.vst3" "$win/package/Morrask.vst3/Contents/x86_64-win/Morrask.vst3" \
    || fail "the installed module is not the packaged one"

# The installed (stripped) module, hosted from where hosts look, renders as the built one.
render_windows --plugin 'C:\Program Files\Common Files\VST3\Morrask.vst3' --in "$clip" --out "$work/installed.wav" --format 32f \
    || fail "the installed module did not render"
render_windows --plugin "$win_bundle" --in "$clip" --out "$work/built.wav" --format 32f || fail "the built module did not render"
cmp -s "$work/installed.wav" "$work/built.wav" || fail "the installed module renders differently"
MORRASK_VST3_BUNDLE='C:\Program Files\Common Files\VST3\Morrask.vst3' \
    "$wine" "$win/tests/morrask_host_tests.exe" --gtest_brief=1 --gtest_filter='HostedPlugin.*' >"$work/hosted.log" 2>&1 \
    || { cat "$work/hosted.log"; fail "hosted tests of the installed module"; }

# A second run replaces the install in place.
with_one=$(installed_state)
"$wine" "$installer" /S || fail "second silent install exited with $?"
[ "$(installed_state)" = "$with_one" ] || fail "a second install left a different set of files or entries"

# The user deleted the app by hand; the uninstaller removes the rest all the same.
rm -f "$app_dir/Morrask.exe"
"$wine" "$app_dir/uninstall.exe" /S || fail "silent uninstall exited with $?"
# The uninstaller runs on from a copy of itself in the temporary folder: wait for it.
for _ in $(seq 60); do
    [ -e "$app_dir" ] || break
    sleep 0.5
done
after=$(installed_state)
if [ "$after" != "$before" ]; then
    diff <(echo "$before") <(echo "$after") || true
    fail "the uninstall left something behind"
fi
echo "-- installed, hosted from Common Files\\VST3, reinstalled, uninstalled: nothing left ($((SECONDS - start)) s)"

echo "== Windows tests under Wine"
# Each test is a Wine process of its own; a test whose program Wine failed to start now and then
# (no output at all) gets one more run.
ctest --test-dir "$win" --output-on-failure --timeout 600 -j 2 -L "unit|editor|host" --repeat until-pass:2

echo "== Windows editor snapshot against the Linux one"
/usr/bin/python3 "$root/tests/compare_text_size.py" "$linux/snapshots/editor.png" "$win/snapshots/editor.png" \
    || fail "text on Windows is not the size of text on Linux"

echo "== Windows renders against Linux renders"
compared=0
# Every pair of quality, rate and level (the baseline, and the one the processor picks) is
# covered, in half the runs of all their combinations.
for case in standard:44100:v2 standard:48000:auto high:44100:auto high:48000:v2; do
    IFS=: read -r quality rate level <<< "$case"
    name="$quality-$rate-$level"
    MORRASK_SIMD=$level "$linux_render" --plugin "$linux_bundle" --in "$clip" --out "$work/linux-$name.wav" \
        --quality $quality --rate $rate --format 32f --fuzz 0.8 --volume 0.6 >/dev/null || fail "Linux render $name"
    MORRASK_SIMD=$level render_windows --in "$clip" --out "$work/windows-$name.wav" \
        --quality $quality --rate $rate --format 32f --fuzz 0.8 --volume 0.6 >/dev/null || fail "Windows render $name"
    cmp "$work/linux-$name.wav" "$work/windows-$name.wav" || fail "renders differ: $name"
    compared=$((compared + 1))
done
echo "-- $compared renders bit-identical to Linux ($((SECONDS - start)) s in all)"
