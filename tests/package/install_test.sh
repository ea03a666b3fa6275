#!/usr/bin/env bash
# The installed program: the files of the install rules pass their validators, and a staged
# install run headless with a fresh home keeps every file in that home's data folder and
# writes nothing beside its executable.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
BUILD="$(cd "$1" && pwd)"
WORK="$(mktemp -d)"
trap 'kill_program; rm -rf "$WORK"' EXIT
PID=""
kill_program() {
    [ -z "$PID" ] && return 0
    kill "$PID" 2>/dev/null || true
    wait "$PID" 2>/dev/null || true
    PID=""
}
fail() { echo "FAIL: $*" >&2; exit 1; }

STAGE="$WORK/stage"
DESTDIR="$STAGE" cmake --install "$BUILD" --prefix /usr >/dev/null
USR="$STAGE/usr"

# Each file the package must carry.
expected=(
    bin/kromo
    libexec/kromo/kromo-jetread
    libexec/kromo/kromo-dbcheck
    share/kromo/p.gif
    share/applications/kromo.desktop
    share/icons/hicolor/scalable/apps/kromo.svg
    share/man/man1/kromo.1
    share/man/ja/man1/kromo.1
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/kromo.png")
done
for f in "${expected[@]}"; do [ -f "$USR/$f" ] || fail "not installed: $f"; done
metainfo=("$USR"/share/metainfo/*.metainfo.xml)
[ -f "${metainfo[0]}" ] || fail "no AppStream metadata"
for f in bin/kromo libexec/kromo/kromo-jetread libexec/kromo/kromo-dbcheck; do
    [ -x "$USR/$f" ] || fail "not executable: $f"
done
cmp -s "$USR/share/kromo/p.gif" "$(dirname "$0")/../../resources/p.gif" || fail "p.gif differs"

# Each PNG is drawn at its own size.
for size in 16 22 24 32 48 64 128 256; do
    png="$USR/share/icons/hicolor/${size}x${size}/apps/kromo.png"
    dims="$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); assert d[:8]==b"\x89PNG\r\n\x1a\n"; print("%dx%d" % struct.unpack(">II", d[16:24]))' "$png")"
    [ "$dims" = "${size}x${size}" ] || fail "$png is $dims"
done

desktop-file-validate "$USR/share/applications/kromo.desktop" || fail "desktop entry"
grep -qx 'Name=ころもん' "$USR/share/applications/kromo.desktop" || fail "menu name"
# An iCalendar file opened from the file manager goes to the program, which offers to read it.
grep -qx 'MimeType=text/calendar;' "$USR/share/applications/kromo.desktop" || fail "no MimeType"
grep -qx 'Exec=kromo %f' "$USR/share/applications/kromo.desktop" || fail "Exec takes no file"
appstreamcli validate --no-net "${metainfo[0]}" || fail "AppStream metadata"
grep -q "<launchable type=\"desktop-id\">kromo.desktop</launchable>" "${metainfo[0]}" ||
    fail "metadata names no desktop entry"
# The id and every address are the program's own: no placeholder of the documentation's domains.
[ "$(basename "${metainfo[0]}")" = jp.kromo.Kromo.metainfo.xml ] || fail "metadata file ${metainfo[0]}"
grep -qx '  <id>jp.kromo.Kromo</id>' "${metainfo[0]}" || fail "AppStream id"
grep -qx '  <url type="homepage">https://kromo.jp/</url>' "${metainfo[0]}" || fail "no home page"
grep -qx '    <mediatype>text/calendar</mediatype>' "${metainfo[0]}" || fail "metadata lacks text/calendar"
! grep -n 'example\.\|org\.example' "${metainfo[0]}" || fail "metadata holds a placeholder"

# The manual page renders cleanly and documents every option.
warnings="$(LANG=C.UTF-8 MANWIDTH=100 man --warnings -l "$USR/share/man/man1/kromo.1" 2>&1 >/dev/null)"
[ -z "$warnings" ] || fail "manual page: $warnings"
page="$(LANG=C.UTF-8 MANWIDTH=200 man -l "$USR/share/man/man1/kromo.1" 2>/dev/null)"
for opt in --export --from --to --import --pdf --date --view --sync --calendars --url --user --password-stdin --help; do
    grep -q -- "^ *$opt\b" <<<"$page" || fail "manual page lacks $opt"
done
grep -q "EXIT STATUS" <<<"$page" || fail "manual page lacks the exit status"
# The Japanese page is the one man -L ja finds, and it renders cleanly at any width too.
found="$(MANPATH="$USR/share/man" man -L ja -w kromo)"
[ "$found" = "$USR/share/man/ja/man1/kromo.1" ] || fail "man -L ja kromo finds $found"
for width in 60 100 200; do
    warnings="$(MANPATH="$USR/share/man" MANWIDTH=$width man -L ja --warnings kromo 2>&1 >/dev/null)"
    [ -z "$warnings" ] || fail "Japanese manual page at width $width: $warnings"
done
page="$(MANPATH="$USR/share/man" MANWIDTH=200 man -L ja kromo 2>/dev/null)"
for opt in --export --from --to --import --pdf --date --sync --calendars --url --user --password-stdin --help; do
    grep -q -- "^ *$opt\b" <<<"$page" || fail "Japanese manual page lacks $opt"
done
for heading in 名前 書式 説明 オプション 終了ステータス ファイル 環境変数; do
    grep -qx "$heading" <<<"$page" || fail "Japanese manual page lacks $heading"
done

# Runs the staged program with a fresh HOME until it has written its first page, then ends it.
# The data folder is $2/kromo when $2 is given (XDG_DATA_HOME), else HOME's ~/.local/share/kromo.
run_staged() {
    local home="$1" xdg="${2:-}" folder
    mkdir -p "$home"
    if [ -n "$xdg" ]; then folder="$xdg/kromo"; else folder="$home/.local/share/kromo"; fi
    (
        cd "$WORK"
        unset XDG_DATA_HOME
        [ -n "$xdg" ] && export XDG_DATA_HOME="$xdg"
        HOME="$home" QT_QPA_PLATFORM=offscreen exec "$USR/bin/kromo"
    ) >"$WORK/run.log" 2>&1 &
    PID=$!
    for _ in $(seq 1 300); do
        [ -s "$folder/index.html" ] && break
        kill -0 "$PID" 2>/dev/null || { cat "$WORK/run.log" >&2; fail "kromo ended early"; }
        sleep 0.1
    done
    [ -s "$folder/index.html" ] || { cat "$WORK/run.log" >&2; fail "no first page in $folder"; }
    sleep 0.5
    kill_program
}

before="$(cd "$STAGE" && find . -printf '%p %s %T@\n' | sort)"
run_staged "$WORK/home1"
folder="$WORK/home1/.local/share/kromo"
for f in param.ini data.mdb index.html p.gif; do [ -f "$folder/$f" ] || fail "no $f in $folder"; done
[ "$(stat -c %a "$folder")" = 700 ] || fail "data folder open to others: $(stat -c %a "$folder")"
cmp -s "$folder/p.gif" "$USR/share/kromo/p.gif" || fail "p.gif not copied whole"
head -2 "$folder/param.ini" | cmp -s - <(printf '[path]\r\n%s\r\n' "$folder/data.mdb") ||
    fail "param.ini names another database: $(head -2 "$folder/param.ini")"
# The page of the first start: the table of days with the spacer of the data folder.
grep -q 'p.gif' "$folder/index.html" || fail "index.html is no schedule page"
# A command of the installed program works on the same data folder.
(cd "$WORK" && env -u XDG_DATA_HOME HOME="$WORK/home1" "$USR/bin/kromo" --export "$WORK/all.ics") ||
    fail "--export on the data folder"
grep -q 'BEGIN:VCALENDAR' "$WORK/all.ics" || fail "--export wrote no calendar"
after="$(cd "$STAGE" && find . -printf '%p %s %T@\n' | sort)"
[ "$before" = "$after" ] || fail "the staged install changed: $(diff <(echo "$before") <(echo "$after"))"
[ -z "$(ls -A "$WORK/home1" | grep -v '^\.local$' || true)" ] ||
    fail "files outside the data folder: $(ls -A "$WORK/home1")"

# A second start keeps the first start's files; another user's home gets its own.
cp "$folder/data.mdb" "$WORK/data.mdb.first"
run_staged "$WORK/home1"
cmp -s "$folder/data.mdb" "$WORK/data.mdb.first" || fail "second start changed data.mdb"
run_staged "$WORK/home2" "$WORK/xdg2"
[ -f "$WORK/xdg2/kromo/data.mdb" ] || fail "XDG_DATA_HOME not followed"
[ ! -e "$WORK/home2/.local" ] || fail "wrote into HOME although XDG_DATA_HOME was set"
# An old Jet data.mdb put into the data folder before the first start is converted by the
# installed helpers in libexec/kromo. The build's own helpers are hidden from the run, so that
# the program cannot fall back on it; that takes a mount namespace of its own (root).
if unshare -m --propagation private true 2>/dev/null; then
    jet="$(dirname "$0")/../testdata/legacy-jet4.mdb"
    folder="$WORK/home3/.local/share/kromo"
    mkdir -p "$folder"
    cp "$jet" "$folder/data.mdb"
    hide=""
    while IFS= read -r helpers; do
        hide+="mount -t tmpfs none '$helpers'; "
    done < <(find "$BUILD" \( -name kromo-jetread -o -name kromo-dbcheck \) -type f |
        xargs -n1 dirname | sort -u)
    (
        cd "$WORK"
        unset XDG_DATA_HOME
        HOME="$WORK/home3" QT_QPA_PLATFORM=offscreen \
            exec unshare -m --propagation private sh -ec "$hide exec '$USR/bin/kromo'"
    ) >"$WORK/run.log" 2>&1 &
    PID=$!
    # The conversion says so in a message box, which waits for its OK: the copy of the old
    # file is the sign that it is done.
    for _ in $(seq 1 300); do
        [ -f "$folder/data.mdb.jet" ] && break
        kill -0 "$PID" 2>/dev/null || break
        sleep 0.1
    done
    sleep 0.5
    kill_program
    [ -f "$folder/data.mdb.jet" ] || { cat "$WORK/run.log" >&2; fail "Jet file not converted"; }
    cmp -s "$folder/data.mdb.jet" "$jet" || fail "the old file was not kept as it was"
    ! cmp -s "$folder/data.mdb" "$jet" || fail "data.mdb is still the Jet file"
else
    echo "no mount namespace: the conversion by the installed helper is not checked"
fi
echo "install test passed"
