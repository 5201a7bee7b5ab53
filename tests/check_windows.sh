#!/usr/bin/env bash
# The Windows build under Wine, in one fresh 64-bit prefix:
#   1. the installer: silent install (app, renderer, licences, Uninstall entry with its size), the
#      installed renderer finding the installed module in Common Files\VST3 with accented folder
#      and file names, the zip's renderer the bundle beside it, the app moving a misplaced
#      settings file and, while it runs, an install refused; a second run over it; refused
#      folders; a move to another folder, remembered by the next run; a silent uninstall after
#      the user deleted a file by hand, leaving nothing but the user's settings, then one that
#      removes those too;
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
moved_dir="$drive/Audio/Morrask"
shortcut="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Morrask.lnk"
uninstall_key='Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Morrask'
appdata=$(echo "$drive"/users/*/AppData/Roaming)
settings="$appdata/Morrask/Morrask.settings"
misplaced="$appdata/~/.config/Morrask.settings"

# Everything outside Wine's own folders (with sizes and times when asked), and the uninstall
# entries, which Wine writes out once no program of the prefix runs.
files_state() {
    (cd "$drive" && find "Program Files" ProgramData Audio -path "*/Temp" -prune -o -printf "%p ${1:-}\n" | sort)
}
installed_state() {
    wineserver -w
    files_state
    grep -i "morrask" "$WINEPREFIX/system.reg" || true
}
# One value of the Uninstall key, as system.reg writes it.
uninstall_value() {
    awk -v key="[$uninstall_key]" 'index($0, key) == 1 { inside = 1; next } /^$/ { inside = 0 } inside' \
        "$WINEPREFIX/system.reg" | sed -n "s/^\"$1\"=//p"
}
install() { "$wine" "$installer" /S "$@"; }
# The uninstaller runs on from a copy of itself in the temporary folder: wait for it.
uninstall() {
    local dir=$1
    shift
    "$wine" "$dir/uninstall.exe" /S "$@" || fail "silent uninstall exited with $?"
    for _ in $(seq 60); do
        [ -e "$dir" ] || break
        sleep 0.5
    done
}
# The installer, given the arguments after the first two, exits with the first and touches no file.
expect_refusal() {
    local want=$1 what=$2 state status=0
    shift 2
    state=$(files_state "%s %T@")
    install "$@" || status=$?
    [ "$status" = "$want" ] || fail "$what: the installer exited with $status, not $want"
    [ "$(files_state "%s %T@")" = "$state" ] || fail "$what: the installer changed the install all the same"
}

# Runs the Windows renderer; the paths are Unix paths, which Wine's Z: drive maps.
render_windows() { "$wine" "$win_render" "$@"; }

echo "== installer round trip"
# A folder of the user's own, which the install later moves into.
mkdir -p "$drive/Audio"
before=$(installed_state)
install || fail "silent install exited with $?"
wineserver -w
[ -f "$common_vst3/Morrask.vst3/Contents/x86_64-win/Morrask.vst3" ] || fail "no module in Common Files\\VST3"
for file in Morrask.exe morrask-render.exe uninstall.exe Licences/Morrask-GPL-3.txt Licences/OxaniumBold-OFL.txt \
            Licences/MichromaRegular-OFL.txt; do
    [ -f "$app_dir/$file" ] || fail "no $file in Program Files\\Morrask"
