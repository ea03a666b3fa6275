#!/usr/bin/env bash
# The Debian package: CPack builds it from this build, and it carries every installed file
# and the dependencies that the program needs at run time.
# Usage: deb_test.sh BUILD_DIR
set -euo pipefail
BUILD="$(cd "$1" && pwd)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$WORK" && cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/out" >"$WORK/cpack.log" 2>&1) ||
    { cat "$WORK/cpack.log" >&2; fail "cpack"; }
version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$BUILD/CPackConfig.cmake")"
deb="$WORK/out/kromo_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb: $(ls "$WORK/out")"

contents="$(dpkg-deb --contents "$deb" | awk '{print $NF}')"
expected=(
    ./usr/bin/kromo
    ./usr/libexec/kromo/kromo-jetread
    ./usr/libexec/kromo/kromo-dbcheck
    ./usr/share/kromo/p.gif
    ./usr/share/applications/kromo.desktop
    ./usr/share/icons/hicolor/scalable/apps/kromo.svg
    ./usr/share/man/man1/kromo.1
    ./usr/share/man/ja/man1/kromo.1
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/kromo.png")
done
for f in "${expected[@]}"; do grep -qx -- "$f" <<<"$contents" || fail "package lacks $f"; done
grep -q '^./usr/share/metainfo/.*\.metainfo\.xml$' <<<"$contents" || fail "package lacks metainfo"
# Nothing of a build or of a user's schedule travels with it.
! grep -E 'data\.mdb|param\.ini|index\.html|kromo-mkdb|/tests?/' <<<"$contents" ||
    fail "package carries files it must not"

depends="$(dpkg-deb -f "$deb" Depends)"
# From dpkg-shlibdeps (the linked libraries) and the fixed list (what is loaded at run time).
for dep in libsqlcipher libqt6webenginecore6 libmdb liberfa libc6 fonts-ipafont-gothic \
    libqt6webenginecore6-bin qt6-qpa-plugins; do
    grep -q -- "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = kromo ] || fail "package name"
! dpkg-deb -f "$deb" Maintainer Homepage | grep -n 'example' || fail "placeholder address"
[ "$(dpkg-deb -f "$deb" Homepage)" = https://kromo.jp/ ] || fail "Homepage: $(dpkg-deb -f "$deb" Homepage)"
echo "deb test passed"
