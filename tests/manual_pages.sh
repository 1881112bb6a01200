#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The estrazione authors
#
# SPDX-License-Identifier: MIT

# The English and the Italian manual page are kept together: the same
# sections in the same order, the same numbered screens, the same texts of
# the program and the same examples, word for word.
# Usage: manual_pages.sh ENGLISH_PAGE ITALIAN_PAGE
set -u

english=$1
italian=$2

source "$(dirname "${BASH_SOURCE[0]}")/testing.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Each Italian section heading, and the English one it stands for.
headings_in_english() {
    sed -n 's/^\.SH *//p' "$1" | tr -d '"' | awk '
        BEGIN {
            english["NOME"] = "NAME"
            english["SINTASSI"] = "SYNOPSIS"
            english["DESCRIZIONE"] = "DESCRIPTION"
            english["STATO DI USCITA"] = "EXIT STATUS"
            english["NOTE"] = "NOTES"
            english["ESEMPI"] = "EXAMPLES"
            english["VEDERE ANCHE"] = "SEE ALSO"
        }
        { print ($0 in english) ? english[$0] : $0 }'
}
# The numbered paragraphs' labels.
numbers() { sed -n 's/^\.IP *//p' "$1"; }
# What stands in bold: the program's name and its own texts.
program_texts() { sed -n -E 's/^\.B (.*)/\1/p; s/^\.RB [^"]*"([^"]*)".*/\1/p' "$1"; }
# Every example, line for line.
examples() { awk '/^\.EX/ { inside = 1; print "--"; next } /^\.EE/ { inside = 0 } inside' "$1"; }

# same WHAT: WHAT comes out alike from both pages.
same() {
    diff <("$1" "$english") <("$1" "$italian") >"$tmp/diff" && [[ -n $("$1" "$english") ]] && return 0
    sed 's/^/  /' "$tmp/diff"
    return 1
}
check "both pages have the same sections, in the same order" same headings_in_english
check "both pages number the same screens" same numbers
check "both pages show the program's texts alike" same program_texts
check "both pages give the same examples" same examples

finish
