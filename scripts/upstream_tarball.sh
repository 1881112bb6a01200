#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The estrazione authors
#
# SPDX-License-Identifier: MIT

# The upstream tarball of a commit, its tree without debian/:
# FOLDER/estrazione_VERSION.orig.tar.xz, VERSION being the project's own in
# CMakeLists.txt. The same commit gives the same bytes: git archive gives
# every file the commit's time, its owner as root and a fixed order, and
# xz, on one thread, puts no time or name of its own in.
# Usage: scripts/upstream_tarball.sh FOLDER [COMMIT]
# COMMIT is HEAD unless named; the tarball's path is printed.
set -euo pipefail

folder=$1
commit=${2:-HEAD}
repository=$(dirname "${BASH_SOURCE[0]}")/..
version=$(git -C "$repository" show "$commit:CMakeLists.txt" | sed -n 's/^ *VERSION \([0-9][0-9.]*\)$/\1/p')
if [[ -z $version ]]; then
    echo "upstream_tarball: no VERSION in the project() of $commit's CMakeLists.txt" >&2
    exit 1
fi
tarball=$folder/estrazione_$version.orig.tar.xz
git -C "$repository" -c tar.tar.xz.command='xz -c -T1' archive --prefix="estrazione-$version/" \
    --output="$(realpath "$tarball")" "$commit" -- . ':(exclude)debian'
echo "$tarball"
