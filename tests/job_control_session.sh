#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The estrazione authors
#
# SPDX-License-Identifier: MIT

# Ctrl-Z and fg at a pause when the program is not alone in its job: started
# by sh -c, by a script and by bash -c that go on afterwards, from an
# interactive bash, dash and busybox ash in tmux. The parent stops at once,
# and the shell takes the terminal back while the program may still be
# giving it its settings back; that is a race, so each way is tried many
# times. The three shells run side by side, each in a tmux server and a
# folder of its own.
# Usage: job_control_session.sh PROGRAM ROUNDS
set -u

program=$1
rounds=$2

source "$(dirname "${BASH_SOURCE[0]}")/tmux.sh"
source "$(dirname "${BASH_SOURCE[0]}")/texts.sh"

printf '#!/bin/sh\n%s\ntrue\n' "$program" >"$tmp/script"
chmod +x "$tmp/script"

# type_after_prompt LINE: typed once the shell's prompt shows. busybox ash asks
# the terminal where the cursor is as it writes its prompt, and tmux answers
# as it shows it: typed sooner, the line may come before the answer, which
# then goes to the program as a key, where a user's slower keys never
# would.
type_after_prompt() { prompt_back && type_line "$1"; }

# A shell of the kind given, alone in a window of a server of its own, with
# $home its folder.
servers=0
start_shell() {
    end_server
    servers=$((servers + 1))
    socket=$tmp/${home##*/}-$servers.sock
    start_server \
        "env -i PATH=/usr/bin:/bin HOME='$home' HISTFILE= PS1='\$ ' $1"
    prompt_back || { echo "  $1 did not start"; return 1; }
    type_after_prompt "stty -g >$home/found"
    prompt_back
}

# Up to the first pause.
at_first_pause() {
    shows "$prompt" && tm send-keys -t run 25 Enter && shows "$prompt"$'25\n'"$request"
}

# What a stuck round leaves: a parent and a program, stopped or waiting.
# Both go, by their ids; what was typed for them may then stand on the
# shell's line.
clear_up() {
    end_jobs
    until_true prompt_shown
    set_back
}
# The terminal as found, after a round that left it otherwise: Ctrl-C drops
# whatever stands on the shell's line.
set_back() {
    tm send-keys -t run C-c
    type_after_prompt "stty \$(cat $home/found)"
    prompt_back
}

# The result screen waits: a line begins with its second number, and one
# with the request.
result_screen_waits() {
    local shown
    read_screen || return 1
    shown=$'\n'$shown
    [[ $shown == *$'\n'"$second_label"* && $shown == *$'\n'"$request"* ]]
}

# as_found NAME: the shell's next command finds the terminal as found. With
# the shell left in the program's mode, a shell that asks where the cursor
# is finds the terminal's answer on its line, and the command goes wrong.
# A shell runs stty well within 5 s; the wait is short, since a command gone
# wrong writes nothing, and ash's race makes that happen often.
as_found() {
    local bound=5
    rm -f "$home/$1"
    type_after_prompt "stty -g >$home/$1"
    same_settings "${home##*/}/found" "${home##*/}/$1" && return 0
    screen | sed 's/^/  | /'
    set_back
    return 1
}

# One round: Ctrl-Z at the first pause, fg, and a key for each screen, then
# the shell's next command. Stuck, when after fg the request does not show
# again or a key does not take the run on; astray, when the terminal is not
# as found while the program is stopped; spoilt, when it is not after the
# run.
stuck=0
astray=0
spoilt=0
one_round() {
    local launcher=$1
    type_after_prompt "$launcher"
    at_first_pause || return 1
    tm send-keys -t run C-z
    until_true prompt_shown || return 1
    as_found stopped || astray=$((astray + 1))
    type_after_prompt "fg"
    if ! until_true last_line_is "$request"; then
        echo "  after fg the request does not show again on a line of its own"
        stuck=$((stuck + 1))
        return 1
    fi
    tm send-keys -t run x
    if ! until_true screen_is "$request"; then
        echo "  after fg a key does not take the run on"
        stuck=$((stuck + 1))
        return 1
    fi
    tm send-keys -t run x
    # The key counts only once its request shows.
    until_true result_screen_waits || return 1
    tm send-keys -t run x
    until_true prompt_shown || return 1
    as_found after || spoilt=$((spoilt + 1))
}

# rounds_in SHELL PARENT LAUNCHER. A round that sticks ends them: the rest
# would only wait out their bounds.
rounds_in() {
    local shell=$1 parent=$2 launcher=$3 round tried=0
    stuck=0
    astray=0
    spoilt=0
    check "$shell: the shell starts" start_shell "$shell" || return 1
    for ((round = 0; round < rounds; round++)); do
        tried=$((tried + 1))
        if ! one_round "$launcher"; then
            screen | sed 's/^/  | /'
            clear_up
            ((stuck)) && break
            check "$shell, $parent: round $round goes from the first pause to the prompt" false
            return 1
        fi
    done
    check "$shell, $parent: after fg the request shows again, and a key takes the run on ($stuck stuck of $tried)" \
        test "$stuck" = 0
    check "$shell, $parent: while stopped the terminal is as found ($astray astray of $tried)" \
        test "$astray" = 0
    check "$shell, $parent: after the run the shell's next command finds the terminal as found ($spoilt spoilt of $((tried - stuck)))" \
        test "$spoilt" = 0
}

# Each shell's rounds, in its own process: its lines go to its log, its
# counts to a file.
shell_rounds() { # SHELL NUMBER
    home=$tmp/shell-$2
    mkdir -p "$home"
    rounds_in "$1" "sh -c" "sh -c '$program; true'"
    rounds_in "$1" "a script" "$tmp/script"
    rounds_in "$1" "bash -c" "bash -c '$program; true'"
    echo "$passes $failures" >"$home/counts"
}

# Cut short at the bound: what each shell's rounds have said by then.
cases_so_far() { logged_so_far "$tmp"/shell-*/log; }

export LC_ALL=C.UTF-8
shells=("bash --norc --noprofile -i" "dash -i" "busybox ash -i")
workers=()
for ((i = 0; i < ${#shells[@]}; i++)); do
    mkdir -p "$tmp/shell-$i"
    shell_rounds "${shells[i]}" "$i" >"$tmp/shell-$i/log" 2>&1 &
    workers+=($!)
done
for ((i = 0; i < ${#shells[@]}; i++)); do
    gathered "${workers[i]}" "$tmp/shell-$i/log" "$tmp/shell-$i/counts" "${shells[i]}"
done

# bg: in the background the program changes nothing on the terminal; it
# stops when it needs it, and fg takes up the pause again.
bg_then_fg() {
    home=$tmp/bg
    mkdir -p "$home"
    check "bg: the shell starts" start_shell "bash --norc --noprofile -i" || return 1
    type_after_prompt "sh -c '$program; true'"
    check "bg: the run reaches its first pause" at_first_pause || return 1
    tm send-keys -t run C-z
    check "bg: Ctrl-Z gives the shell back" prompt_back || return 1
    type_after_prompt "bg"
    check "bg: the program stops again, wanting the terminal" until_true program_stopped || return 1
    type_after_prompt "stty -g >$home/background"
    check "bg: the terminal is as found" same_settings bg/found bg/background
    type_after_prompt "fg"
    check "bg: after fg the request shows again on a line of its own" \
        until_true last_line_is "$request" || return 1
    tm send-keys -t run x
    check "bg: after fg the pause takes the next key" shows "$request" || return 1
    tm send-keys -t run x x
    prompt_back
}
bg_then_fg || clear_up

finish
