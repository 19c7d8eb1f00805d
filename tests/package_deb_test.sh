#!/usr/bin/env bash
# The Debian package: it builds from this build folder, lintian finds no error, its desktop entry
# and metainfo validate, it holds exactly the files it should, and the program taken out of it
# starts and answers --version without a display.
#
#   package_deb_test.sh <build-folder> <version> <library-folder>
set -euo pipefail
build=$1
version=$2
libdir=$3
appid=org.orrila.Orrila
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/out/orrila_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one package, got: ${debs[*]}"
deb=${debs[0]}
[ "$(basename "$deb")" = "orrila_${version}-1_amd64.deb" ] || fail "package name $(basename "$deb")"

echo "== lintian"
lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1 | grep -v 'root privileges' || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian reports an error"

echo "== control"
control=$(dpkg-deb -f "$deb")
echo "$control" | grep -Eq '^Depends: .*libqt6core6 \(>= ' || fail "Depends lacks the Qt libraries"
echo "$control" | grep -Eq '^Depends: .*qml6-module-qtquick-controls' || fail "Depends lacks QML"
echo "$control" | grep -qx 'Recommends: avahi-daemon, libnss-mdns' || fail "Recommends"
# Only the transport module links them; shlibdeps must still see it.
echo "$control" | grep -Eq '^Depends: .*libcurl4 \(>= ' || fail "Depends lacks libcurl"
echo "$control" | grep -Eq '^Depends: .*libssl3 \(>= ' || fail "Depends lacks OpenSSL"

echo "== contents"
dpkg-deb -x "$deb" "$work/root"
actual=$(cd "$work/root" && find . -type f -o -type l | sort)
expected=$(sort <<LIST
./usr/bin/orrila
./usr/$libdir/orrila/modules/liborrila-transport.so
./usr/share/applications/$appid.desktop
./usr/share/doc/orrila/changelog.Debian.gz
./usr/share/doc/orrila/copyright
./usr/share/icons/hicolor/128x128/apps/$appid.png
./usr/share/icons/hicolor/256x256/apps/$appid.png
./usr/share/icons/hicolor/48x48/apps/$appid.png
./usr/share/icons/hicolor/64x64/apps/$appid.png
./usr/share/icons/hicolor/scalable/apps/$appid.svg
./usr/share/man/man1/orrila.1.gz
./usr/share/metainfo/$appid.metainfo.xml
LIST
)
[ "$actual" = "$expected" ] || { diff <(echo "$expected") <(echo "$actual") || true; fail "contents"; }
for size in 48 64 128 256; do
    file "$work/root/usr/share/icons/hicolor/${size}x${size}/apps/$appid.png" |
        grep -q "PNG image data, $size x $size" || fail "icon of $size px"
done
share=$work/root/usr/share
grep -qx "Icon=$appid" "$share/applications/$appid.desktop" || fail "desktop entry's icon"
grep -q "<id>$appid</id>" "$share/metainfo/$appid.metainfo.xml" || fail "metainfo id"
grep -q "<launchable type=\"desktop-id\">$appid.desktop</launchable>" \
    "$share/metainfo/$appid.metainfo.xml" || fail "metainfo launchable"
# The project has no web site or mail address: no file points at a domain nobody here owns.
if grep -Eq 'https?://|<url|<screenshot' "$share/metainfo/$appid.metainfo.xml"; then
    fail "metainfo names a web address"
fi
grep -q '^Upstream-Contact:\|^Source:' "$share/doc/orrila/copyright" && fail "copyright names a contact"
echo "$control" | grep -q '^Homepage:' && fail "control names a home page"
head -1 "$share/doc/orrila/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright format"
zcat "$share/man/man1/orrila.1.gz" | grep -q '^\.TH ORRILA 1' || fail "manual page"

# libcurl and OpenSSL are loaded with the first phone, not with the program.
readelf -d "$work/root/usr/bin/orrila" | grep -Eq 'NEEDED.*(libcurl|libssl|libcrypto)' &&
    fail "the program links libcurl or OpenSSL"
# Nor does it know where it was built: no rule of the build tree reaches the package (its strings
# as UTF-8 or as Qt's UTF-16 literals).
objcopy --only-section=.rodata -O binary "$work/root/usr/bin/orrila" "$work/rodata"
python3 - "$work/rodata" "$(cd "$build" && pwd -P)" <<'PY' || fail "the program names its build folder"
import sys
data, build = open(sys.argv[1], "rb").read(), sys.argv[2]
sys.exit(1 if build.encode() in data or build.encode("utf-16-le") in data else 0)
PY

echo "== run paths"
"$(dirname "$0")/run_path_test.sh" "$work/root" || fail "a packaged binary has a run path"

echo "== validators"
desktop-file-validate "$share/applications/$appid.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$share/metainfo/$appid.metainfo.xml" || fail "appstreamcli"

echo "== the packaged program"
program=$work/root/usr/bin/orrila
bare=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
out=$("${bare[@]}" "$program" --version) || fail "--version exits $?"
[ "$out" = "orrila $version" ] || fail "--version printed '$out'"
out=$("${bare[@]}" "$program" --help) || fail "--help exits $?"
echo "$out" | grep -q -- '--version' || fail "--help printed '$out'"
status=0
"${bare[@]}" "$program" --no-such-option >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "an unknown option exits $status"
echo "package ok: $(basename "$deb")"
