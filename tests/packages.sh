#!/usr/bin/env bash
# The packages as users get them: the Debian package checked by lintian and
# hardening-check, then, as root, installed into this machine, run and
# removed; the Windows zip unpacked and run under wine.
# Usage: packages.sh DEB GENERATOR_VALUES ZIP WINE WINDOWS_GENERATOR_VALUES
set -u

deb=$1
generator_values=$2
zip=$3
wine=$4
windows_generator_values=$5
here=$(dirname "${BASH_SOURCE[0]}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

source "$here/testing.sh"

# dpkg runs ldconfig and friends from the sbin folders, which a bare
# environment may leave off PATH.
export PATH=$PATH:/usr/local/sbin:/usr/sbin:/sbin

# The piped runs of the installed program, their lines set in.
piped_runs() {
    bash "$here/piped_runs.sh" "$@" >"$tmp/piped.log" 2>&1
    local status=$?
    sed 's/^/    /' "$tmp/piped.log"
    return $status
}

installed_page() { [[ $(man -w estrazione 2>/dev/null) == /usr/share/man/man1/estrazione.1.gz ]]; }
page_reads_cleanly() { [[ -z $(man --warnings -l /usr/share/man/man1/estrazione.1.gz 2>&1 >/dev/null) ]]; }
gone() {
    [[ $(dpkg-query -W -f='${db:Status-Status}' estrazione 2>/dev/null) != installed ]] &&
        ! test -e /usr/bin/estrazione && ! test -e /usr/share/man/man1/estrazione.1.gz &&
        ! test -e /usr/share/doc/estrazione
}

# Every tag lintian shows, informational ones included; only those may be.
lintian --display-info "$deb" >"$tmp/lintian" 2>&1
sed 's/^/  lintian: /' "$tmp/lintian"
only_informational() { ! grep -E '^[A-Z]: ' "$tmp/lintian" | grep -qv '^I: '; }
check "lintian finds nothing but informational tags" only_informational

dpkg-deb -x "$deb" "$tmp/deb"
hardening-check "$tmp/deb/usr/bin/estrazione" >"$tmp/hardening" 2>&1
sed 's/^/  /' "$tmp/hardening"
hardened() { grep -qx " $1: yes" "$tmp/hardening"; }
for property in "Position Independent Executable" "Stack protected" \
    "Read-only relocations" "Immediate binding"; do
    check "hardening-check: $property" hardened "$property"
done
check "the packaged program has no .comment section" \
    bash -c "! objdump -h '$tmp/deb/usr/bin/estrazione' | grep -qw .comment"

if ((EUID == 0)); then
    check "the package installs" dpkg -i "$deb"
    check "the installed program runs through a pipe" piped_runs /usr/bin/estrazione "$generator_values"
    check "man finds its page" installed_page
    check "the page reads without warnings" page_reads_cleanly
    check "the package is removed" dpkg -r estrazione
    check "nothing of it is left" gone
else
    echo "-- the package is not installed: that needs root"
fi

unzip -q "$zip" -d "$tmp/zip"
unpacked=$(find "$tmp/zip" -name estrazione.exe)
check "the zip holds the executable and the README" \
    test -f "$unpacked" -a -f "$(dirname "$unpacked")/README.md"
check "the unpacked executable runs under wine through a pipe" \
    piped_runs --wine "$wine" "$unpacked" "$windows_generator_values"

finish
