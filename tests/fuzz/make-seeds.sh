#!/usr/bin/env bash
# Rewrites the seed corpora of fuzz_iconlibrary and fuzz_sounddecoder from our own pictures and
# sounds: icon libraries written by tools/pdkbuild from the SVGs in resources/ (and one picture
# of our own below that uses what our icons do not), and short clicks in every format libsndfile
# writes, by soundseeds.cpp.
#
# Usage: tests/fuzz/make-seeds.sh [BUILD_DIR]   (default build-fuzz, from the "fuzz" preset)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=${1:-$root/build-fuzz}
cmake --build "$build_dir" -j2 --target pdkbuild soundseeds
# The tools of a fuzz build carry the sanitizers; Qt's allocations at exit are not our concern.
export ASAN_OPTIONS=detect_leaks=0

icons=$root/tests/fuzz/corpus/iconlibrary
sounds=$root/tests/fuzz/corpus/sounddecoder
rm -rf "$icons" "$sounds"
mkdir -p "$icons" "$sounds"
"$build_dir/tests/fuzz/soundseeds" "$sounds"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
res=$root/resources

# Gradients, clipping, reuse, transforms, dashes, arcs and curves, text: what Qt Svg may meet.
cat >"$work/features.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="32" height="32" viewBox="0 0 32 32">
<defs>
<linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#36c"/><stop offset="1" stop-color="#fc3" stop-opacity=".5"/></linearGradient>
<radialGradient id="r" cx=".5" cy=".5" r=".5" gradientTransform="rotate(20)"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/></radialGradient>
<clipPath id="c"><circle cx="16" cy="16" r="12"/></clipPath>
<g id="t"><path d="M2 2l4 4" stroke="#000" stroke-dasharray="1 .5"/></g>
</defs>
<rect width="32" height="32" rx="4" fill="url(#g)"/>
<g clip-path="url(#c)" transform="translate(1 1) scale(.9) skewX(5)" opacity=".8">
<path d="M4 28A12 12 0 0 1 28 28Q16 20 4 28zM6 6c4-2 8 2 12 0s8 2 10 0" fill="url(#r)" fill-rule="evenodd" stroke="#000" stroke-width=".5" stroke-linejoin="bevel"/>
<polyline points="2,30 8,24 14,30" fill="none" stroke="green"/>
<polygon points="20,4 26,10 20,16" fill="rgb(200,40,40)"/>
<ellipse cx="24" cy="24" rx="4" ry="2" fill="none" stroke="currentColor"/>
</g>
<use xlink:href="#t" x="20" y="20"/>
<text x="3" y="14" font-family="sans-serif" font-size="8" fill="#123">4/4</text>
</svg>
SVG

pdkbuild() { "$build_dir/tools/pdkbuild/pdkbuild" "$@"; }
# The program's own library, as resources/CMakeLists.txt writes it.
pdkbuild --output "$work/program" --slots 12 0="$res/program/metronome.svg" \
    1="$res/iconlib/tempo.svg" 3="$res/iconlib/accent.svg" 5="$res/iconlib/volume.svg" \
    7="$res/iconlib/beat-rest.svg" 9="$res/iconlib/beat-odd.svg" 11="$res/iconlib/beat-even.svg"
pdkbuild --output "$work/one" --slots 1 0="$res/iconlib/volume.svg"
pdkbuild --output "$work/empty" --slots 3
pdkbuild --output "$work/features" --slots 2 1="$work/features.svg"

# The target's first byte says how it reads the rest (fuzz_iconlibrary.cpp): 0 the file as it
# is, 1 the file with its digest made right, 2 records of id (1 byte), length (2 bytes, little-
# endian) and picture.
for library in program one empty features; do
    { printf '\x00'; cat "$work/$library"; } >"$icons/file-$library"
    { printf '\x01'; cat "$work/$library"; } >"$icons/digest-$library"
done
record() { # id file
    local length
    length=$(stat -c %s "$2")
    printf "\\x$(printf %02x "$1")\\x$(printf %02x $((length & 255)))\\x$(printf %02x $((length >> 8)))"
    cat "$2"
}
{
    printf '\x02'
    record 0 "$res/program/metronome-16.svg"
    record 1 "$res/iconlib/beat-odd.svg"
    record 2 /dev/null
    record 3 "$res/information.svg"
} >"$icons/records-pictures"
{ printf '\x02'; record 7 "$work/features.svg"; } >"$icons/records-features"
{ printf '\x02'; record 5 "$res/iconlib/tempo.svg"; record 5 "$res/iconlib/accent.svg"; } \
    >"$icons/records-same-id"

echo "Seeds written: $(ls "$icons" | wc -l) in $icons, $(ls "$sounds" | wc -l) in $sounds"
