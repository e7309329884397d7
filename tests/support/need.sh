# Sourced by the test helper scripts. `need PROGRAM PACKAGE` ends the script when PROGRAM is not
# on the PATH (or, given as a full path, not there), naming the Debian package that provides it:
# a missing install step reads as just that, not as a later failure to explain.
need() {
    if [[ "$1" == /* ]]; then
        [[ -x "$1" ]] && return 0
    else
        command -v "$1" >/dev/null 2>&1 && return 0
    fi
    echo "${0##*/}: the tests need the program $1: Debian package $2, which scripts/deps.sh" \
        "--test must install" >&2
    exit 125
}
