#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The estrazione authors
#
# SPDX-License-Identifier: MIT

# The Windows zip as users get it, found in the build folder given: unpacked,
# its LEGGIMI.txt and LICENSE.txt checked, and the executable in it run
# under wine.
# Usage: packages.sh BUILD_FOLDER WINE GENERATOR_VALUES
set -u

folder=$1
wine=$2
generator_values=$3
here=$(dirname "${BASH_SOURCE[0]}")
tmp=$(mktemp -d)

source "$here/testing.sh"
at_exit rm -rf "$tmp"
ends_within "$script_bound"

# The one package of its kind in the folder: built just before, by the
# fixture that builds the packages.
the_package() {
    local found
    mapfile -t found < <(compgen -G "$folder/$1")
    if ((${#found[@]} != 1)); then
        echo "not ok - one package $1 in $folder (found: ${found[*]})"
        exit 1
    fi
    echo "${found[0]}"
}

# The piped runs of a program, their lines set in.
piped_runs() {
    bash "$here/piped_runs.sh" "$@" >"$tmp/piped.log" 2>&1
    local status=$?
    sed 's/^/    /' "$tmp/piped.log"
    return $status
}

windows_zip() {
    local zip unpacked readme
    zip=$(the_package 'estrazione-*-win32.zip') || exit 1
    unzip -q "$zip" -d "$tmp/zip"
    unpacked=$(find "$tmp/zip" -name estrazione.exe)
    readme=$(dirname "$unpacked")/LEGGIMI.txt
    check "the zip holds the executable and LEGGIMI.txt" test -f "$unpacked" -a -f "$readme"
    # Every line, the last one too (whose line end $(...) drops), ends in CR LF.
    every_line_ends_in_crlf() {
        [[ -s $1 && $(grep -c $'\r$' "$1") == $(wc -l <"$1") && -z $(tail -c 1 "$1") ]]
    }
    check "LEGGIMI.txt has CRLF line ends" every_line_ends_in_crlf "$readme"
    check "LEGGIMI.txt is valid UTF-8" iconv -f UTF-8 -t UTF-8 "$readme" -o /dev/null
    # Notepad before Windows 10 1903 reads a text without one in the ANSI code page.
    starts_with_bom() { [[ $(head -c 3 "$1" | od -An -tx1 | tr -d ' \n') == efbbbf ]]; }
    check "LEGGIMI.txt starts with a UTF-8 byte order mark" starts_with_bom "$readme"
    check "the zip holds no Markdown file" test -z "$(find "$tmp/zip" -iname '*.md')"
    local licence
    licence=$(dirname "$unpacked")/LICENSE.txt
    check "LICENSE.txt has CRLF line ends" every_line_ends_in_crlf "$licence"
    check "LICENSE.txt is the licence, word for word" \
        bash -c "tr -d '\r' <'$licence' | cmp - '$here/../LICENSE'"
    check "the unpacked executable runs under wine through a pipe" \
        piped_runs --wine "$wine" "$unpacked" "$generator_values"
}

windows_zip

finish
