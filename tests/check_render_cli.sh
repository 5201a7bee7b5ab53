#!/usr/bin/env bash
# The command-line renderer, as one table: arguments -> exit status, a fragment of what it says,
# and whether any file in the work folder changed. Every refusal must leave all files as they were
# and say why in one line. Then the output's forms (standard output, a link), and an interrupted
# render, which must leave the previous output intact.
set -uo pipefail
render=$1
clip=$2
bundle=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# A cross-built renderer runs through the emulator CTest names (MORRASK_TARGET_RUN).
read -ra target_run <<< "${MORRASK_TARGET_RUN:-}"

"${target_run[@]}" "$render" --help | grep -q "usage: morrask-render" || fail "--help"

# Fixtures: a dry take, another name, a symbolic and a hard link for it, an empty folder, a text
# file, a six-channel file, a take at 7 Hz, the first 100 bytes of a 3 s take, a long take for the
# interruption, a fifo, a link to nothing and a bundle whose module is no library.
cp "$clip" "$work/take.wav"
ln -s take.wav "$work/link.wav"
ln "$work/take.wav" "$work/hard.wav"
mkdir "$work/empty"
printf 'not audio' > "$work/text.wav"
python3 - "$work" <<'EOF'
import sys, wave
def silence(name, channels, seconds, rate=48000):
    with wave.open(f"{sys.argv[1]}/{name}", "wb") as w:
        w.setnchannels(channels); w.setsampwidth(2); w.setframerate(rate)
        w.writeframes(b"\0" * (2 * channels * rate * seconds))
silence("six.wav", 6, 1)
silence("long.wav", 1, 300)
silence("slow.wav", 1, 10, rate=7)
silence("three.wav", 1, 3, rate=44100)
with open(f"{sys.argv[1]}/three.wav", "rb") as whole, open(f"{sys.argv[1]}/short.wav", "wb") as part:
    part.write(whole.read(100))
EOF
rm "$work/three.wav"
mkfifo "$work/fifo.wav"
ln -s nothing.wav "$work/dangling.wav"
mkdir -p "$work/broken.vst3/Contents/$(uname -m)-linux"
echo "not a library" > "$work/broken.vst3/Contents/$(uname -m)-linux/broken.so"

# The sample format of a WAV file: "<format tag> <bits> <channels>" from its fmt chunk.
wav_format() {
    python3 - "$1" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
i = 12
while i + 8 <= len(data):
    tag, size = data[i:i + 4], struct.unpack("<I", data[i + 4:i + 8])[0]
    if tag == b"fmt ":
        fmt, channels, _, _, _, bits = struct.unpack("<HHIIHH", data[i + 8:i + 24])
        if fmt == 0xFFFE:   # extensible: the real tag opens the subformat
            fmt = struct.unpack("<H", data[i + 32:i + 34])[0]
        print(fmt, bits, channels)
        break
    i += 8 + size + (size & 1)
EOF
}

# What is in the work folder: every path with its type, size, time and content.
snapshot() { (cd "$work" && find . -printf '%p %y %s %T@\n' | sort && find . -type f -exec md5sum {} + | sort); }

