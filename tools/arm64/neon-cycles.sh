#!/usr/bin/env bash
# Estimates the cycles of one NEON network step on a Cortex-A72 (Raspberry Pi 4) from the code
# GCC makes of engine/GruKernelNeon.cpp, with LLVM's machine-code analyser (llvm-mca, Debian's
# llvm-14) and its Cortex-A72 model: the pass over the recurrent weights (eight passes of four
# columns) and the rest of the step (input terms, activations, new state, output) apart, as the
# analyser sees straight-line code. Prints instruction counts and cycles. An estimate, not a
# timing: on the board, run the bench (docs/arm64.md).
set -euo pipefail
cd "$(dirname "$0")/../.."
mca=$(command -v llvm-mca-14 || command -v llvm-mca || true)
[ -n "$mca" ] || { echo "neon-cycles: needs llvm-mca (apt-get install llvm-14)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

aarch64-linux-gnu-g++ -std=c++17 -O3 -march=armv8-a -ffp-contract=fast -DMORRASK_GRU_KERNEL_ENTRY=morrask_gru_step_neon \
    -I. -S -o "$work/step.s" engine/GruKernelNeon.cpp
# The one loop is the pass over the columns: from its label to the branch back to it.
label=$(sed -n 's/^[[:space:]]*bne[[:space:]]*\(\.L[0-9]*\)$/\1/p' "$work/step.s")
[ "$(wc -w <<< "$label")" -eq 1 ] || { echo "neon-cycles: expected one loop in the step" >&2; exit 1; }
instructions() { grep -v '^[[:space:]]*\.' | grep -v '^[.A-Za-z_0-9]*:$' | grep -v '^[[:space:]]*ret$' || true; }
awk -v l="$label:" '$0 == l { inside = 1; next } inside { print } /^[[:space:]]*bne/ && inside { exit }' "$work/step.s" \
    | instructions > "$work/loop.s"
awk -v l="$label:" 'index($0, "morrask_gru_step_neon:") { exit } $0 == l { inside = 1 } !inside { print } /^[[:space:]]*bne/ && inside { inside = 0 }' \
    "$work/step.s" | instructions > "$work/rest.s"

cycles() { "$mca" -mtriple=aarch64 -mcpu=cortex-a72 -iterations="$1" "$2" 2>/dev/null | sed -n 's/^Total Cycles:[[:space:]]*//p'; }
loop_instructions=$(wc -l < "$work/loop.s")
rest_instructions=$(wc -l < "$work/rest.s")
loop_cycles=$(cycles 8 "$work/loop.s")
rest_cycles=$(cycles 1 "$work/rest.s")
echo "column passes: 8 x $loop_instructions instructions, $(grep -c fmla "$work/loop.s") of them fmla: $loop_cycles cycles"
echo "rest of the step: $rest_instructions instructions: $rest_cycles cycles"
echo "Cortex-A72: about $((loop_cycles + rest_cycles)) cycles a step"
