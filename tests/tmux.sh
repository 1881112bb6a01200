# SPDX-FileCopyrightText: 2026 The estrazione authors
#
# SPDX-License-Identifier: MIT

# shellcheck shell=bash
# Sourced by the terminal tests: a temporary folder $tmp, a tmux server of
# their own in it, and what the server's one window shows. Both go at exit,
# with all that runs in the server, and the script ends within its bound.

source "$(dirname "${BASH_SOURCE[0]}")/testing.sh"

tmp=$(mktemp -d)
socket=$tmp/tmux.sock
tm() { tmux -S "$socket" -f /dev/null "$@"; }

# The visible screen as a user sees it; $(screen) drops the empty lines
# below it. Blanks at the ends of lines cannot be seen, but where the cursor
# stands can: its line runs up to it, so a request that ends in a blank
# shows as one. With trim_blanks=1 no line runs up to the cursor.
# (tmux's own -N gives the written blanks on 3.3, every cell on 3.5.)
trim_blanks=0
# One tmux client gives both the cursor and the lines, in that order.
screen() {
    local cursor row=0 line
    {
        IFS= read -r cursor && [[ $cursor == *' '* ]] || return 1
        while IFS= read -r line; do
            line=${line%"${line##*[! ]}"}
            if ((!trim_blanks && row == ${cursor% *})); then
                printf -v line '%-*s' "${cursor#* }" "$line"
            fi
            printf '%s\n' "$line"
            row=$((row + 1))
        done
    } < <(tm display-message -p -t run '#{cursor_y} #{cursor_x}' \; capture-pane -p -t run 2>/dev/null)
}

screen_is() { [[ $(screen) == "$1" ]]; }
screen_has() { screen | grep -q -- "$1"; }

# shows TEXT: the screen comes to be exactly TEXT.
shows() {
    until_true screen_is "$1" && return 0
    printf '  expected:\n%s\n  shown:\n%s\n' "$1" "$(screen)" | sed 's/^/  | /'
    return 1
}

# The screen's last line, where the cursor stands.
last_line() {
    local shown
    shown=$(screen)
    printf '%s' "${shown##*$'\n'}"
}
last_line_is() { [[ $(last_line) == "$1" ]]; }

# For a shell in the window, whose prompt is "$ ": it begins the last line,
# maybe with more after it, or it stands there alone.
prompt_shown() { [[ $(last_line) == '$ '* ]]; }
prompt_back() { until_true last_line_is '$ '; }
type_line() { tm send-keys -t run -l "$1" \; send-keys -t run Enter; }

# same_settings BEFORE AFTER: the terminal settings saved in $tmp/AFTER, once
# written, are those saved in $tmp/BEFORE.
same_settings() { until_true test -s "$tmp/$2" && [[ $(<"$tmp/$1") == $(<"$tmp/$2") ]]; }

# The window's shell, by its id, and what runs below it.
pane_shell() { tm display-message -p -t run '#{pane_pid}' 2>/dev/null; }
below_shell() {
    local shell processes
    shell=$(pane_shell) && [[ -n $shell ]] || return 1
    mapfile -t processes < <(tree "$shell")
    ((${#processes[@]} < 2)) || printf '%s\n' "${processes[@]:1}"
}
# end_jobs: kills everything that the window's shell runs, by its id.
end_jobs() {
    local jobs
    mapfile -t jobs < <(below_shell)
    ((${#jobs[@]} == 0)) || kill -KILL "${jobs[@]}" 2>/dev/null
    return 0
}
# end_server: the server goes, and all that runs in it.
end_server() {
    local shell
    shell=$(pane_shell) && end_trees "$shell"
    tm kill-server 2>/dev/null
    return 0
}

# Every server the script started, with what runs in it: each has its
# socket in $tmp.
end_servers() {
    local socket
    for socket in "$tmp"/*.sock; do [[ -S $socket ]] && end_server; done
    return 0
}
at_exit rm -rf "$tmp"
at_exit end_servers
# A script that needs longer sets tmux_bound, in seconds, before it sources
# this, and a TIMEOUT to match in tests/CMakeLists.txt.
ends_within "${tmux_bound:-$script_bound}"