# status | message fragment | files changed | arguments (W is the work folder)
rows=(
    "2|--in and --out are required|no|"
    "2|--in and --out are required|no|--in W/take.wav"
    "1|no such file|no|--in W/none.wav --out W/out.wav"
    "1|not a readable WAV or AIFF file|no|--in W/text.wav --out W/out.wav"
    "2|bad value for --fuzz: 1.5|no|--in W/take.wav --out W/out.wav --fuzz 1.5"
    "2|bad value for --fuzz: eee|no|--in W/take.wav --out W/out.wav --fuzz eee"
    "2|bad value for --fuzz: .|no|--in W/take.wav --out W/out.wav --fuzz ."
    "2|bad value for --fuzz: -|no|--in W/take.wav --out W/out.wav --fuzz -"
    "2|bad value for --fuzz: 0.5.9|no|--in W/take.wav --out W/out.wav --fuzz 0.5.9"
    "2|bad value for --volume: 1e|no|--in W/take.wav --out W/out.wav --volume 1e"
    "2|bad value for --pregain: +-3|no|--in W/take.wav --out W/out.wav --pregain +-3"
    "2|bad value for --mix: nan|no|--in W/take.wav --out W/out.wav --mix nan"
    "2|bad value for --block: 12.5|no|--in W/take.wav --out W/out.wav --block 12.5"
    "2|bad value for --format: 32|no|--in W/take.wav --out W/out.wav --format 32"
    "2|bad value for --quality: ultra|no|--in W/take.wav --out W/out.wav --quality ultra"
    "2|bad value for --quality: High|no|--in W/take.wav --out W/out.wav --quality High"
    "2|unknown option --colour|no|--in W/take.wav --out W/out.wav --colour red"
    "2|missing value after --fuzz|no|--in W/take.wav --out W/out.wav --fuzz"
    "2|has 6 channels|no|--in W/six.wav --out W/out.wav"
    "1|W/slow.wav is at 7 Hz; the renderer takes 8000 to 768000 Hz|no|--in W/slow.wav --out W/out.wav"
    "1|the header of W/short.wav declares 132300 samples (3.000 s), the file holds 28 (0.001 s)|no|--in W/short.wav --out W/out.wav"
    "1|no VST3 plug-in found in W/broken.vst3: W/broken.vst3/Contents|no|--in W/take.wav --out W/out.wav --plugin W/broken.vst3"
    "1|no plug-in at|no|--in W/take.wav --out W/out.wav --plugin W/none.vst3"
    "1|the output is the input file|no|--in W/take.wav --out W/take.wav"
    "1|the output is the input file|no|--in W/take.wav --out W/empty/../take.wav"
    "1|the output is the input file|no|--in W/take.wav --out W/link.wav"
    "1|the output is the input file|no|--in W/link.wav --out W/hard.wav"
    "1|the output is a folder|no|--in W/take.wav --out W/empty"
    "1|the output's folder does not exist|no|--in W/take.wav --out W/no/such/folder/out.wav"
    "1|cannot write /proc/out.wav|no|--in W/take.wav --out /proc/out.wav"
    "1|the output's name must end in .wav: W/out.mp3|no|--in W/take.wav --out W/out.mp3"
    "1|neither a regular file nor a character device (- writes to standard output): W/fifo.wav|no|--in W/take.wav --out W/fifo.wav"
    "1|a symbolic link to nothing: W/dangling.wav|no|--in W/take.wav --out W/dangling.wav"
    "1|writing /dev/full failed: No space left on device|no|--in W/take.wav --out /dev/full"
    "0|wrote /dev/null|no|--in W/take.wav --out /dev/null"
    "0|wrote|yes|--in W/take.wav --out W/out.wav --fuzz 0.9 --rate 96000 --block 64"
    "0|wrote|yes|--in W/take.wav --out W/out.wav --fuzz +0.25 --format 32f"
    "0|wrote|yes|--in W/take.wav --out W/out.wav --quality high --rate 48000 --block 100"
)
for row in "${rows[@]}"; do
    IFS='|' read -r want_status fragment want_changed arguments <<< "$row"
    read -ra args <<< "${arguments//W\//$work/}"
    fragment=${fragment//W\//$work/}
    before=$(snapshot)
    said=$("${target_run[@]}" "$render" "${args[@]}" 2>&1)
    status=$?
    changed=no
    [ "$before" = "$(snapshot)" ] || changed=yes
    [ "$status" = "$want_status" ] || fail "$arguments: exit $status, expected $want_status: $said"
    grep -qF -- "$fragment" <<< "$said" || fail "$arguments: says '$said', expected '$fragment'"
    [ "$changed" = "$want_changed" ] || fail "$arguments: files changed: $changed, expected $want_changed"
    if [ "$status" != 0 ]; then
        [ "$(wc -l <<< "$said")" = 1 ] && grep -qF -- "--help" <<< "$said" || fail "$arguments: not one line pointing to --help: $said"
    fi
    echo "ok ($status): $arguments"
done

# The output's sample format and channels: 24-bit integers by default, 16-bit, 32-bit float; a
# mono take stays mono.
for case in "24|1 24 1" "16|1 16 1" "32f|3 32 1"; do
    IFS='|' read -r format expected <<< "$case"
    "${target_run[@]}" "$render" --in "$work/take.wav" --out "$work/format.wav" --format "$format" > /dev/null || fail "--format $format"
    [ "$(wav_format "$work/format.wav")" = "$expected" ] || fail "--format $format wrote $(wav_format "$work/format.wav")"
done

[ -c /dev/full ] && [ -c /dev/null ] || fail "a render replaced a device"

# Standard output carries the WAV file itself, byte for byte, and the report goes to stderr.
"$render" --in "$work/take.wav" --out "$work/file.wav" > /dev/null || fail "render to a file"
"$render" --in "$work/take.wav" --out - 2> "$work/said" | cmp -s - "$work/file.wav" || fail "--out - wrote other bytes: $(cat "$work/said")"
grep -qF "wrote standard output" "$work/said" || fail "--out - says: $(cat "$work/said")"
# Through a symbolic link, the file it points to is replaced and the link stays.
cp "$work/file.wav" "$work/first.wav"
ln -s file.wav "$work/to-file.wav"
"$render" --in "$work/take.wav" --out "$work/to-file.wav" --fuzz 0.9 > /dev/null || fail "render through a link"
[ -L "$work/to-file.wav" ] || fail "a render replaced the symbolic link itself"
cmp -s "$work/file.wav" "$work/first.wav" && fail "the render through a link did not replace its file"

# Killed in the middle of a long render, the renderer leaves the previous output as it was.
cp "$work/take.wav" "$work/previous.wav"
before=$(md5sum < "$work/previous.wav")
"${target_run[@]}" "$render" --in "$work/long.wav" --out "$work/previous.wav" > /dev/null 2>&1 &
sleep 1
kill -KILL $! 2> /dev/null || fail "the long render ended within a second; lengthen it"
{ wait $!; } 2> /dev/null
[ "$(md5sum < "$work/previous.wav")" = "$before" ] || fail "an interrupted render harmed the previous output"
# Installed: a copy in a prefix's bin, typed by its bare name from another folder, takes the
# bundle in that prefix's lib/vst3, and with none there says so instead of using this build's.
if [ -n "$bundle" ]; then
    prefix="$work/prefix"
    mkdir -p "$prefix/bin" "$prefix/lib/vst3" "$work/elsewhere"
    cp "$render" "$prefix/bin/morrask-render"
    # The emulator is given the program's path: it does not search PATH.
    bare=morrask-render
    [ ${#target_run[@]} -eq 0 ] || bare=$prefix/bin/morrask-render
    installed() { (cd "$work/elsewhere" && PATH="$prefix/bin:$PATH" "${target_run[@]}" "$bare" --in ../take.wav --out ../installed.wav 2>&1); }
    said=$(installed) && fail "installed without a bundle: exit 0: $said"
    grep -qF "no plug-in at $prefix/lib/vst3/Morrask.vst3" <<< "$said" || fail "installed without a bundle says: $said"
    cp -r "$bundle" "$prefix/lib/vst3/"
    said=$(installed) || fail "installed by bare name: $said"
    grep -qF "through $prefix/lib/vst3/Morrask.vst3" <<< "$said" || fail "installed by bare name says: $said"
    echo "ok: installed by bare name"
fi
echo "renderer: ok"
