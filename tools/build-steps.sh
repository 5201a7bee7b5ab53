# Sourced by the cross-build scripts (tools/build-windows.sh, tools/build-arm64.sh), after they
# set `build_script` to the name their messages start with: quiet steps that stop with a one-line
# reason, and Debian packages installed when missing.
step_log=$(mktemp)
trap 'rm -f "$step_log"' EXIT

fail() {
    echo "$build_script: $*" >&2
    exit 1
}

# Runs a step quietly; on failure shows the end of its output and the reason.
step() {
    local reason=$1
    shift
    if ! "$@" >"$step_log" 2>&1; then
        tail -n 25 "$step_log" >&2
        fail "$reason"
    fi
}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
apt_get() {
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 "$@"
}

# Installs those of the given packages that are not installed yet.
install_missing() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        step "apt-get update failed" apt_get update -q
        step "could not install ${missing[*]}" apt_get install -y -q --no-install-recommends "${missing[@]}"
    fi
}
