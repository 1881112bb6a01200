#!/usr/bin/env bash
# The packages as users get them, each found in the build folder given:
# - deb: the Debian package checked by lintian and hardening-check, with its
#   manual pages;
# - install: the Debian package installed into this machine, run and
#   removed, as root or through sudo; skipped (77) where neither may be;
# - zip: the Windows zip unpacked and run under wine.
# Usage: packages.sh deb|install BUILD_FOLDER GENERATOR_VALUES
#        packages.sh zip BUILD_FOLDER WINE GENERATOR_VALUES
set -u

part=$1
folder=$2
here=$(dirname "${BASH_SOURCE[0]}")
tmp=$(mktemp -d)

source "$here/testing.sh"
# Waiting for another package manager, as ./check does.
source "$here/../scripts/require.sh"
at_exit rm -rf "$tmp"
# Installing may first wait for another package manager's lock.
if [[ $part == install ]]; then
    ends_within $((script_bound + package_lock_wait))
else
    ends_within "$script_bound"
fi
# Each tool run on a package ends within this: lintian takes its time on a
# busy machine.
bound=120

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

english_page=/usr/share/man/man1/estrazione.1.gz
italian_page=/usr/share/man/it/man1/estrazione.1.gz
# man_finds PAGE [OPTION...]: man, asked for estrazione, finds PAGE.
man_finds() {
    local page=$1
    shift
    [[ $(bounded man "$@" -w estrazione 2>/dev/null) == "$page" ]]
}
# Rendered as man renders it in a UTF-8 terminal, without a word of warning.
reads_cleanly() { [[ -z $(bounded man --warnings -E UTF-8 -l "$1" 2>&1 >/dev/null) ]]; }

debian_package() {
    local deb
    deb=$(the_package 'estrazione_*.deb') || exit 1
    # Every tag lintian shows, informational ones included; only those may be.
    bounded lintian --display-info "$deb" >"$tmp/lintian" 2>&1
    sed 's/^/  lintian: /' "$tmp/lintian"
    only_informational() { ! grep -E '^[A-Z]: ' "$tmp/lintian" | grep -qv '^I: '; }
    check "lintian finds nothing but informational tags" only_informational

    dpkg-deb -x "$deb" "$tmp/deb"
    for page in "$english_page" "$italian_page"; do
        check "the package holds ${page#/usr/share/}" test -f "$tmp/deb$page"
        check "${page#/usr/share/} reads without warnings" reads_cleanly "$tmp/deb$page"
    done
    bounded hardening-check "$tmp/deb/usr/bin/estrazione" >"$tmp/hardening" 2>&1
    sed 's/^/  /' "$tmp/hardening"
    hardened() { grep -qx " $1: yes" "$tmp/hardening"; }
    for property in "Position Independent Executable" "Stack protected" \
        "Read-only relocations" "Immediate binding"; do
        check "hardening-check: $property" hardened "$property"
    done
    check "the packaged program has no .comment section" \
        bash -c "! objdump -h '$tmp/deb/usr/bin/estrazione' | grep -qw .comment"
}

installed_package() {
    local deb generator_values=$1 as_root=()
    deb=$(the_package 'estrazione_*.deb') || exit 1
    if ((EUID != 0)); then
        if ! sudo -n true 2>/dev/null; then
            echo "-- skipped: installing the package needs root, or sudo without a password"
            exit 77
        fi
        as_root=(sudo -n)
    fi
    # dpkg runs ldconfig and friends from the sbin folders, which a bare
    # environment may leave off PATH. It fails at once where another holds
    # its lock: we wait for that first.
    local dpkg=(with_package_manager $((SECONDS + package_lock_wait))
        "${as_root[@]}" env "PATH=$PATH:/usr/local/sbin:/usr/sbin:/sbin" dpkg)
    nothing_left() {
        [[ $(dpkg-query -W -f='${db:Status-Status}' estrazione 2>/dev/null) != installed ]] &&
            ! test -e /usr/bin/estrazione && ! test -e "$english_page" &&
            ! test -e "$italian_page" && ! test -e /usr/share/doc/estrazione
    }
    check "the package installs" "${dpkg[@]}" -i "$deb" || return
    check "the installed program runs through a pipe" piped_runs /usr/bin/estrazione "$generator_values"
    check "man finds its page" man_finds "$english_page"
    check "man -L it finds its Italian page" man_finds "$italian_page" -L it
    # An Italian locale of our own, as a user who reads Italian has one.
    mkdir "$tmp/locale"
    localedef -i it_IT -f UTF-8 "$tmp/locale/it_IT.UTF-8" 2>/dev/null
    in_italian() { LOCPATH=$tmp/locale LC_ALL=it_IT.UTF-8 "$@"; }
    check "under an Italian locale man finds the Italian page" in_italian man_finds "$italian_page"
    check "the package is removed" "${dpkg[@]}" -r estrazione
    check "nothing of it is left" nothing_left
}

windows_zip() {
    local zip wine=$1 generator_values=$2 unpacked readme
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
    check "the unpacked executable runs under wine through a pipe" \
        piped_runs --wine "$wine" "$unpacked" "$generator_values"
}

case $part in
    deb) debian_package ;;
    install) installed_package "$3" ;;
    zip) windows_zip "$3" "$4" ;;
    *)
        echo "packages.sh: no part $part" >&2
        exit 2
        ;;
esac

finish
