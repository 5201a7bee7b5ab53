#!/usr/bin/env bash
# Installs what is needed, builds the plug-in (VST3, LV2, standalone) and renders the demo riff
# through it at several Fuzz settings into out/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build

mkdir -p out
for fuzz in 0.0 0.5 1.0; do
    ./build/morrask-render --in assets/demo/riff.wav --out "out/riff_fuzz_${fuzz}.wav" --fuzz "$fuzz" --volume 0.75
done
./build/morrask-render --in assets/demo/riff.wav --out out/riff_fuzz_0.7_48k.wav --fuzz 0.7 --volume 0.75 --rate 48000 --block 128
echo
echo "Plug-ins: build/Morrask_artefacts/Release/{VST3/Morrask.vst3,LV2/Morrask.lv2,Standalone/Morrask}"
echo "Rendered: $(ls out/*.wav | tr '\n' ' ')"
