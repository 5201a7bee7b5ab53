#!/bin/sh
# Installs Morrask from this folder for the current user, without root: the VST3 in ~/.vst3, the
# LV2 in ~/.lv2, the app and the renderer in ~/.local/bin, the menu entry and icon under
# ~/.local/share. `install.sh --uninstall` removes exactly those files again.
#
# Before it copies anything it checks that the folder is whole (SHA256SUMS) and that this system
# can load the binaries (each goes through the dynamic loader): a missing library is named with the
# package that holds it, a C or C++ library too old with the version found and the one needed.
# When the plug-ins cannot load it installs nothing. Everything is copied under temporary names
# first and renamed into place at the end, so a failure (a full or read-only home) leaves an
# earlier copy as it was.
set -eu

here=$(cd "$(dirname "$0")" && pwd)

# The bundle's module folder names the processor it was built for: on another one nothing of it
# would run.
for module in "$here"/lib/vst3/Morrask.vst3/Contents/*-linux; do
    built=${module##*/}
    built=${built%-linux}
    if [ $# -eq 0 ] && [ -d "$module" ] && [ "$built" != "$(uname -m)" ]; then
        echo "install.sh: this Morrask is built for $built, this machine is $(uname -m): nothing installed." >&2
        exit 1
    fi
done
data=${XDG_DATA_HOME:-$HOME/.local/share}
user=$(id -un 2> /dev/null || echo "this user")

# Every path the install writes; the uninstall removes these and nothing else.
vst3="$HOME/.vst3/Morrask.vst3"
lv2="$HOME/.lv2/Morrask.lv2"
app="$HOME/.local/bin/morrask"
renderer="$HOME/.local/bin/morrask-render"
entry="$data/applications/morrask.desktop"
icon="$data/icons/hicolor/scalable/apps/morrask.svg"

# What this folder holds, beside this script: source in the folder, then where it goes.
parts="lib/vst3/Morrask.vst3|$vst3
lib/lv2/Morrask.lv2|$lv2
bin/morrask|$app
bin/morrask-render|$renderer
share/applications/morrask.desktop|$entry
share/icons/hicolor/scalable/apps/morrask.svg|$icon"

usage() {
    cat << USAGE
Usage: install.sh [--uninstall]

Installs Morrask for $user alone (no root needed):
  $vst3
  $lv2
  $app, $renderer
  $entry
  $icon
  --uninstall   removes exactly these again
  --help        shows this text

It first checks that this system can load Morrask, naming any package it
lacks, and installs nothing when the plug-ins could not load.
USAGE
}

refuse_arguments() {
    echo "install.sh: $1 (install.sh --help shows the usage)" >&2
    exit 2
}

installed() {
    for path in "$vst3" "$lv2" "$app" "$renderer" "$entry" "$icon"; do
        [ -e "$path" ] && return 0
    done
    return 1
}

uninstall() {
    if ! installed; then
        echo "Morrask is not installed for $user: nothing to remove."
        return 0
    fi
    rm -rf "$vst3" "$lv2"
    rm -f "$app" "$renderer" "$entry" "$icon"
    echo "Morrask removed. Rescan plug-ins in your host."
}

# --- What the system has -------------------------------------------------------------------------

# The library file names the binaries need, with the package holding each in the main families:
# Debian, Ubuntu, Fedora, Arch, openSUSE. A trailing "+" marks a Debian/Ubuntu name that gained
# "t64" in the 64-bit time transition (Debian 13, Ubuntu 24.04).
package_table="libc.so.6|libc6|libc6|glibc|glibc|glibc
libstdc++.so.6|libstdc++6|libstdc++6|libstdc++|gcc-libs|libstdc++6
libgcc_s.so.1|libgcc-s1|libgcc-s1|libgcc|gcc-libs|libgcc_s1
libm.so.6|libc6|libc6|glibc|glibc|glibc
ld-linux-x86-64.so.2|libc6|libc6|glibc|glibc|glibc
ld-linux-aarch64.so.1|libc6|libc6|glibc|glibc|glibc
libpng16.so.16|libpng16-16+|libpng16-16+|libpng|libpng|libpng16-16
libjpeg.so.62|libjpeg62-turbo|libjpeg62|libjpeg-turbo|libjpeg6-turbo (AUR)|libjpeg62
libfreetype.so.6|libfreetype6|libfreetype6|freetype|freetype2|libfreetype6
libasound.so.2|libasound2+|libasound2+|alsa-lib|alsa-lib|libasound2
libz.so.1|zlib1g|zlib1g|zlib|zlib|libz1
libexpat.so.1|libexpat1|libexpat1|expat|expat|libexpat1
libX11.so.6|libx11-6|libx11-6|libX11|libx11|libX11-6
libXext.so.6|libxext6|libxext6|libXext|libxext|libXext6
libcurl.so.4|libcurl4+|libcurl4+|libcurl|curl|libcurl4"

# The family of this system (column of the table) and whether it uses the "t64" names.
family=""
time64=""
if [ -r /etc/os-release ]; then
    os_id=$(sed -n 's/^ID=//p' /etc/os-release | tr -d '"')
    os_like=$(sed -n 's/^ID_LIKE=//p' /etc/os-release | tr -d '"')
    os_version=$(sed -n 's/^VERSION_ID=//p' /etc/os-release | tr -d '"')
    case " $os_id $os_like " in
        *" ubuntu "*) family=ubuntu ;;
        *" debian "*) family=debian ;;
        *" fedora "* | *" rhel "*) family=fedora ;;
        *" arch "*) family=arch ;;
        *" suse "* | *" opensuse"*) family=opensuse ;;
    esac
    case "$os_id:$os_version" in
        debian:) time64=yes ;; # testing and unstable have no version number
        debian:*) [ "${os_version%%.*}" -ge 13 ] 2> /dev/null && time64=yes ;;
        ubuntu:*) [ "${os_version%%.*}" -ge 24 ] 2> /dev/null && time64=yes ;;
        *) time64=maybe ;; # a derivative: both names are given
    esac
