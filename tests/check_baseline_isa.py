#!/usr/bin/env python3
"""Disassembles each binary given and fails unless the code outside the x86-64-v3 and -v4 network
steps and converter inner products is x86-64-v2 code.

The wider steps are found from their entry points by following direct calls and jumps; every other
function in the binary - the x86-64-v2 step and whatever it calls, GruModel's methods, JUCE - must
hold no instruction of a wider level: nothing VEX- or EVEX-encoded (AVX, FMA, AVX-512, BMI), no
ymm, zmm or mask register, no LZCNT or MOVBE. The baseline step must not reach the wider steps'
code either, and the wider steps must hold wide instructions (or this check would see nothing)."""

import bisect
import os
import re
import subprocess
import sys

WIDE_ENTRIES = ("morrask_gru_step_v3", "morrask_gru_step_v4", "morrask_fir_dot_v3", "morrask_fir_dot_v4")
BASELINE_ENTRIES = ("morrask_gru_step_v2", "morrask_fir_dot_v2")

FUNCTION = re.compile(r"^([0-9a-f]+) <(.+)>:$")
INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+(.*)$")
BRANCH_TARGET = re.compile(r"^([0-9a-f]+) <")
WIDE_REGISTER = re.compile(r"%(ymm|zmm)\d|%k[0-7]\b")
PREFIXES = {"lock", "rep", "repz", "repnz", "repe", "repne", "notrack", "bnd", "data16", "addr32", "cs", "ds", "ss", "es", "fs", "gs"}
# VEX-encoded general-purpose instructions (BMI1, BMI2) and the other non-vector v3 additions.
# (tzcnt is left out: GCC emits "rep bsf" for baseline code, which reads as tzcnt and runs anywhere.)
WIDE_MNEMONICS = {"andn", "bextr", "blsi", "blsmsk", "blsr", "bzhi", "mulx", "pdep", "pext", "rorx",
                  "sarx", "shlx", "shrx", "lzcnt", "movbe"}
NOT_AVX = {"verr", "verw", "vmcall", "vmlaunch", "vmresume", "vmxoff", "vmxon", "vmread", "vmwrite", "vmptrld", "vmptrst", "vmclear", "vmfunc"}


def is_wide(mnemonic, operands):
    if WIDE_REGISTER.search(operands):
        return True
    if mnemonic.startswith("v") and mnemonic not in NOT_AVX:
        return True
    if re.match(r"^k(mov|and|or|xor|not|test|shift|unpck|add)", mnemonic):
        return True
    return mnemonic in WIDE_MNEMONICS


def disassemble(path):
    """Returns {start address: (name, [(mnemonic, operands)])}."""
    text = subprocess.run([os.environ.get("OBJDUMP") or "objdump", "-d", "-w", "--no-show-raw-insn", path],
                          check=True, capture_output=True, text=True).stdout
    functions = {}
    current = None
    for line in text.splitlines():
        m = FUNCTION.match(line)
        if m:
            current = []
            functions[int(m.group(1), 16)] = (m.group(2), current)
            continue
        m = INSTRUCTION.match(line)
        if m and current is not None:
            words = m.group(2).split()
            while words and words[0] in PREFIXES:
                words.pop(0)
            if words:
                current.append((words[0], " ".join(words[1:])))
    return functions


def reachable(functions, starts, roots):
    seen, todo = set(), list(roots)
    while todo:
        address = todo.pop()
        if address in seen:
            continue
        seen.add(address)
        name, instructions = functions[address]
        for mnemonic, operands in instructions:
            if mnemonic.startswith("j") or mnemonic == "call":
                m = BRANCH_TARGET.match(operands)
                if m:
                    target = int(m.group(1), 16)
                    owner = starts[bisect.bisect_right(starts, target) - 1]
                    if owner != address and not functions[owner][0].endswith("@plt"):
                        todo.append(owner)
    return seen


def check(path):
    functions = disassemble(path)
    starts = sorted(functions)
    by_name = {name: address for address, (name, _) in functions.items()}
    problems = []

    missing = [e for e in WIDE_ENTRIES + BASELINE_ENTRIES if e not in by_name]
    if missing:
        return ["entry points not found (stripped binary?): " + ", ".join(missing)]

    wide = reachable(functions, starts, [by_name[e] for e in WIDE_ENTRIES])
    baseline = reachable(functions, starts, [by_name[e] for e in BASELINE_ENTRIES])

    for entry in WIDE_ENTRIES:
        if not any(is_wide(*i) for a in reachable(functions, starts, [by_name[entry]]) for i in functions[a][1]):
            problems.append(f"{entry} reaches no wide instruction: the check cannot see them")
    if baseline & wide:
        problems.append("the baseline step reaches code of the wider steps: "
                        + ", ".join(functions[a][0] for a in sorted(baseline & wide)))

    for address in starts:
        if address in wide:
            continue
        name, instructions = functions[address]
        for mnemonic, operands in instructions:
            if is_wide(mnemonic, operands):
                where = "baseline step" if address in baseline else "baseline code"
                problems.append(f"{where}: {name} at {address:#x}: {mnemonic} {operands}")
                break

    print(f"{path}: {len(functions)} functions, {len(wide)} in the wider steps, "
          f"{len(baseline)} in the baseline step")
    return problems


def main():
    failed = False
    for path in sys.argv[1:]:
        problems = check(path)
        for p in problems[:30]:
            print("  " + p)
        if len(problems) > 30:
            print(f"  ... and {len(problems) - 30} more")
        failed = failed or bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
