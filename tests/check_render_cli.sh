#!/usr/bin/env bash
# The command-line renderer: a good render, and bad arguments or inputs that fail cleanly with a
# message, a non-zero exit and no output file left behind.
set -uo pipefail
render=$1
clip=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$render" --help | grep -q "usage: morrask-render" || fail "--help"

"$render" --in "$clip" --out "$work/good.wav" --fuzz 0.9 --rate 96000 --block 64 || fail "a good render"
[ -s "$work/good.wav" ] || fail "no output"

printf 'not audio' > "$work/text.wav"
check_refused() {
    local what=$1; shift
    local err
    err=$("$render" "$@" 2>&1 >/dev/null)
    local code=$?
    [ $code -ne 0 ] || fail "$what: exit 0"
    [ $code -lt 128 ] || fail "$what: crashed ($code)"
    [ -n "$err" ] || fail "$what: no message"
    [ ! -e "$work/out.wav" ] || fail "$what: left an output file"
    echo "refused as expected ($what): $err" | head -n 1
}
check_refused "no arguments"
check_refused "missing input" --in "$work/none.wav" --out "$work/out.wav"
check_refused "not audio" --in "$work/text.wav" --out "$work/out.wav"
check_refused "fuzz out of range" --in "$clip" --out "$work/out.wav" --fuzz 1.5
check_refused "not a number" --in "$clip" --out "$work/out.wav" --mix abc
check_refused "fractional block" --in "$clip" --out "$work/out.wav" --block 12.5
check_refused "unknown option" --in "$clip" --out "$work/out.wav" --colour red
check_refused "missing value" --in "$clip" --out "$work/out.wav" --fuzz
check_refused "no plug-in" --in "$clip" --out "$work/out.wav" --plugin "$work/none.vst3"
check_refused "unwritable output" --in "$clip" --out /proc/none/out.wav
echo "renderer: ok"
