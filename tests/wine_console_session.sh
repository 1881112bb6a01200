#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The estrazione authors
#
# SPDX-License-Identifier: MIT

# The Windows build as a user meets it: wine's console in a real terminal
# emulator (tmux), the test typing into it and reading the screen. "cls" and
# "pause" go to wine's own command interpreter.
# Usage: wine_console_session.sh WINE PROGRAM GENERATOR_VALUES
set -u

wine=$1
program=$2
generator_values=$3

source "$(dirname "${BASH_SOURCE[0]}")/tmux.sh"
source "$(dirname "${BASH_SOURCE[0]}")/texts.sh"

# Wine's console leaves out the blanks at line ends; starting it is slow.
trim_blanks=1
bound=60

request=$(bounded "$wine" cmd.exe /c pause </dev/null | sed 's/ *$//')
read -r first second < <(bounded "$wine" "$generator_values" | tr -d '\r')
prompt=${prompt% } # as the console shows it, without its trailing blank
result_screen=$(printf '%s%d\n%s%d\n%s' "$first_label" $((first % 11)) "$second_label" $((second % 25)) "$request")

export LC_ALL=C.UTF-8
start_server "'$wine' '$program'; echo \$? >'$tmp/status'"

check "the limit entry screen shows the prompt alone" shows "$prompt" &&
    tm send-keys -t run 25 Enter &&
    check "the typed limit stands on the prompt's line, the request below" \
        shows "$prompt 25"$'\n'"$request" &&
    tm send-keys -t run x &&
    check "the draw screen shows the request alone" shows "$request" &&
    tm send-keys -t run x &&
    check "the result screen shows the two lines, then the request" shows "$result_screen" &&
    tm send-keys -t run x &&
    check "the run ends with status 0" file_holds "$tmp/status" 0

finish
