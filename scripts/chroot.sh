#!/usr/bin/env bash
# Runs a command of this checkout inside a fresh Debian system of another release, made with
# debootstrap: the way to check one release from another (CI checks Debian 13 from Debian 12 so).
# The checkout's files (committed or not, ignored ones left out) are copied in, and the command
# runs there as root, from the copy's folder, as on a fresh machine of that release: it installs
# what it needs itself.
#
# Usage: chroot.sh [--release NAME] [--dir DIR] [--keep] [COMMAND [ARG...]]
#   --release NAME  the Debian release (default: trixie, Debian 13)
#   --dir DIR       where the system is made (default: /var/tmp/metronome-chroot/NAME); it is
#                   made anew unless --keep is given and it is already there
#   COMMAND         default: scripts/test.sh
# The downloaded packages are kept in /var/cache/metronome-chroot/NAME between runs.
set -euo pipefail
cd "$(dirname "$0")/.."

release=trixie
dir=
keep=false
while [[ $# -gt 0 ]]; do
    case "$1" in
    --release) release=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --keep) keep=true; shift ;;
    --) shift; break ;;
    -*) echo "chroot.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
    esac
done
[[ $# -gt 0 ]] || set -- scripts/test.sh
dir=${dir:-/var/tmp/metronome-chroot/$release}
cache=/var/cache/metronome-chroot/$release

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
# debootstrap and chroot are in the system's sbin, which a user's PATH may leave out.
PATH=$PATH:/usr/sbin:/sbin
scripts/deps.sh --chroot

mounts=()
unmount_all() {
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        "${sudo[@]}" umount -l "${mounts[i]}" 2>/dev/null || true
    done
    mounts=()
}
trap unmount_all EXIT
bind() { # SOURCE TARGET [mount options...]
    local source=$1 target=$2
    shift 2
    "${sudo[@]}" mkdir -p "$target"
    "${sudo[@]}" mount "$@" "$source" "$target"
    mounts+=("$target")
    # Where the system's mounts are shared (systemd makes them so), what is mounted below a bind
    # would show in the original too: /dev/pts and /dev/shm below the bound /dev.
    "${sudo[@]}" mount --make-private "$target"
}

"${sudo[@]}" mkdir -p "$cache"
if ! $keep || [[ ! -x "$dir/usr/bin/apt-get" ]]; then
    [[ ! -e "$dir" ]] || "${sudo[@]}" rm -rf --one-file-system "$dir"
    echo "Making a fresh Debian $release system in $dir"
    "${sudo[@]}" debootstrap --variant=minbase --cache-dir="$cache" "$release" "$dir" \
        http://deb.debian.org/debian >"${TMPDIR:-/tmp}/debootstrap-$release.log" ||
        { tail -20 "${TMPDIR:-/tmp}/debootstrap-$release.log" >&2; exit 1; }
fi
"${sudo[@]}" cp /etc/resolv.conf "$dir/etc/resolv.conf"

bind proc "$dir/proc" -t proc
bind sysfs "$dir/sys" -t sysfs
bind /dev "$dir/dev" --bind
bind devpts "$dir/dev/pts" -t devpts -o newinstance,ptmxmode=0666
bind tmpfs "$dir/dev/shm" -t tmpfs -o mode=1777
bind tmpfs "$dir/tmp" -t tmpfs -o mode=1777
bind tmpfs "$dir/run" -t tmpfs -o mode=0755
bind "$cache" "$dir/var/cache/apt/archives" --bind

# The checkout, as its files stand now.
src=/root/metronome
"${sudo[@]}" rm -rf "$dir$src"
"${sudo[@]}" mkdir -p "$dir$src"
while IFS= read -r -d '' file; do
    [[ -e "$file" || -L "$file" ]] && printf '%s\0' "$file"
done < <(git ls-files -z --cached --others --exclude-standard) |
    tar --null -T - -cf - | "${sudo[@]}" tar -xf - -C "$dir$src"
[[ ! -d .git ]] || "${sudo[@]}" cp -a .git "$dir$src/.git"

echo "Running in Debian $release: $*"
status=0
"${sudo[@]}" env -i HOME=/root TERM="${TERM:-dumb}" CI="${CI:-}" LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    chroot "$dir" /bin/bash -c 'cd "$0" && exec "$@"' "$src" "$@" || status=$?
exit "$status"
