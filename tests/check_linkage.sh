#!/usr/bin/env bash
# What the built binaries ask of a system before they load there. Each library they link is one
# install.sh can name the package of (so no name that one distribution alone ships, such as
# Debian's libcurl-gnutls.so.4), and none of those opened at run time when present (X11, curl) is
# linked. The newest glibc and libstdc++ symbol versions they ask for are the floor the README
# states: no newer (they would not load where it says they do), no older (it would turn users away).
set -euo pipefail
readme=$1
installer=$2
shift 2
fail() { echo "FAIL: $*"; exit 1; }

text=$(tr '\n' ' ' < "$readme")
floor_glibc=$(grep -o 'needs glibc [0-9.]* or newer' <<< "$text" | head -n 1 | cut -d' ' -f3)
# shellcheck disable=SC2016 # the backquotes are the README's
floor_cxx=$(grep -o '(`GLIBCXX_[0-9.]*`) or newer' <<< "$text" | head -n 1 | grep -o '3\.[0-9.]*')
if [ -z "$floor_glibc" ] || [ -z "$floor_cxx" ]; then
    fail "$readme states no floor ('needs glibc X or newer', '(\`GLIBCXX_Y\`) or newer')"
fi

known=$(sed -n '/^package_table="/,/"$/p' "$installer" | sed 's/^package_table="//' | cut -d'|' -f1)
newest() { sort -u -t. -k1,1 -k2,2n -k3,3n -k4,4n | tail -n 1; }

all=""
for binary in "$@"; do
    needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    for library in $needed; do
        case $library in
            libcurl* | libX11* | libXext*) fail "$(basename "$binary") links $library, which it must open at run time" ;;
        esac
        grep -qxF "$library" <<< "$known" || fail "$(basename "$binary") links $library, for which install.sh names no package"
    done
    versions=$(objdump -T "$binary" | grep -oE '\b(GLIBC|GLIBCXX)_[0-9][0-9.]*' | sort -u)
    glibc=$(grep '^GLIBC_' <<< "$versions" | newest)
    cxx=$(grep '^GLIBCXX_' <<< "$versions" | newest)
    echo "$(basename "$binary"): ${glibc:-no glibc}, ${cxx:-no libstdc++}; links $(tr '\n' ' ' <<< "$needed")"
    all+="$glibc"$'\n'"$cxx"$'\n'
done
glibc=$(grep '^GLIBC_' <<< "$all" | newest)
cxx=$(grep '^GLIBCXX_' <<< "$all" | newest)
[ "$glibc" = "GLIBC_$floor_glibc" ] || fail "the binaries need $glibc; the README says glibc $floor_glibc"
[ "$cxx" = "GLIBCXX_$floor_cxx" ] || fail "the binaries need $cxx; the README says GLIBCXX_$floor_cxx"
echo "linkage: ok (glibc $floor_glibc, GLIBCXX_$floor_cxx)"