fi

# The package holding a library, for this system's family; for an unknown one, every family's.
package_for() {
    line=$(printf '%s\n' "$package_table" | grep -F "$1|" | head -n 1)
    [ -n "$line" ] || { echo "the package that holds $1"; return; }
    debian_name() {
        name=$(printf '%s' "$line" | cut -d'|' -f"$1")
        case "$name:$time64" in
            *+:yes) echo "${name%+}t64" ;;
            *+:maybe) echo "${name%+}t64 or ${name%+}" ;;
            *) echo "${name%+}" ;;
        esac
    }
    case $family in
        debian) debian_name 2 ;;
        ubuntu) debian_name 3 ;;
        fedora) printf '%s' "$line" | cut -d'|' -f4 ;;
        arch) printf '%s' "$line" | cut -d'|' -f5 ;;
        opensuse) printf '%s' "$line" | cut -d'|' -f6 ;;
        *) echo "Debian/Ubuntu $(time64=maybe debian_name 2), Fedora $(printf '%s' "$line" | cut -d'|' -f4)," \
            "Arch $(printf '%s' "$line" | cut -d'|' -f5), openSUSE $(printf '%s' "$line" | cut -d'|' -f6)" ;;
    esac
}

install_command() {
    case $family in
        debian | ubuntu) echo "sudo apt install" ;;
        fedora) echo "sudo dnf install" ;;
        arch) echo "sudo pacman -S" ;;
        opensuse) echo "sudo zypper install" ;;
        *) echo "install" ;;
    esac
}

# What the dynamic loader says about a binary: its libraries, "not found" for each missing one and
# for each symbol version the system's libraries lack.
loader_report() {
    if command -v ldd > /dev/null 2>&1; then
        ldd "$1" 2>&1 || true
    elif [ -x /lib64/ld-linux-x86-64.so.2 ]; then
        /lib64/ld-linux-x86-64.so.2 --list "$1" 2>&1 || true
    else
        echo "no dynamic loader for x86-64 (ldd, /lib64/ld-linux-x86-64.so.2)"
    fi
}

# The binaries that go through the loader, each with what it is.
binaries="lib/vst3/Morrask.vst3/Contents/$(uname -m)-linux/Morrask.so|the VST3
lib/lv2/Morrask.lv2/libMorrask.so|the LV2
bin/morrask|the app
bin/morrask-render|the renderer"

