#!/bin/sh
# Installs Morrask from this folder for the current user, without root: the VST3 in ~/.vst3, the
# LV2 in ~/.lv2, the app and the renderer in ~/.local/bin, the menu entry and icon under
# ~/.local/share. `install.sh --uninstall` removes exactly those files again.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
data=${XDG_DATA_HOME:-$HOME/.local/share}
user=$(id -un 2> /dev/null || echo "this user")

# Every path the install writes; the uninstall removes these and nothing else.
vst3="$HOME/.vst3/Morrask.vst3"
lv2="$HOME/.lv2/Morrask.lv2"
app="$HOME/.local/bin/morrask"
renderer="$HOME/.local/bin/morrask-render"
entry="$data/applications/morrask.desktop"
icon="$data/icons/hicolor/scalable/apps/morrask.svg"

usage() {
    cat <<USAGE
Usage: install.sh [--uninstall]

Installs Morrask for $user alone (no root needed):
  $vst3
  $lv2
  $app, $renderer
  $entry
  $icon
  --uninstall   removes exactly these again
  --help        shows this text
USAGE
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

install_all() {
    for path in lib/vst3/Morrask.vst3 lib/lv2/Morrask.lv2 bin/morrask bin/morrask-render \
                share/applications/morrask.desktop share/icons/hicolor/scalable/apps/morrask.svg; do
        [ -e "$here/$path" ] || { echo "install.sh: $here/$path is missing; unpack the whole archive." >&2; exit 1; }
    done

    mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$HOME/.local/bin" "$data/applications" "$(dirname "$icon")"
    # A bundle from an older version may hold files this one does not: replace it whole.
    rm -rf "$vst3" "$lv2"
    cp -R "$here/lib/vst3/Morrask.vst3" "$vst3"
    cp -R "$here/lib/lv2/Morrask.lv2" "$lv2"
    cp "$here/bin/morrask" "$app"
    cp "$here/bin/morrask-render" "$renderer"
    chmod 755 "$app" "$renderer"
    # The menu starts the app by its full path: ~/.local/bin is not on every desktop's PATH.
    sed "s|^Exec=morrask\$|Exec=$app|" "$here/share/applications/morrask.desktop" > "$entry"
    cp "$here/share/icons/hicolor/scalable/apps/morrask.svg" "$icon"

    echo "Morrask installed for $user:"
    echo "  VST3 $vst3"
    echo "  LV2  $lv2"
    echo "  app  $app (menu: Morrask), renderer $renderer"

    # The bundle is built on Debian 12: say so when this machine lacks a library it needs.
    missing=$(ldd "$vst3/Contents/x86_64-linux/Morrask.so" "$app" 2> /dev/null | sed -n 's/^[[:space:]]*\([^ ]*\) => not found.*/\1/p' | sort -u)
    if [ -n "$missing" ]; then
        echo "Warning: this system lacks libraries Morrask needs:" $missing >&2
    fi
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
           --help|-h) usage ;;
           *) usage >&2; exit 2 ;;
       esac ;;
    *) usage >&2; exit 2 ;;
esac
