#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it as Debian would: the files it
# holds, the dependencies found from the libraries linked, lintian (fails on errors), and the
# desktop entry and metadata through their validators.
# Usage: check.sh BUILD_DIR APPLICATION_ID
set -euo pipefail
build=$1
id=$2
source "$(dirname "$0")/../support/need.sh"
need cpack cmake
need dpkg-shlibdeps dpkg-dev
need lintian lintian
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
need man man-db

work=$(mktemp -d "${TMPDIR:-/tmp}/metronome-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack"; }
package=$(ls "$work"/metronome_*.deb)
echo "package: $(basename "$package")"
version=$(dpkg-deb --field "$package" Version)

# The files, and which may be run.
dpkg-deb --contents "$package" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print substr($1, 4, 1), $6 }' |
    sort >"$work/contents"
{
    echo "x /usr/bin/metronome"
    for file in B1.wav B2.wav B3.wav B4.wav B5.wav Config.ini PDK.dll; do
        echo "- /usr/libexec/metronome/$file"
    done
    # Every language file the table lists.
    grep -v '^#' "$(dirname "$0")/../../languages/languages.tsv" | cut -f1 |
        sed 's|^|- /usr/libexec/metronome/languages/|'
    echo "x /usr/libexec/metronome/metronome"
    echo "- /usr/libexec/metronome/metronome-sound.so"
    echo "- /usr/share/applications/$id.desktop"
    echo "- /usr/share/metainfo/$id.metainfo.xml"
    echo "- /usr/share/icons/hicolor/scalable/apps/$id.svg"
    for size in 16 22 24 32 48 64 128 256; do
        echo "- /usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
    done
    echo "- /usr/share/man/man1/metronome.1.gz"
    echo "- /usr/share/doc/metronome/copyright"
    echo "- /usr/share/doc/metronome/changelog.gz"
} | sort >"$work/expected"
diff -u "$work/expected" "$work/contents" || fail "the package's files differ from those expected"
echo "files: $(wc -l <"$work/contents") as expected"

# Dependencies from the libraries actually linked, and no script that could touch a user's
# files on removal.
depends=$(dpkg-deb --field "$package" Depends)
for library in libqt6widgets6 libqt6svg6 libpulse0 libsndfile1 libcanberra0 libcanberra-pulse qt6-wayland \
               libc6; do
    [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
echo "depends: $depends"
recommends=$(dpkg-deb --field "$package" Recommends)
[[ "$recommends" == *fonts-noto-cjk* ]] || fail "Recommends lacks the CJK fonts: $recommends"
dpkg-deb --ctrl-tarfile "$package" | tar -t | sed 's|^\./||' | grep -v '^$' | sort >"$work/control"
[[ "$(tr '\n' ' ' <"$work/control")" == "control md5sums " ]] ||
    fail "unexpected control files: $(tr '\n' ' ' <"$work/control")"

# Lintian: errors fail, the rest is shown.
lintian --fail-on error --display-info --allow-root "$package" | tee "$work/lintian" ||
    fail "lintian found errors"
echo "lintian: $(grep -c '^E:' "$work/lintian" || true) errors, $(grep -c '^W:' "$work/lintian" || true) warnings"

# The desktop entry and the metadata, as installed.
dpkg-deb --extract "$package" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/$id.metainfo.xml" ||
    fail "appstreamcli validate"
warnings=$(man --warnings -l "$work/root/usr/share/man/man1/metronome.1.gz" 2>&1 >/dev/null)
[[ -z "$warnings" ]] || fail "man page: $warnings"
# The release notes name the version packed.
grep -q "<release version=\"$version\"" "$work/root/usr/share/metainfo/$id.metainfo.xml" ||
    fail "the metadata has no release $version"
zcat "$work/root/usr/share/doc/metronome/changelog.gz" | head -n1 | grep -qF "metronome ($version)" ||
    fail "the changelog's latest entry is not $version"
echo "desktop entry, metadata and manual page: valid; release notes for $version"
