#!/usr/bin/env bash
# The app on a machine where no audio device opens (a CI machine has no sound card): it starts,
# stays up, and writes its settings while it runs, without waiting for a clean quit. It gets a
# virtual display and a home folder of its own. Without a display it says so in one line and exits
# with status 1 (JUCE's X11 code would crash).
set -euo pipefail
app=$(realpath "$1")
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# A cross-built app runs through the emulator CTest names (MORRASK_TARGET_RUN).
read -ra target_run <<< "${MORRASK_TARGET_RUN:-}"

# No DISPLAY (unless a server runs at JUCE's default :0.0, as on a desktop), and one that no
# server answers.
displays=(":999")
[ -e /tmp/.X11-unix/X0 ] || displays+=("")
for display in "${displays[@]}"; do
    status=0
    env -i HOME="$home" PATH=/usr/bin:/bin ${display:+DISPLAY=$display} "${target_run[@]}" "$app" > "$home/out" 2> "$home/err" || status=$?
    if [ $status -ne 1 ] || [ "$(wc -l < "$home/err")" -ne 1 ] || ! grep -q '^morrask: .*display' "$home/err"; then
        echo "FAIL: with DISPLAY='$display' the app exited with $status and said:"; cat "$home/out" "$home/err"; exit 1
    fi
done

xvfb-run -a -s "-screen 0 800x600x24 -noreset" bash -s "$app" "$home" <<'SCRIPT'
set -euo pipefail
app=$1 home=$2
fail() { echo "FAIL: $*"; cat "$home/app.log"; exit 1; }
# A bare X server has none of the window manager's atoms, which JUCE asks for when a window opens.
for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_CHANGE_STATE WM_STATE \
            _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_STATE _NET_WM_STATE_HIDDEN; do
    xprop -root -f SOME_PROP 32a -set SOME_PROP "$atom"
done

settings="$home/.config/Morrask.settings"
read -ra target_run <<< "${MORRASK_TARGET_RUN:-}"
env -i HOME="$home" DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" PATH=/usr/bin:/bin "${target_run[@]}" "$app" > "$home/app.log" 2>&1 &
pid=$!
for _ in $(seq 1 50); do
    grep -q 'name="filterState"' "$settings" 2> /dev/null && break
    kill -0 $pid 2> /dev/null || fail "the app quit"
    sleep 0.2
done
grep -q 'name="filterState"' "$settings" 2> /dev/null || fail "no settings written within 10 s"
kill -0 $pid 2> /dev/null || fail "the app quit"
kill $pid
wait $pid 2> /dev/null || true
echo "standalone: ok"
SCRIPT
