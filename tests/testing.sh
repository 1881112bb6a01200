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

# bounded COMMAND...: runs it, but for no longer than $bound seconds; a
# command cut short ends with status 124.
bounded() { timeout --kill-after=5 "$bound" "$@"; }

# stopped PID: the background process PID has ended within $bound seconds,
# or is killed.
gone() { ! kill -0 "$1" 2>/dev/null; }
stopped() {
    until_true gone "$1" && return 0
    echo "  still running after ${bound} s, so killed"
    kill -KILL "$1" 2>/dev/null
    return 1
}

file_is() { [[ -s $1 && $(cat "$1") == "$2" ]]; }

# file_holds FILE TEXT: FILE comes to hold exactly TEXT.
file_holds() { until_true file_is "$1" "$2"; }

# The closing line, and the script's status.
finish() {
    echo "$passes passed, $failures failed"
    ((failures == 0))
}
