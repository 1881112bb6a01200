# shellcheck shell=bash
# Sourced by the test scripts: a line per check, a count at the end.

passes=0
failures=0

# check NAME COMMAND...: passes when the command succeeds.
check() {
    local name=$1
    shift
    if "$@"; then
        echo "ok - $name"
        passes=$((passes + 1))
    else
        echo "not ok - $name"
        failures=$((failures + 1))
        return 1
    fi
}

# until_true COMMAND...: polls the command until it succeeds, within
# $bound seconds.
bound=10
until_true() {
    local deadline=$((SECONDS + bound))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.02
    done
}

file_is() { [[ -s $1 && $(cat "$1") == "$2" ]]; }

# file_holds FILE TEXT: FILE comes to hold exactly TEXT.
file_holds() { until_true file_is "$1" "$2"; }

# The closing line, and the script's status.
finish() {
    echo "$passes passed, $failures failed"
    ((failures == 0))
}
