#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The estrazione authors
#
# SPDX-License-Identifier: MIT

# The whole program driven through pipes and files, as a script would drive it.
# Usage: piped_runs.sh [--wine WINE] PROGRAM GENERATOR_VALUES [STATUS_FLAGS]
# With --wine, PROGRAM and GENERATOR_VALUES are Windows programs run under WINE.
# With STATUS_FLAGS (tests/status_flags.cpp), runs on a non-blocking pipe too.
set -u

wine=()
if [[ $1 == --wine ]]; then
    wine=("$2")
    shift 2
fi
program=$1
generator_values=$2
status_flags=${3:-}
tmp=$(mktemp -d)

source "$(dirname "${BASH_SOURCE[0]}")/testing.sh"
source "$(dirname "${BASH_SOURCE[0]}")/texts.sh"
at_exit rm -rf "$tmp"
ends_within "$script_bound"
# Each wait on the program, and each run of it, ends within this; wine
# starts slowly.
bound=20

# What one pause writes when its input has ended: our own on POSIX, the
# command interpreter's on Windows.
if ((${#wine[@]})); then
    pause=$(bounded "${wine[@]}" cmd.exe /c pause </dev/null)
    eol=$'\r\n'
else
    pause=$request$'\n'
    eol=$'\n'
fi
request=${pause%$'\n'}
read -r first second < <(bounded "${wine[@]}" "$generator_values" | tr -d '\r')

# The result lines of a run whose limit ends up as $1.
result_lines() {
    local limit=$1 secondNumber=0
    ((limit == 0)) || secondNumber=$((second % limit))
    printf '%s%d%s%s%d%s' "$first_label" $((first % 11)) "$eol" "$second_label" "$secondNumber" "$eol"
}

# The whole output of a run whose limit ends up as $1.
expected_output() {
    printf '%s%s%s' "$prompt" "$pause" "$pause"
    result_lines "$1"
    printf '%s' "$pause"
}

# run NAME INPUT_FILE [ARG...]: one run, its output in $tmp/NAME.out.
run() {
    local name=$1 input=$2
    shift 2
    bounded "${wine[@]}" "$program" "$@" <"$input" >"$tmp/$name.out" 2>"$tmp/$name.err"
    echo $? >"$tmp/$name.status"
}

same_as_expected() { # NAME LIMIT
    if [[ $(cat "$tmp/$1.status") != 0 ]]; then
        echo "  exit status $(cat "$tmp/$1.status")"
        return 1
    fi
    diff <(expected_output "$2") "$tmp/$1.out" >"$tmp/$1.diff" || {
        sed 's/^/  /' "$tmp/$1.diff"
        return 1
    }
}

# Typed limits, and the limit each leaves for the draw.
while IFS='|' read -r name typed limit; do
    printf '%b' "$typed" >"$tmp/$name.in"
    run "$name" "$tmp/$name.in"
    check "typed $name" same_as_expected "$name" "$limit"
done <<'CASES'
25|25\n|25
line ended by CR LF|25\r\n|25
100|100\n|100
one|1\n|1
minus five|-5\n|-5
plus seven|+7\n|7
trailing letters|12abc\n|12
blank lines first|\n\n  42\n|42
letters|abc\n|0
letters before a number|abc 5\n|0
zero|0\n|0
empty input||0
too large|99999999999\n|2147483647
too small|-99999999999\n|-2147483648
more lines after the number|25\n7\nmore\n|25
CASES

run null /dev/null
check "input from /dev/null" same_as_expected null 0
bounded "${wine[@]}" "$program" <&- >"$tmp/closed-input.out" 2>/dev/null
echo $? >"$tmp/closed-input.status"
check "closed input" same_as_expected closed-input 0

# run_then_cat NAME: a run from $tmp/NAME.in, then cat reads into
# $tmp/NAME.rest what the program left unread of it.
run_then_cat() {
    {
        bounded "${wine[@]}" "$program" >"$tmp/$1.out" 2>"$tmp/$1.err"
        echo $? >"$tmp/$1.status"
        cat >"$tmp/$1.rest"
    } <"$tmp/$1.in"
}

# A pause reads from the descriptor, after the limit's read took in what
# it could: here all of it, so each pause finds the end of input.
printf '25\nabcdef\n' >"$tmp/taken.in"
run_then_cat taken
check "the limit's read takes the whole file, and the run still shows every screen" \
    same_as_expected taken 25
check "the pauses find nothing left of that file to read" test ! -s "$tmp/taken.rest"

# On POSIX the limit's read takes 8,192 bytes, glibc's BUFSIZ, of a longer
# file: the three pauses take the next three, and the last 808 are left.
if ((${#wine[@]} == 0)); then
    { printf '25\n' && seq 3000 | head -c 9000; } >"$tmp/long.in"
    run_then_cat long
    check "from a file of 9,003 bytes the run still shows every screen" same_as_expected long 25
    check "the limit's read takes 8,192 bytes and each pause one, leaving the last 808" \
        cmp -s <(tail -c 808 "$tmp/long.in") "$tmp/long.rest"
fi

# The draw depends on nothing but the limit.
run again "$tmp/25.in"
check "two runs give the same output" cmp -s "$tmp/25.out" "$tmp/again.out"
run arguments "$tmp/25.in" --help '/?' -x 100 ''
check "arguments change nothing" same_as_expected arguments 25

# Writes that fail are not the run's failure.
bounded "${wine[@]}" "$program" <"$tmp/25.in" >&- 2>/dev/null
check "closed output ends with status 0" test $? = 0
bounded "${wine[@]}" "$program" <"$tmp/25.in" >/dev/full 2>/dev/null
check "full output ends with status 0" test $? = 0

# shown_times NAME TEXT COUNT: TEXT stands COUNT times in NAME's output so far.
shown_times() { (($(grep -o -F -- "$2" "$tmp/$1.out" | wc -l) >= $3)); }

# key_by_key NAME [non-blocking]: a run fed through a pipe that stays open,
# the limit once the prompt is there and then a key at each request. Each
# pause takes one key, and what the limit's read took in beyond the number is
# no key. With non-blocking, the pipe is left so first, as other programs may
# leave it, and must stay so.
key_by_key() {
    local name=$1 mode=${2:-} keys input pid paused=0 key
    mkfifo "$tmp/$name.fifo"
    # shellcheck disable=SC2094 # both ends of one FIFO, on purpose
    exec {keys}<>"$tmp/$name.fifo" {input}<"$tmp/$name.fifo"
    [[ $mode == non-blocking ]] && "$status_flags" set-nonblocking <&$input
    "${wine[@]}" "$program" <&$input >"$tmp/$name.out" &
    pid=$!
    # One write, so that the rest of the line comes with the number. bash's
    # printf writes line by line, cat from a file writes what it read.
    printf '25\nabc\n' >"$tmp/$name.limit"
    if until_true shown_times "$name" "$prompt" 1; then
        cat "$tmp/$name.limit" >&"$keys"
        for key in 1 2 3; do
            until_true shown_times "$name" "$request" $((paused + 1)) || break
            paused=$((paused + 1))
            printf '%s' "$key" >&"$keys"
        done
    fi
    # A run that stopped short waits for good: it goes at once.
    if ((paused == 3)); then
        has_ended "$pid"
    else
        kill -KILL "$pid"
    fi
    wait "$pid"
    echo $? >"$tmp/$name.status"
    check "$name: each pause waits for a key of its own" test "$paused" = 3
    check "$name: the keys were taken, one per pause" bash -c "! read -r -t 0 <&$keys"
    check "$name: the run draws with the limit fed" same_as_expected "$name" 25
    if [[ $mode == non-blocking ]]; then
        check "$name: the pipe is left non-blocking" \
            test "$("$status_flags" show <&$input)" = non-blocking
    fi
    exec {keys}>&- {input}<&-
}
key_by_key "fed key by key"
if [[ -n $status_flags ]]; then
    key_by_key "non-blocking pipe fed key by key" non-blocking
fi

# On POSIX the console commands are carried out inside the program: a run
# starts no process of its own.
only_one_program_started() {
    # LeakSanitizer, in the sanitizer build, cannot work under ptrace.
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
        bounded strace -f -qq -e trace=execve,fork,vfork -e signal=none -o "$tmp/processes" \
        "$program" <"$tmp/25.in" >/dev/null 2>"$tmp/strace.err" &&
        [[ $(grep -c -E 'execve|fork' "$tmp/processes") == 1 ]] && return 0
    sed 's/^/  /' "$tmp/strace.err" "$tmp/processes"
    return 1
}
if ((${#wine[@]} == 0)); then
    check "a run starts no other process" only_one_program_started
fi

# Without a command interpreter the screens still run, and the run ends well.
if ((${#wine[@]})); then
    WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-};cmd.exe=d" run no-interpreter "$tmp/25.in"
    check "without an interpreter the run ends with status 0" \
        test "$(cat "$tmp/no-interpreter.status")" = 0
    check "without an interpreter the screens still show the prompt and the result" \
        cmp -s <(printf '%s' "$prompt" && result_lines 25) \
        "$tmp/no-interpreter.out"
fi

finish