done
grep -q "GNU GENERAL PUBLIC LICENSE" "$app_dir/Licences/Morrask-GPL-3.txt" || fail "the GPL's text is not installed"
[ -f "$shortcut" ] || fail "no Start-menu entry"
[ -n "$(uninstall_value UninstallString)" ] || fail "no uninstall command"
[ "$(uninstall_value DisplayName)" = '"Morrask"' ] || fail "no display name"
[ "$(uninstall_value InstallLocation)" = '"C:\\Program Files\\Morrask"' ] || fail "install folder not recorded"
# EstimatedSize is in KiB: within a tenth of what the two folders hold.
estimated=$((16#$(uninstall_value EstimatedSize | sed 's/^dword://')))
held=$(find "$app_dir" "$common_vst3/Morrask.vst3" -type f -printf '%s\n' | awk '{ n += $1 } END { print int(n / 1024) }')
[ $((estimated * 10)) -ge $((held * 9)) ] && [ $((estimated * 10)) -le $((held * 11)) ] \
    || fail "EstimatedSize $estimated KiB, the install holds $held KiB"
cmp -s "$common_vst3/Morrask.vst3/Contents/x86_64-win/Morrask.vst3" "$win/package/Morrask.vst3/Contents/x86_64-win/Morrask.vst3" \
    || fail "the installed module is not the packaged one"

# The installed renderer, on its own, finds the installed (stripped) module in Common Files\VST3
# and renders as the built one, names with accents and all; a missing file is named as typed.
takes="$work/Jürgen's takes"
mkdir "$takes"
cp "$clip" "$takes/Jürgen take 1.wav"
"$wine" "$app_dir/morrask-render.exe" --in "$takes/Jürgen take 1.wav" --out "$takes/Jürgen take 1 fuzz.wav" --format 32f \
    >"$work/installed.log" || fail "the installed renderer did not render"
grep -qF 'through C:\Program Files\Common Files\VST3\Morrask.vst3' "$work/installed.log" \
    || fail "the installed renderer did not take the installed module: $(cat "$work/installed.log")"
render_windows --plugin "$win_bundle" --in "$clip" --out "$work/built.wav" --format 32f >/dev/null || fail "the built module did not render"
cmp -s "$takes/Jürgen take 1 fuzz.wav" "$work/built.wav" || fail "the installed module renders differently"
"$wine" "$app_dir/morrask-render.exe" --in "$takes/Jürgen take 2.wav" --out "$takes/out.wav" 2>"$work/missing.log" \
    && fail "a missing input rendered"
grep -qF "Jürgen's takes\\Jürgen take 2.wav" "$work/missing.log" || fail "the missing file's name is lost: $(cat "$work/missing.log")"
"$wine" "$app_dir/morrask-render.exe" --help | grep -qF 'C:\Program Files\Common Files\VST3\Morrask.vst3' \
    || fail "--help does not name the installed module's folder"
# The zip's renderer, unpacked anywhere, takes the bundle unpacked beside it.
(mkdir "$takes/zip" && cd "$takes/zip" && cmake -E tar xf "$(echo "$win"/Morrask-*-windows-x64-vst3.zip)") || fail "cannot unpack the zip"
"$wine" "$takes/zip/morrask-render.exe" --in "$takes/Jürgen take 1.wav" --out "$takes/zip.wav" --format 32f \
    | grep -qF "takes\\zip\\Morrask.vst3" || fail "the zip's renderer did not take the bundle beside it"
MORRASK_VST3_BUNDLE='C:\Program Files\Common Files\VST3\Morrask.vst3' \
    "$wine" "$win/tests/morrask_host_tests.exe" --gtest_brief=1 --gtest_filter='HostedPlugin.*' >"$work/hosted.log" 2>&1 \
    || { cat "$work/hosted.log"; fail "hosted tests of the installed module"; }

# The app, with a settings file where earlier versions misplaced it: the file moves to
# %APPDATA%\Morrask, its values kept. While the app runs, an install replaces nothing.
mkdir -p "$(dirname "$misplaced")"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="audioSetup" val="kept"/>\n</PROPERTIES>\n' >"$misplaced"
"$wine" "$app_dir/Morrask.exe" >"$work/app.log" 2>&1 &
app=$!
for _ in $(seq 60); do
    grep -q 'name="filterState"' "$settings" 2>/dev/null && break
    sleep 0.5
done
grep -q 'name="filterState"' "$settings" 2>/dev/null || fail "the app wrote no settings in %APPDATA%\\Morrask"
grep -q 'name="audioSetup" val="kept"' "$settings" || fail "the misplaced settings were not carried over"
[ ! -e "$appdata/~" ] || fail "the misplaced settings' folder is still there"
expect_refusal 3 "an install while the app runs"
kill "$app"
wait "$app" 2>/dev/null || true

# A second run replaces the install in place.
with_one=$(installed_state)
install || fail "second silent install exited with $?"
[ "$(installed_state)" = "$with_one" ] || fail "a second install left a different set of files or entries"

# Installed into another folder, it moves there; the next run, told no folder, stays there.
install '/D=C:\Audio\Morrask' || fail "install into another folder exited with $?"
[ -f "$moved_dir/Morrask.exe" ] || fail "no app in the folder asked for"
[ ! -e "$app_dir" ] || fail "the earlier install's folder is left behind"
with_moved=$(installed_state)
install || fail "reinstall into the remembered folder exited with $?"
[ "$(installed_state)" = "$with_moved" ] || fail "a reinstall did not use the remembered folder"

# The user deleted the app by hand; the uninstaller removes the rest all the same, and keeps the
# user's settings.
rm -f "$moved_dir/Morrask.exe"
uninstall "$moved_dir"
after=$(installed_state)
if [ "$after" != "$before" ]; then
    diff <(echo "$before") <(echo "$after") || true
    fail "the uninstall left something behind"
fi
[ -f "$settings" ] || fail "the uninstall removed the user's settings unasked"
# Asked to, it removes them too.
install || fail "install after the uninstall exited with $?"
uninstall "$app_dir" /REMOVESETTINGS
[ ! -e "$appdata/Morrask" ] || fail "the settings are still there after /REMOVESETTINGS"
[ "$(installed_state)" = "$before" ] || fail "the second uninstall left something behind"
echo "-- installed, rendered from Common Files\\VST3 and from the zip, refused while the app runs," \
    "moved, reinstalled, uninstalled keeping then removing the settings: nothing left ($((SECONDS - start)) s)"

echo "== Windows tests under Wine"
# Each test executable runs once, a Wine process of its own; one that Wine failed to start now
# and then (no output at all) gets one more run.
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
