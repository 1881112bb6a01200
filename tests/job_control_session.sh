#!/usr/bin/env bash
# Ctrl-Z and fg at a pause when the program is not alone in its job: started
# by sh -c and by a script that go on afterwards, from an interactive bash
# and dash in tmux. The parent stops at once, and the shell takes the
# terminal back while the program may still be giving it its settings back;
# that is a race, so each way is tried many times.
# Usage: job_control_session.sh PROGRAM ROUNDS
set -u

program=$1
rounds=$2

source "$(dirname "${BASH_SOURCE[0]}")/tmux.sh"

prompt='Limite estrazione secondo numero: '
request='Premere un tasto per continuare . . . '

printf '#!/bin/sh\n%s\ntrue\n' "$program" >"$tmp/script"
chmod +x "$tmp/script"

# A shell of the kind given, alone in a window of a server of its own.
servers=0
start_shell() {
    tm kill-server 2>/dev/null
    servers=$((servers + 1))
    socket=$tmp/tmux-$servers.sock
    tm new-session -d -x 80 -y 24 -s run \
        "env -i PATH=/usr/bin:/bin HOME='$tmp' HISTFILE= PS1='\$ ' $1"
    prompt_back || { echo "  $1 did not start"; return 1; }
    type_line "stty -g >$tmp/found"
    prompt_back
}

# Up to the first pause.
at_first_pause() {
    shows "$prompt" && tm send-keys -t run 25 Enter && shows "$prompt"$'25\n'"$request"
}

# What a stuck round leaves: a program stopped again, and a shell waiting on
# its parent. Ctrl-Z gets the shell back; both go.
clear_up() {
    tm send-keys -t run C-z
    prompt_back
    pkill -KILL -x -f -- "$program"
    type_line "kill -KILL %1 2>/dev/null; stty sane"
    prompt_back
}

result_screen_waits() { screen_has '^N2: ' && screen_has "^$request"; }

# One round: Ctrl-Z at the first pause, fg, and a key for each screen.
# Stuck, when the key after fg does not take the run on; astray, when the
# terminal is not as found while the program is stopped.
stuck=0
astray=0
one_round() {
    local launcher=$1
    type_line "$launcher"
    at_first_pause || return 1
    tm send-keys -t run C-z
    prompt_back || return 1
    rm -f "$tmp/stopped"
    type_line "stty -g >$tmp/stopped"
    same_settings found stopped || astray=$((astray + 1))
    type_line "fg"
    tm send-keys -t run x
    if ! until_true screen_is "$request"; then
        stuck=$((stuck + 1))
        clear_up
        return 0
    fi
    tm send-keys -t run x
    # The key counts only once its request shows.
    until_true result_screen_waits || return 1
    tm send-keys -t run x
    prompt_back
}

# rounds_in SHELL PARENT LAUNCHER
rounds_in() {
    local shell=$1 parent=$2 launcher=$3 round
    stuck=0
    astray=0
    check "$shell: the shell starts" start_shell "$shell" || return 1
    for ((round = 0; round < rounds; round++)); do
        if ! one_round "$launcher"; then
            screen | sed 's/^/  | /'
            clear_up
            check "$shell, $parent: round $round goes from the first pause to the prompt" false
            return 1
        fi
    done
    check "$shell, $parent: after fg the pause takes the next key ($stuck stuck of $rounds)" \
        test "$stuck" = 0
    check "$shell, $parent: while stopped the terminal is as found ($astray astray of $rounds)" \
        test "$astray" = 0
}

export LC_ALL=C.UTF-8
for shell in "bash --norc --noprofile -i" "dash -i"; do
    rounds_in "$shell" "sh -c" "sh -c '$program; true'"
    rounds_in "$shell" "a script" "$tmp/script"
done

program_stopped() {
    local pid
    pid=$(pgrep -x -f -- "$program") && [[ $(ps -o stat= -p "$pid") == T* ]]
}

# bg: in the background the program changes nothing on the terminal; it
# stops when it needs it, and fg takes up the pause again.
bg_then_fg() {
    check "bg: the shell starts" start_shell "bash --norc --noprofile -i" || return 1
    type_line "sh -c '$program; true'"
    check "bg: the run reaches its first pause" at_first_pause || return 1
    tm send-keys -t run C-z
    check "bg: Ctrl-Z gives the shell back" prompt_back || return 1
    type_line "bg"
    check "bg: the program stops again, wanting the terminal" until_true program_stopped || return 1
    prompt_back
    type_line "stty -g >$tmp/background"
    check "bg: the terminal is as found" same_settings found background
    type_line "fg"
    tm send-keys -t run x
    check "bg: after fg the pause takes the next key" shows "$request" || return 1
    tm send-keys -t run x x
    prompt_back
}
bg_then_fg

finish
