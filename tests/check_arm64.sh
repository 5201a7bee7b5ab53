#!/usr/bin/env bash
# The 64-bit ARM build (tools/build-arm64.sh) on this x86-64 machine, under qemu-user:
#   1. its engine, unit, editor, real-time and hosted VST3 and LV2 tests (CTest runs each program
#      through the emulator);
#   2. what a host keeps of the plug-in (parameter texts and values, saved states) and the LV2
#      description, bit for bit those of the x86-64 build;
#   3. renders of the clip within 1e-5 of the x86-64 build's, for both qualities, a rate below
#      and one above the model rate, and both ARM steps against the x86-64 baseline and widest;
#   4. the arm64 package: lintian, its architecture and contents, and its files, unpacked into a
#      folder, hosted and rendered through (not installed: dpkg would put it in place of an
#      amd64 one of the same name);
#   5. the aarch64 tarball through tests/check_tarball.sh, and each architecture's programs
#      refusing the other's plug-in in one line.
# Usage: check_arm64.sh ARM64_BUILD X86_64_BUILD CLIP   (the editor tests need a display)
set -euo pipefail
arm=$(realpath "$1")
x86=$(realpath "$2")
clip=$(realpath "$3")
root=$(cd "$(dirname "$0")/.." && pwd)
emulate=$root/tools/arm64/run.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

[ -f "$arm/.complete" ] || fail "$arm is not a finished ARM build (run tools/build-arm64.sh)"
arm_bundle=$(echo "$arm"/Morrask_artefacts/*/VST3/Morrask.vst3)
x86_bundle=$(echo "$x86"/Morrask_artefacts/*/VST3/Morrask.vst3)
start=$SECONDS

echo "== ARM tests under qemu"
# The arm64 test preset leaves out six tests, slow under qemu, whose subject is the same on every
# processor: the engine's latency at every rate and block length, its long-run drift, the High
# delay and the footswitch's fade (the renders below check its arithmetic on ARM), the editor
# opened fifty times, and the renderer's argument handling (the package and tarball checks below
# run the ARM renderer). It also leaves out the preset-load test of the VST3 restarts: under qemu
# the latency restart it expects has, in some runs, not come by the time it
# looks in some runs of a fresh process (never on x86-64), a race this gate would only make flaky.
(cd "$root" && ctest --preset arm64 --test-dir "$arm" -j "${MORRASK_JOBS:-4}")
echo "-- tests: $((SECONDS - start)) s"

echo "== what hosts keep, against x86-64"
"$x86/tests/morrask_state_texts_probe" "$x86_bundle" > "$work/x86.txt" || fail "x86-64 probe"
"$emulate" "$arm/tests/morrask_state_texts_probe" "$arm_bundle" > "$work/arm.txt" || fail "ARM probe"
diff "$work/x86.txt" "$work/arm.txt" > /dev/null || { diff "$work/x86.txt" "$work/arm.txt" | head -n 20; fail "parameter texts or saved states differ"; }
for ttl in "$x86"/Morrask_artefacts/*/LV2/Morrask.lv2/*.ttl; do
    cmp "$ttl" "$(echo "$arm"/Morrask_artefacts/*/LV2/Morrask.lv2)/$(basename "$ttl")" || fail "$(basename "$ttl") differs"
done
echo "-- parameter texts, saved states and LV2 description identical"

echo "== ARM renders against x86-64 renders"
# Every pair of quality, rate and step is covered, the x86-64 side at its baseline and widest.
for case in standard:44100:portable:v2 standard:48000:neon:auto high:44100:neon:v2 high:48000:portable:auto; do
    IFS=: read -r quality rate arm_level x86_level <<< "$case"
    name="$quality-$rate-$arm_level"
    settings=(--in "$clip" --quality "$quality" --rate "$rate" --format 32f --fuzz 0.8 --volume 0.6)
    MORRASK_SIMD=$x86_level "$x86/morrask-render" --plugin "$x86_bundle" "${settings[@]}" --out "$work/x86-$name.wav" > /dev/null \
        || fail "x86-64 render $name"
    MORRASK_SIMD=$arm_level "$emulate" "$arm/morrask-render" --plugin "$arm_bundle" "${settings[@]}" --out "$work/arm-$name.wav" > /dev/null \
        || fail "ARM render $name"
    difference=$(/usr/bin/python3 "$root/tests/compare_renders.py" "$work/x86-$name.wav" "$work/arm-$name.wav" 1e-5) \
        || fail "renders differ beyond 1e-5: $name: $difference"
    echo "-- $name against x86-64 $x86_level: largest difference $difference"
