#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The estrazione authors
#
# SPDX-License-Identifier: MIT

# The manual pages of the installed package, as man finds and shows them:
# the English one, the Italian one with -L it and under an Italian locale,
# each rendered without a word of warning.
# Usage: installed_pages.sh
set -u

tmp=$(mktemp -d)
source "$(dirname "${BASH_SOURCE[0]}")/testing.sh"
at_exit rm -rf "$tmp"
ends_within "$script_bound"
# man's first run on a machine may take its time.
bound=60
# The English page is the one for a locale without a language of its own.
export LC_ALL=C.UTF-8
unset LANGUAGE MANOPT MANPATH

english_page=/usr/share/man/man1/estrazione.1.gz
italian_page=/usr/share/man/it/man1/estrazione.1.gz
# man_finds PAGE MAN...: that man command, asked for estrazione, finds PAGE.
man_finds() {
    local page=$1
    shift
    [[ $(bounded "$@" -w estrazione 2>/dev/null) == "$page" ]]
}
# Rendered as man renders it in a UTF-8 terminal, without a word of warning.
reads_cleanly() { [[ -z $(bounded man --warnings -E UTF-8 -l "$1" 2>&1 >/dev/null) ]]; }

for page in "$english_page" "$italian_page"; do
    check "${page#/usr/share/} reads without warnings" reads_cleanly "$page"
done
check "man finds its page" man_finds "$english_page" man
check "man -L it finds its Italian page" man_finds "$italian_page" man -L it
# An Italian locale of our own, as a user who reads Italian has one; man
# without it shows the English page.
mkdir "$tmp/locale"
check "an Italian locale is made" localedef -i it_IT -f UTF-8 "$tmp/locale/it_IT.UTF-8"
check "under an Italian locale man finds the Italian page" \
    man_finds "$italian_page" env LOCPATH="$tmp/locale" LC_ALL=it_IT.UTF-8 man

finish
