#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The estrazione authors
#
# SPDX-License-Identifier: MIT

# A clone of the repository and its upstream tarball unpacked, in folders of
# different names and depths, build their packages one after the other: the
# packages come out the same, byte for byte. (The Debian package's builds
# are reprotest's, in tests/fresh_machine.sh.)
# Usage: reproducible_packages.sh REPOSITORY [PRESET...]
# The preset is windows-x86 unless named.
set -u

repository=$1
shift
presets=("$@")
((${#presets[@]})) || presets=(windows-x86)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

source "$(dirname "${BASH_SOURCE[0]}")/testing.sh"

# built_in FOLDER PRESET: builds the preset's package in the tree there.
built_in() {
    cmake -S "$1" --preset "$2" -DBUILD_TESTING=OFF >"$1.log" 2>&1 &&
        cmake --build "$1/build/$2" --target package >>"$1.log" 2>&1 && return 0
    sed 's/^/  /' "$1.log"
    return 1
}
# A clone, whose files take the last commit's time.
package_in_clone() { git clone -q "$repository" "$1" && built_in "$@"; }
# The upstream tarball unpacked, without git and without debian/, given
# the commit's time as a distribution gives it.
package_in_tarball() {
    local tarball
    mkdir -p "$1" && tarball=$(bash "$repository/scripts/upstream_tarball.sh" "$tmp") &&
        tar -xf "$tarball" -C "$1" --strip-components=1 && rm "$tarball" &&
        ! test -e "$1/debian" && SOURCE_DATE_EPOCH=$(git -C "$repository" log -1 --format=%ct) built_in "$@"
}

for preset in "${presets[@]}"; do
    one=$tmp/one-$preset
    other=$tmp/and/then/another-$preset
    if ! check "$preset: a clone builds its package" package_in_clone "$one" "$preset" ||
        ! check "$preset: the upstream tarball, without git or debian/, builds its package" \
            package_in_tarball "$other" "$preset"; then
        continue
    fi
    package=$(cd "$one/build/$preset" && ls estrazione*.zip 2>/dev/null)
    check "$preset: there is one package" test "$(wc -w <<<"$package")" = 1 &&
        check "$package: both builds are the same" \
            cmp "$one/build/$preset/$package" "$other/build/$preset/$package"
done

finish
