#!/usr/bin/env bash
# Two clones of the repository, in folders of different names and depths,
# build their packages one after the other: the packages come out the same,
# byte for byte. (The Debian package's builds are reprotest's, in
# tests/fresh_machine.sh.)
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

# package_in FOLDER PRESET: builds the preset's package in a fresh clone there.
package_in() {
    git clone -q "$repository" "$1" &&
        cmake -S "$1" --preset "$2" -DBUILD_TESTING=OFF >"$1.log" 2>&1 &&
        cmake --build "$1/build/$2" --target package >>"$1.log" 2>&1 && return 0
    sed 's/^/  /' "$1.log"
    return 1
}

for preset in "${presets[@]}"; do
    one=$tmp/one-$preset
    other=$tmp/and/then/another-$preset
    if ! check "$preset: a first clone builds its package" package_in "$one" "$preset" ||
        ! check "$preset: a second clone builds its package" package_in "$other" "$preset"; then
        continue
    fi
    package=$(cd "$one/build/$preset" && ls estrazione*.zip 2>/dev/null)
    check "$preset: there is one package" test "$(wc -w <<<"$package")" = 1 &&
        check "$package: both builds are the same" \
            cmp "$one/build/$preset/$package" "$other/build/$preset/$package"
done

finish