done

# The package and tarball checks are about files and paths, not sound: two seconds of the clip
# spare them most of the emulator's time.
excerpt=$work/excerpt.wav
/usr/bin/python3 -c 'import sys; from scipy.io import wavfile; rate, data = wavfile.read(sys.argv[1]); wavfile.write(sys.argv[2], rate, data[: 2 * rate])' \
    "$clip" "$excerpt"

echo "== arm64 package"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$arm/CMakeCache.txt")
uri=$(sed -n 's/^MORRASK_LV2_URI:STRING=//p' "$arm/CMakeCache.txt")
deb="$arm/morrask_${version}_arm64.deb"
[ -f "$deb" ] || fail "no $deb"
[ "$(dpkg-deb -f "$deb" Architecture)" = arm64 ] || fail "the package's architecture is $(dpkg-deb -f "$deb" Architecture)"
lintian --fail-on error "$deb" > "$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian reports errors"; }
dpkg-deb -x "$deb" "$work/root"
for path in usr/lib/vst3/Morrask.vst3/Contents/aarch64-linux/Morrask.so usr/lib/lv2/Morrask.lv2/manifest.ttl \
            usr/bin/morrask usr/bin/morrask-render; do
    [ -e "$work/root/$path" ] || fail "the package lacks /$path"
done
# One process a test, as CTest runs them.
for test in DescribesItself StateMovesBetweenInstancesByteForByte AudioGoesThroughThePedal; do
    MORRASK_VST3_BUNDLE=$work/root/usr/lib/vst3/Morrask.vst3 "$emulate" "$arm/tests/morrask_host_tests" --gtest_brief=1 \
        --gtest_filter="HostedPlugin.$test" > "$work/hosted.log" 2>&1 || { cat "$work/hosted.log"; fail "the packaged VST3 fails HostedPlugin.$test"; }
done
"$emulate" "$arm/tests/morrask_lv2_values_probe" "$work/root/usr/lib/lv2/Morrask.lv2" "$uri" > "$work/lv2.log" 2>&1 \
    || { cat "$work/lv2.log"; fail "an LV2 host cannot read the packaged LV2's parameter values"; }
"$emulate" "$work/root/usr/bin/morrask-render" --in "$excerpt" --out "$work/packaged.wav" --format 32f > "$work/render.log" 2>&1 \
    || { cat "$work/render.log"; fail "the packaged renderer"; }
grep -qF "through $work/root/usr/lib/vst3/Morrask.vst3" "$work/render.log" || { cat "$work/render.log"; fail "the packaged renderer does not use the packaged VST3"; }
"$emulate" "$arm/morrask-render" --plugin "$arm_bundle" --in "$excerpt" --out "$work/built.wav" --format 32f > /dev/null || fail "ARM render"
cmp -s "$work/packaged.wav" "$work/built.wav" || fail "the packaged (stripped) VST3 renders differently from the built one"
echo "-- package: lintian-clean, hosted, rendered through"

echo "== aarch64 tarball"
MORRASK_TARGET_RUN=$emulate bash "$root/tests/check_tarball.sh" "$arm" "$excerpt"

echo "== the other architecture's plug-in"
for pair in "$x86/morrask-render|$arm_bundle|aarch64-linux" "$emulate $arm/morrask-render|$x86_bundle|x86_64-linux"; do
    IFS='|' read -r program bundle other <<< "$pair"
    # shellcheck disable=SC2086
    if $program --plugin "$bundle" --in "$excerpt" --out "$work/other.wav" > "$work/other.log" 2>&1; then
        fail "$program rendered through a plug-in for $other"
    fi
    [ "$(wc -l < "$work/other.log")" -eq 1 ] && grep -qF "built for $other" "$work/other.log" \
        || { cat "$work/other.log"; fail "$program does not say in one line that the plug-in is for $other"; }
    [ ! -e "$work/other.wav" ] || fail "a refused render wrote its output"
done
echo "-- refused in one line, nothing written"
echo "-- ARM stage: $((SECONDS - start)) s"
