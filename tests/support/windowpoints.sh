# Sourced by the scripts that click and look in the window: window_point NAME prints the point
# ("x y") or region ("x y width height") of tests/support/windowpoints.tsv named NAME, and fails
# for a name it does not hold.
window_point() {
    awk -F '\t' -v name="$1" '
        $1 == name { print $4 == "" ? $2 " " $3 : $2 " " $3 " " $4 " " $5; found = 1 }
        END { exit !found }' "$(dirname "${BASH_SOURCE[0]}")/windowpoints.tsv"
}