# The newest version of a kind (GLIBC_2 or GLIBCXX_3.4) that a library has, or with no file, that
# any of the binaries asks for.
newest_version() {
    if [ $# -eq 2 ]; then
        grep -aoh "$1\.[0-9][0-9.]*" "$2" 2> /dev/null
    else
        printf '%s\n' "$binaries" | while IFS='|' read -r file what; do grep -aoh "$1\.[0-9][0-9.]*" "$here/$file"; done
    fi | sort -u -t. -k1,1 -k2,2n -k3,3n -k4,4n | tail -n 1
}

# Whether a library that is opened at run time (not linked) is on this system.
has_library() {
    for ldconfig in ldconfig /sbin/ldconfig /usr/sbin/ldconfig; do
        if command -v "$ldconfig" > /dev/null 2>&1; then
            "$ldconfig" -p 2> /dev/null | grep -q "^[[:space:]]*$1 " && return 0
            return 1
        fi
    done
    return 0 # cannot tell: say nothing
}

# Checks the folder and the system; prints the problems on stderr. Returns 1 when the plug-ins
# cannot load, 0 otherwise (a problem of the app or renderer alone is a warning).
check_system() {
    work=$(mktemp -d)
    plugins_ok=yes
    problems=""
    : > "$work/missing"
    : > "$work/versions"
    old_ifs=$IFS
    IFS='
'
    for binary in $binaries; do
        IFS=$old_ifs
        file=$here/${binary%%|*}
        what=${binary#*|}
        loader_report "$file" > "$work/report"
        sed -n 's/^[[:space:]]*\([^ ]*\) => not found.*/\1/p' "$work/report" | while read -r library; do
            echo "$library|$what" >> "$work/missing"
        done
        sed -n "s/.*version \`\\([^']*\\)' not found.*/\\1/p" "$work/report" >> "$work/versions"
        if grep -q "not found\|not a dynamic\|cannot\|error" "$work/report"; then
            problems="$problems, $what"
            case $what in *VST3 | *LV2) plugins_ok=no ;; esac
        fi
        stdcxx=$(sed -n 's/^[[:space:]]*libstdc++\.so\.6 => \(\/[^ ]*\).*/\1/p' "$work/report" | head -n 1)
        [ -n "$stdcxx" ] && echo "$stdcxx" > "$work/stdcxx"
    done

    # Opened at run time: the app's window needs X11; update notices need a libcurl.
    for library in libX11.so.6 libXext.so.6; do
        has_library "$library" || echo "$library|the app's window" >> "$work/missing"
    done
    has_library libcurl.so.4 || has_library libcurl-gnutls.so.4 || curl_missing=yes

    if [ -z "$problems" ] && [ ! -s "$work/missing" ]; then
        rm -rf "$work"
        [ -z "${curl_missing:-}" ] || echo "Note: without $(package_for libcurl.so.4) Morrask shows no update notices."
        return 0
    fi

    {
        if [ $plugins_ok = yes ]; then
            echo "Warning: not everything of Morrask can run on this system:"
        else
            echo "install.sh: Morrask's plug-ins cannot load on this system, so nothing was installed:"
        fi
        if grep -q "^GLIBC_" "$work/versions"; then
            needed=$(newest_version GLIBC_2)
            found=$(getconf GNU_LIBC_VERSION 2> /dev/null || ldd --version 2> /dev/null | head -n 1)
            echo "  the C library is too old: this system has ${found:-an older glibc}, Morrask needs glibc ${needed#GLIBC_} or newer"
            echo "  (a newer distribution is needed: glibc cannot be upgraded on its own)"
        fi
        if grep -q "^GLIBCXX_\|^CXXABI_" "$work/versions"; then
            needed_cxx=$(newest_version GLIBCXX_3.4)
            found_cxx=$(newest_version GLIBCXX_3.4 "$(cat "$work/stdcxx" 2> /dev/null || echo /dev/null)")
            echo "  the C++ library is too old: this system's libstdc++ goes to ${found_cxx:-an older version}, Morrask needs $needed_cxx"
        fi
        packages=""
        # In the order found: the plug-ins' needs first.
        for library in $(awk -F'|' '!seen[$1]++ { print $1 }' "$work/missing"); do
            users=$(awk -F'|' -v library="$library" '$1 == library && !seen[$2]++ { print $2 }' "$work/missing" | paste -sd, - | sed 's/,/, /g')
            package=$(package_for "$library")
            echo "  $library is missing (needed by $users): install $package"
            packages="$packages $package"
        done
        if [ -n "$packages" ]; then
            echo "To install what is missing: $(install_command)$packages"
        fi
    } >&2
    rm -rf "$work"
    [ $plugins_ok = yes ]
}

# --- Copying -------------------------------------------------------------------------------------

# Lists of paths, one a line (a home folder's name may hold spaces).
nl='
'
staged=""   # temporary copies made so far
placed=""   # copies renamed into place
replaced="" # earlier copies moved aside, each "aside|place"
created=""  # folders this install made, the deepest first

rollback() {
    IFS=$nl
    for path in $staged $placed; do rm -rf "$path"; done
    for pair in $replaced; do mv "${pair%%|*}" "${pair#*|}"; done
    for folder in $created; do rmdir "$folder" 2> /dev/null || true; done
    IFS=$old_ifs
}

# Makes a folder and those above it that are missing, remembering which were new.
make_folder() {
    [ -d "$1" ] && return 0
    make_folder "$(dirname "$1")" || return 1
    mkdir "$1" 2> "$errors" || return 1
    created="$1$nl$created"
}

copy_failed() {
    reason=$(head -n 1 "$errors" 2> /dev/null || true)
    rollback
    rm -f "$errors"
    echo "install.sh: cannot write into $1${reason:+ ($reason)}; nothing was installed and an earlier copy is as it was." >&2
    exit 1
}

temporary_name() { echo "$(dirname "$1")/.$(basename "$1").new.$$"; }

install_all() {
    old_ifs=$IFS
    IFS=$nl
    for part in $parts; do
        [ -e "$here/${part%%|*}" ] || { echo "install.sh: $here/${part%%|*} is missing; unpack the whole archive again." >&2; exit 1; }
    done
    IFS=$old_ifs
    if [ -f "$here/SHA256SUMS" ] && command -v sha256sum > /dev/null 2>&1; then
        if ! damaged=$(cd "$here" && sha256sum -c --quiet SHA256SUMS 2> /dev/null); then
            echo "install.sh: this folder is damaged or partly unpacked ($(echo "$damaged" | cut -d: -f1 | head -n 3 | paste -sd' ' -)); unpack the whole archive again." >&2
            exit 1
        fi
    fi
    check_system || exit 1

    errors=$(mktemp)
    trap 'rollback; rm -f "$errors"; exit 1' INT TERM HUP
    # Everything is copied beside its place under a temporary name...
    IFS=$nl
    for part in $parts; do
        source=$here/${part%%|*}
        target=${part#*|}
        temporary=$(temporary_name "$target")
        make_folder "$(dirname "$target")" || copy_failed "$(dirname "$target")"
        staged="$temporary$nl$staged"
        if [ "$target" = "$entry" ]; then
            # The menu starts the app by its full path: ~/.local/bin is not on every desktop's PATH.
            sed "s|^Exec=morrask\$|Exec=$app|" "$source" > "$temporary" 2> "$errors" || copy_failed "$(dirname "$target")"
        else
            cp -R "$source" "$temporary" 2> "$errors" || copy_failed "$(dirname "$target")"
        fi
    done
    chmod 755 "$(temporary_name "$app")" "$(temporary_name "$renderer")"

    # ...then renamed into place; an earlier copy (which may hold files this one does not) is moved
    # aside first, and removed once all are in place.
    for part in $parts; do
        target=${part#*|}
        if [ -e "$target" ] || [ -L "$target" ]; then
            aside="$(dirname "$target")/.$(basename "$target").old.$$"
            mv "$target" "$aside" 2> "$errors" || copy_failed "$(dirname "$target")"
            replaced="$aside|$target$nl$replaced"
        fi
        mv "$(temporary_name "$target")" "$target" 2> "$errors" || copy_failed "$(dirname "$target")"
        placed="$target$nl$placed"
    done
    trap - INT TERM HUP
    for pair in $replaced; do rm -rf "${pair%%|*}"; done
    IFS=$old_ifs
    rm -f "$errors"

    echo "Morrask installed for $user:"
    echo "  VST3 $vst3"
    echo "  LV2  $lv2"
    echo "  app  $app (menu: Morrask), renderer $renderer"
    case ":$PATH:" in
        *":$HOME/.local/bin:"*) ;;
        *) echo "Note: $HOME/.local/bin is not on your PATH; the menu entry works all the same." ;;
    esac
    echo "Rescan plug-ins in your host."
}

case $# in
    0) install_all ;;
    1) case $1 in
           --uninstall) uninstall ;;
           --help | -h) usage ;;
           *) refuse_arguments "unknown option: $1" ;;
       esac ;;
    *) refuse_arguments "too many arguments: $*" ;;
esac
