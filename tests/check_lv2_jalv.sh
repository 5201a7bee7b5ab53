#!/usr/bin/env bash
# The LV2 in jalv's console, a host that drives only control ports, on a dummy JACK server: jalv
# lists the six parameters at their defaults, a value set at its prompt is taken, and the output
# changes with it (Post Gain from 0 to -24 dB makes a held note 24 dB quieter).
set -euo pipefail
bundle=$1
uri=$2

# JACK lists its servers in a registry in /dev/shm, where a server that was killed stays until
# "Too many servers already active": run as root, the check gets a /dev/shm of its own.
if [ "$(id -u)" -eq 0 ] && [ -z "${MORRASK_OWN_SHM:-}" ] && command -v unshare >/dev/null; then
    exec env MORRASK_OWN_SHM=1 unshare --mount --propagation private \
        bash -c 'mount -t tmpfs tmpfs /dev/shm && exec bash "$0" "$@"' "$0" "$@"
fi

work=$(mktemp -d)
server=
pids=()
# Ends a process, by force if it has not gone within five seconds.
end() {
    local i
    kill "$1" 2>/dev/null || return 0
    for i in $(seq 50); do
        kill -0 "$1" 2>/dev/null || { wait "$1" 2>/dev/null || true; return 0; }
        sleep 0.1
    done
    kill -9 "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
# The clients before the server: a client whose server has gone can hang in its own close.
cleanup() {
    exec 3>&- 2>/dev/null || true
    local pid
    for pid in "${pids[@]}"; do
        end "$pid"
    done
    [ -z "$server" ] || end "$server"
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    echo "-- jalv:"; cat "$work/jalv.log" || true
    echo "-- jackd:"; cat "$work/jackd.log" || true
    exit 1
}

# A server of our own, whatever else runs on the machine.
export JACK_DEFAULT_SERVER="morrask-jalv" JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1
LV2_PATH=$(cd "$(dirname "$bundle")" && pwd)
export LV2_PATH

# A long client time-out: on a loaded machine the server would otherwise drop a client that
# misses a cycle, and a recording waiting for it would never end.
jackd --no-realtime -t 20000 -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
server=$!
jack_wait -w -t 30 >/dev/null 2>&1 || fail "the dummy JACK server did not start"

waitForPort() {
    local i
    for i in $(seq 100); do
        jack_lsp 2>/dev/null | grep -qxF "$1" && return 0
        sleep 0.1
    done
    fail "no JACK port $1"
}

# jalv reads its commands from a pipe that stays open until the end.
mkfifo "$work/commands"
stdbuf -o0 jalv -n morrask "$uri" <"$work/commands" >"$work/jalv.log" 2>&1 &
pids+=($!)
exec 3>"$work/commands"
jack_simple_client >/dev/null 2>&1 &
pids+=($!)
waitForPort morrask:audio_out_1
waitForPort jack_simple_client:output1
jack_connect jack_simple_client:output1 morrask:audio_in_1
jack_connect jack_simple_client:output2 morrask:audio_in_2

# jalv answers a command when its loop next runs, later on a loaded machine: waits up to 10 s
# for the line in its output.
jalvSays() {
    local i
    for i in $(seq 100); do
        tr '>' '\n' <"$work/jalv.log" | sed 's/^ *//' | grep -qxF "$1" && return 0
        sleep 0.1
    done
    return 1
}

echo "controls" >&3
for expected in "pregain = 0.000000" "postgain = 0.000000" "drywet = 100.000000" "pbypass = 0.000000" \
    "p0 = 0.500000" "p1 = 0.500000"; do
    jalvSays "$expected" || fail "jalv does not list $expected"
done

timeout 30 jack_rec -f "$work/before.wav" -d 1 morrask:audio_out_1 >/dev/null || fail "jack_rec did not finish"
echo "postgain = -24" >&3
echo "controls" >&3
jalvSays "postgain = -24.000000" || fail "jalv did not set postgain"
# The new value reaches the port with the next cycle, and its ramp takes 50 ms.
sleep 0.5
timeout 30 jack_rec -f "$work/after.wav" -d 1 morrask:audio_out_1 >/dev/null || fail "jack_rec did not finish"

change=$(/usr/bin/python3 - "$work/before.wav" "$work/after.wav" <<'EOF'
import array, math, sys, wave

def level(path):
    with wave.open(path) as w:
        assert w.getsampwidth() == 2, "16-bit recordings expected"
        samples = array.array("h", w.readframes(w.getnframes()))
    steady = samples[len(samples) // 4:]
    return math.sqrt(sum(s * s for s in steady) / max(1, len(steady)))

before, after = level(sys.argv[1]), level(sys.argv[2])
print("%.2f" % (20 * math.log10(max(after, 1e-9) / max(before, 1e-9))) if before > 0 else "silent")
EOF
)
echo "output change with postgain at -24 dB: $change dB"
[ "$change" != silent ] || fail "jalv's output is silent"
/usr/bin/python3 -c "import sys; sys.exit(0 if abs(float('$change') + 24) < 1 else 1)" \
    || fail "the output changed by $change dB, not -24 dB"
echo "jalv: ok"
