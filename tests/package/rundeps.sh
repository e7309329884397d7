#!/usr/bin/env bash
# Checks that scripts/run.sh installs everything the running program uses: every library, plugin,
# font and sound file the program has open or mapped, its window shown, the beat started and the
# information message's sound played, belongs to a package that scripts/deps.sh installs (named
# there, or a dependency of one, or part of Debian's base set).
# Run on the test desktop beside the test sound server: desktop.sh -- soundserver.sh -- rundeps.sh
# Usage: rundeps.sh SOURCE_DIR PROGRAM_DIR
set -euo pipefail
source=$1
program_dir=$2
source "$source/tests/support/need.sh"
source "$source/tests/support/windowpoints.sh"
need xdotool xdotool
work=$(mktemp -d "${TMPDIR:-/tmp}/metronome-rundeps.XXXXXX")
pid=
cleanup() {
    [[ -z "$pid" ]] || kill -KILL "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cp -r "$program_dir" "$work/program"
mkdir -m 0700 "$work/runtime"
(cd "$work/program" && XDG_RUNTIME_DIR="$work/runtime" exec ./metronome) &
pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Métronome Kalvetro$' | head -n1) ||
    fail "the window did not appear"
read -ra start < <(window_point StartStop)
read -ra information < <(window_point Information)
xdotool mousemove --window "$window" "${start[@]}" click 1 # Démarrer
xdotool mousemove --window "$window" "${information[@]}" click 1
sleep 3 # the beat, the message and its sound under way

# Every file the program maps or holds open, and the package each belongs to. Files that no
# package holds (caches, the program's own folder) are not asked for.
{
    awk '$6 ~ /^\// { print $6 }' "/proc/$pid/maps"
    find "/proc/$pid/fd" -mindepth 1 -printf '%l\n' 2>/dev/null
} | grep '^/' | grep -v -e "^$work/" -e '^/proc/' -e '^/dev/' -e ' (deleted)$' | sort -u \
    >"$work/files"
[[ -s "$work/files" ]] || fail "nothing read from /proc/$pid"
# dpkg knows the files of a merged /usr by the names they were packed under (/lib/...).
sed -n 's|^/usr\(/\(lib\|lib64\|bin\|sbin\)/.*\)|\1|p' "$work/files" | cat "$work/files" - |
    { xargs -d '\n' dpkg-query -S 2>/dev/null || true; } | grep -v '^diversion by' >"$work/owners"
sed 's/: \/.*//' "$work/owners" | tr ',' '\n' | sed 's/^ *//; s/:.*//' | sort -u >"$work/used"
[[ -s "$work/used" ]] || fail "no package found for the program's files"
"$source/scripts/deps.sh" --closure | sort -u >"$work/installed"
missing=$(comm -23 "$work/used" "$work/installed")
for package in $missing; do
    echo "the program uses files of $package, which scripts/deps.sh does not install:" >&2
    grep -E "(^|[ ,])$package(:[a-z0-9]+)?[,:]" "$work/owners" | sed 's/.*: /    /' >&2
done
[[ -z "$missing" ]] || fail "scripts/run.sh does not install all that the program uses"
echo "the running program uses files of $(wc -l <"$work/used") packages, all installed by scripts/run.sh"
