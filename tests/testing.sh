# Sourced by the test scripts: a line per check, a count at the end.

failures=0

# check NAME COMMAND...: passes when the command succeeds.
check() {
    local name=$1
    shift
    if "$@"; then
        echo "ok - $name"
    else
        echo "not ok - $name"
        failures=$((failures + 1))
        return 1
    fi
}

# until_true COMMAND...: polls the command until it succeeds, within a bound.
until_true() {
    local deadline=$((SECONDS + 10))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.02
    done
}

# The closing line, and the script's status.
finish() {
    echo "$failures failed"
    ((failures == 0))
}
