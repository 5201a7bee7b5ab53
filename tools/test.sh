#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the whole test suite:
#   1. the sources' format (.clang-format), then the release build: unit, real-time safety, hosted VST3 and LV2 tests and the model
#      pipeline's torch-free tests (with the figures the READMEs quote from metrics.json), then
#      both plug-ins in Debian's Ardour, headless (tests/check_ardour.sh), then the Debian
#      package, checked by lintian, installed into this machine, checked and removed, and the
#      portable tarball, installed into a temporary home by its install.sh and removed, then tried
#      as a plain user in minimal Debian 11, 12 and 13 root filesystems (built once, cached);
#   2. Windows: the cross build (tools/build-windows.sh), then under Wine the installer's round
#      trip, the unit, editor and hosted tests, and renders compared with the Linux build's;
#   3. 64-bit ARM: the cross build (tools/build-arm64.sh), then under qemu-user the engine, unit,
#      editor, real-time and hosted tests, parameter texts, states and LV2 description against
#      x86-64's, renders within 1e-5 of x86-64's, the arm64 package and the aarch64 tarball;
#   4. AddressSanitizer + UndefinedBehaviorSanitizer (clang): the unit and editor tests (with
#      LeakSanitizer), then the state fuzzer for a bounded time;
#   5. ThreadSanitizer: the tests that run several threads.
# The two sanitizer builds are made in the background during stages 1 to 3.
# `--quick` stops after the first stage; `--windows` runs the first stage and the Windows one,
# `--arm64` the first stage and the ARM one.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
windows_only=0
arm64_only=0
[ "${1:-}" = "--quick" ] && quick=1
[ "${1:-}" = "--windows" ] && windows_only=1
[ "${1:-}" = "--arm64" ] && arm64_only=1
fuzz_seconds=${MORRASK_FUZZ_SECONDS:-60}

bash tools/install-deps.sh

# Every build goes through ccache (installed with the packages): a run after an earlier one on the
# same machine recompiles nothing it has compiled before. CMake takes the launchers from the
# environment when it configures a build folder; the presets in CMakePresets.json hold the rest.
# Paths inside the checkout are hashed relative to it, so a fresh clone elsewhere hits the same cache.
export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
export CCACHE_BASEDIR="$PWD"
# The tests wait on time-outs, windows and child processes as much as on the processor.
jobs=$(( $(nproc) < 4 ? 4 : $(nproc) ))

# The editor tests open real windows: give them a virtual display when there is none.
with_display() {
    if [ -z "${DISPLAY:-}" ]; then
        xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$@"
    else
        "$@"
    fi
}

echo "== source format (at ${SECONDS} s)"
bash tools/format.sh --check

echo "== release build and tests (at ${SECONDS} s)"
cmake --preset release
cmake --build --preset release
with_display ctest --preset release -j "$jobs"

echo "== Ardour, headless (at ${SECONDS} s)"
bash tests/check_ardour.sh build assets/demo/riff.wav

# The sanitizer builds need nothing from the stages between but the release build's JUCE objects:
# they are built in the background at the lowest priority, so that they take only the processor
# time the packages' checks and the Windows stage leave idle (Wine's tests leave most of it), one
# after the other to bound the memory they take. Their tests run at the end as before. Each runs
# in a process group of its own, which an early exit ends with everything in it.
background=()
work=$(mktemp -d)
cleanup() {
    local group
    for group in "${background[@]}"; do
        kill -- "-$group" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
if [ $quick -eq 0 ] && [ $windows_only -eq 0 ] && [ $arm64_only -eq 0 ]; then
    set -m
    background_jobs=$(( $(nproc) / 2 < 2 ? 2 : $(nproc) / 2 ))
    (
        renice -n 19 -p $BASHPID >/dev/null
        # JUCE itself is not instrumented here: this build links the release build's JUCE objects.
        cmake --preset asan
        cmake --build --preset asan -j "$background_jobs"
    ) >"$work/asan.log" 2>&1 &
    background+=($!)
    asan_build=$!
    (
        renice -n 19 -p $BASHPID >/dev/null
        while kill -0 "$asan_build" 2>/dev/null; do sleep 2; done
        cmake --preset tsan
        cmake --build --preset tsan -j "$background_jobs"
    ) >"$work/tsan.log" 2>&1 &
    background+=($!)
    tsan_build=$!
    set +m
fi

# Waits for a background build and shows its output.
finish_background() {
    local pid=$1 log=$2 status=0
    wait "$pid" || status=$?
    cat "$log"
    [ $status -eq 0 ] || { echo "FAIL: the build above exited with $status"; exit 1; }
}

echo "== Debian package (at ${SECONDS} s)"
bash tests/check_package.sh build assets/demo/riff.wav

echo "== portable tarball (at ${SECONDS} s)"
bash tests/check_tarball.sh build assets/demo/riff.wav

echo "== the tarball in minimal Debian 11, 12 and 13 roots (at ${SECONDS} s)"
bash tests/check_linux_roots.sh build assets/demo/riff.wav

[ $quick -eq 1 ] && exit 0

if [ $arm64_only -eq 0 ]; then
    echo "== Windows cross build (at ${SECONDS} s)"
    bash tools/build-windows.sh
    echo "== Windows under Wine (at ${SECONDS} s)"
    with_display bash tests/check_windows.sh build-windows build assets/demo/riff.wav
fi

[ $windows_only -eq 1 ] && exit 0

echo "== ARM64 cross build (at ${SECONDS} s)"
bash tools/build-arm64.sh
echo "== ARM64 under qemu (at ${SECONDS} s)"
with_display env MORRASK_JOBS="$jobs" bash tests/check_arm64.sh build-arm64 build assets/demo/riff.wav

[ $arm64_only -eq 1 ] && exit 0

echo "== AddressSanitizer + UndefinedBehaviorSanitizer (at ${SECONDS} s)"
finish_background "$asan_build" "$work/asan.log"
echo "-- built (at ${SECONDS} s)"
with_display ctest --preset asan -j "$jobs"

echo "== state fuzzer, ${fuzz_seconds} s (at ${SECONDS} s)"
mkdir "$work/corpus"
# The fuzzer runs outside CTest, under the sanitizer options of the asan test preset.
mapfile -t asan_environment < <(/usr/bin/python3 -c 'import json; p = next(p for p in json.load(open("CMakePresets.json"))["testPresets"] if p["name"] == "asan"); print("\n".join(k + "=" + v for k, v in p["environment"].items()))')
env "${asan_environment[@]}" ./build-asan/tests/morrask_state_fuzzer -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=4096 \
    -print_final_stats=1 "$work/corpus" tests/fuzz/corpus 2>&1 | tail -n 15

echo "== ThreadSanitizer (at ${SECONDS} s)"
finish_background "$tsan_build" "$work/tsan.log"
echo "-- built (at ${SECONDS} s)"
with_display ctest --preset tsan -j "$jobs"
