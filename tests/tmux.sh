# shellcheck shell=bash
# Sourced by the terminal tests: a temporary folder $tmp, a tmux server of
# their own in it, and what the server's one window shows. Both go at exit.

source "$(dirname "${BASH_SOURCE[0]}")/testing.sh"

tmp=$(mktemp -d)
socket=$tmp/tmux.sock
tm() { tmux -S "$socket" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null; rm -rf "$tmp"' EXIT

# The visible screen; $(screen) drops the empty lines below it. With
# trim_blanks=1, the blanks at the ends of lines go too.
trim_blanks=0
screen() {
    if ((trim_blanks)); then
        tm capture-pane -p -t run | sed 's/ *$//'
    else
        tm capture-pane -p -N -t run
    fi
}

screen_is() { [[ $(screen) == "$1" ]]; }

# shows TEXT: the screen comes to be exactly TEXT.
shows() {
    until_true screen_is "$1" && return 0
    printf '  expected:\n%s\n  shown:\n%s\n' "$1" "$(screen)" | sed 's/^/  | /'
    return 1
}
