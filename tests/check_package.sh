#!/usr/bin/env bash
# The Debian package as a user meets it: built by CPack from a finished build tree, checked by
# lintian, installed with apt (which waits for another install's lock), listed by lv2ls, loaded by a host from /usr/lib/vst3, run from
# /usr/bin; then removed, which must leave /usr, /etc and /opt exactly as they were. It installs into this machine: root or sudo.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
clip=$(realpath "${2:-assets/demo/riff.wav}")
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
apt_get() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 -y -q "$@" > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get $*"; }; }

uri=$(sed -n 's/^MORRASK_LV2_URI:STRING=//p' "$build/CMakeCache.txt")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$build/morrask_${version}_amd64.deb"

rm -f "$deb"
(cd "$build" && cpack -G DEB > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
[ -f "$deb" ] || fail "no $deb"
echo "package: $(basename "$deb"), $(du -h "$deb" | cut -f1)"
echo "depends: $(dpkg-deb -f "$deb" Depends)"

# Debian's own checks: no errors. The warnings and infos it reports are listed for the reader.
lintian_status=0
lintian --fail-on error --display-info "$deb" > "$work/lintian.log" 2>&1 || lintian_status=$?
grep -v "running with root privileges" "$work/lintian.log" || true
[ $lintian_status -eq 0 ] || fail "lintian reports errors"

# What the package holds: the plug-ins in the formats' folders, the programs, the desktop entry.
contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for path in ./usr/lib/vst3/Morrask.vst3/Contents/x86_64-linux/Morrask.so ./usr/lib/lv2/Morrask.lv2/manifest.ttl \
            ./usr/bin/morrask ./usr/bin/morrask-render ./usr/share/applications/morrask.desktop \
            ./usr/share/icons/hicolor/scalable/apps/morrask.svg ./usr/share/doc/morrask/copyright \
            ./usr/share/doc/morrask/changelog.gz; do
    grep -qxF "$path" <<< "$contents" || fail "the package lacks $path"
done

snapshot() { find /usr /etc /opt -xdev 2> /dev/null | sort; }
if dpkg-query -W morrask > /dev/null 2>&1; then apt_get purge morrask; fi
snapshot > "$work/before"

apt_get install --no-install-recommends "$deb"
env -u LV2_PATH lv2ls | grep -qxF "$uri" || fail "lv2ls does not list $uri"
"$build/tests/morrask_lv2_values_probe" /usr/lib/lv2/Morrask.lv2 "$uri" > "$work/lv2.log" \
    || { cat "$work/lv2.log"; fail "an LV2 host cannot read the installed LV2's parameter values"; }
MORRASK_VST3_BUNDLE=/usr/lib/vst3/Morrask.vst3 "$build/tests/morrask_host_tests" --gtest_brief=1 \
    --gtest_filter='HostedPlugin.*' || fail "the installed VST3 does not pass the hosted tests"
# Typed by its bare name from another folder, as a user does.
(cd "$work" && PATH=/usr/bin:/bin morrask-render --in "$clip" --out out.wav --fuzz 0.7) \
    | grep -qF "through /usr/lib/vst3/Morrask.vst3" || fail "the installed renderer does not use the installed VST3"

# Removed as the README says: the package has no configuration files, so nothing of it stays.
apt_get remove morrask
snapshot > "$work/after"
diff "$work/before" "$work/after" || fail "install and removal changed the files above"
echo "package: ok"
