#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the whole test suite:
#   1. the sources' format (.clang-format), then the release build: unit, real-time safety, hosted VST3 and LV2 tests and the model
#      pipeline's torch-free tests (with the figures the READMEs quote from metrics.json), then
#      both plug-ins in Debian's Ardour, headless (tests/check_ardour.sh), then the Debian
#      package, checked by lintian, installed into this machine, checked and removed, and the
#      portable tarball, installed into a temporary home by its install.sh and removed;
#   2. Windows: the cross build (tools/build-windows.sh), then under Wine the installer's round
#      trip, the unit, editor and hosted tests, and renders compared with the Linux build's;
#   3. AddressSanitizer + UndefinedBehaviorSanitizer (clang): the unit and editor tests (with
#      LeakSanitizer), then the state fuzzer for a bounded time;
#   4. ThreadSanitizer: the tests that run several threads.
# The two sanitizer builds are made in the background during stages 1 and 2.
# `--quick` stops after the first stage; `--windows` runs the first stage and the Windows one.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
windows_only=0
[ "${1:-}" = "--quick" ] && quick=1
[ "${1:-}" = "--windows" ] && windows_only=1
fuzz_seconds=${MORRASK_FUZZ_SECONDS:-60}

bash tools/install-deps.sh

# Every build goes through ccache (installed with the packages): a run after an earlier one on the
# same machine recompiles nothing it has compiled before.
# Paths inside the checkout are hashed relative to it, so a fresh clone elsewhere hits the same cache.
launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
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
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}"
cmake --build build
with_display ctest --test-dir build --output-on-failure --timeout 600 -j "$jobs"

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
if [ $quick -eq 0 ] && [ $windows_only -eq 0 ]; then
    set -m
    # Optimised lightly, without debug info (cmake/MorraskCompilerSettings.cmake).
    sanitizer_flags=(-DCMAKE_BUILD_TYPE=Sanitize -DMORRASK_BUILD_HOST_TOOLS=OFF -DMORRASK_BUILD_BENCHMARKS=OFF)
    background_jobs=$(( $(nproc) / 2 < 2 ? 2 : $(nproc) / 2 ))
    (
        renice -n 19 -p $BASHPID >/dev/null
        # JUCE itself is not instrumented here: this build links the release build's JUCE objects.
        CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja "${sanitizer_flags[@]}" "${launcher[@]}" \
            -DMORRASK_SANITIZE=address,undefined -DMORRASK_FUZZ=ON -DMORRASK_JUCE_OBJECTS_FROM="$PWD/build"
        cmake --build build-asan -j "$background_jobs" --target morrask_tests morrask_editor_tests morrask_state_fuzzer
    ) >"$work/asan.log" 2>&1 &
    background+=($!)
    asan_build=$!
    (
        renice -n 19 -p $BASHPID >/dev/null
        while kill -0 "$asan_build" 2>/dev/null; do sleep 2; done
        cmake -S . -B build-tsan -G Ninja "${sanitizer_flags[@]}" "${launcher[@]}" -DMORRASK_SANITIZE=thread
        cmake --build build-tsan -j "$background_jobs" --target morrask_tests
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

[ $quick -eq 1 ] && exit 0

echo "== Windows cross build (at ${SECONDS} s)"
bash tools/build-windows.sh
echo "== Windows under Wine (at ${SECONDS} s)"
with_display bash tests/check_windows.sh build-windows build assets/demo/riff.wav

[ $windows_only -eq 1 ] && exit 0

echo "== AddressSanitizer + UndefinedBehaviorSanitizer (at ${SECONDS} s)"
finish_background "$asan_build" "$work/asan.log"
echo "-- built (at ${SECONDS} s)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
with_display ctest --test-dir build-asan --output-on-failure --timeout 900 -j "$jobs" -L "unit|editor"

echo "== state fuzzer, ${fuzz_seconds} s (at ${SECONDS} s)"
mkdir "$work/corpus"
./build-asan/tests/morrask_state_fuzzer -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=4096 \
    -print_final_stats=1 "$work/corpus" tests/fuzz/corpus 2>&1 | tail -n 15

echo "== ThreadSanitizer (at ${SECONDS} s)"
finish_background "$tsan_build" "$work/tsan.log"
echo "-- built (at ${SECONDS} s)"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"
with_display ctest --test-dir build-tsan --output-on-failure --timeout 900 -j "$jobs" -R "Stress|Processor|State"
