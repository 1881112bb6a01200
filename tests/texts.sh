# SPDX-FileCopyrightText: 2026 The estrazione authors
#
# SPDX-License-Identifier: MIT

# The program's own texts, as the tests and the benchmark expect them, down
# to their trailing blanks. Shell tests source this file; the build makes
# texts.hpp of it for the C++ tests and the benchmark (cmake/texts.cmake).
# Written here by hand, not taken from src/, so that a changed text in the
# program fails the tests. README.md, doc/estrazione.1, doc/estrazione.it.1
# and doc/LEGGIMI.txt repeat them too.
# One NAME='TEXT' a line, with no quote or backslash in TEXT.
# shellcheck shell=bash
# shellcheck disable=SC2034 # set here, used by the scripts that source this
prompt='Limite estrazione secondo numero: '
request='Premere un tasto per continuare . . . '
first_label='N1: '
second_label='N2: '
