#!/usr/bin/env python3
"""Checks the Windows binaries as Windows and hosts see them.

check_pe_module.py VERSION MODULE [PROGRAM...]: VERSION is the project's (major.minor.patch);
MODULE is the VST3 module: it must export the three VST3 entry points. Every binary given must
carry the version resource below, with that version (a program's description may add to the
product name), and may import only DLLs that come with Windows: nothing of MinGW's runtime
(libstdc++, libgcc, winpthread) nor any library of ours (zlib, libpng, libjpeg, expat), which are
linked in statically. Each PROGRAM must carry an icon, which Explorer, the Start menu and the
installed-programs list show."""

import sys

import pefile

EXPORTS = {"GetPluginFactory", "InitDll", "ExitDll"}
IDENTITY_STRINGS = {
    "CompanyName": "Quorvanel",
    "FileDescription": "Morrask",
    "ProductName": "Morrask",
}
SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "d2d1.dll",
    "dsound.dll", "dwmapi.dll", "dwrite.dll", "dxgi.dll", "gdi32.dll", "imm32.dll", "iphlpapi.dll",
    "kernel32.dll", "msvcrt.dll", "ole32.dll", "oleaut32.dll", "opengl32.dll", "rpcrt4.dll",
    "setupapi.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "uxtheme.dll", "version.dll",
    "wininet.dll", "winmm.dll", "ws2_32.dll", "wsock32.dll",
}


def version(ms, ls):
    return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


def check_exports(pe):
    pe.parse_data_directories()
    exported = {e.name.decode() for e in pe.DIRECTORY_ENTRY_EXPORT.symbols if e.name} \
        if hasattr(pe, "DIRECTORY_ENTRY_EXPORT") else set()
    return [f"missing exports: {sorted(EXPORTS - exported)}"] if not EXPORTS <= exported else []


def check_icon(pe):
    pe.parse_data_directories()
    resources = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    kinds = {e.id for e in resources.entries} if resources else set()
    return [] if pefile.RESOURCE_TYPE["RT_GROUP_ICON"] in kinds else ["no icon"]


def check_version(pe, release, is_module):
    problems = []
    if not hasattr(pe, "VS_FIXEDFILEINFO"):
        return ["no version resource"]
    fixed_version = tuple(int(part) for part in release.split(".")) + (0,)
    fixed = pe.VS_FIXEDFILEINFO[0]
    for what, ms, ls in (("file", fixed.FileVersionMS, fixed.FileVersionLS),
                         ("product", fixed.ProductVersionMS, fixed.ProductVersionLS)):
        if version(ms, ls) != fixed_version:
            problems.append(f"fixed {what} version {version(ms, ls)}, not {fixed_version}")

    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    expected_strings = dict(IDENTITY_STRINGS, FileVersion=release, ProductVersion=release)
    for key, expected in expected_strings.items():
        if key == "FileDescription" and not is_module and strings.get(key, "").startswith(expected):
            continue
        if strings.get(key) != expected:
            problems.append(f"version resource {key} is {strings.get(key)!r}, not {expected!r}")
    return problems


def check_imports(pe):
    pe.parse_data_directories()
    imported = {i.dll.decode().lower() for i in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])}
    foreign = sorted(imported - SYSTEM_DLLS)
    return [f"imports DLLs that do not come with Windows: {foreign}"] if foreign else []


def main():
    failed = False
    release = sys.argv[1]
    for index, path in enumerate(sys.argv[2:]):
        pe = pefile.PE(path)
        problems = []
        if pe.FILE_HEADER.Machine != pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]:
            problems.append("not an x86-64 binary")
        problems += check_exports(pe) if index == 0 else check_icon(pe)
        problems += check_version(pe, release, index == 0)
        problems += check_imports(pe)
        print(f"{path}: {'ok' if not problems else 'FAILED'}")
        for p in problems:
            print("  " + p)
        failed = failed or bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
