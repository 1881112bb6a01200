#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The estrazione authors
#
# SPDX-License-Identifier: MIT

# The Windows executable is what a clean 32-bit Windows runs as a console
# program: PE32 for the 80386, console subsystem, and importing only DLLs
# that come with Windows. It is hardened: ASLR, DEP and the stack protector.
# Usage: windows_executable.sh OBJDUMP PROGRAM
# PROGRAM as built, with its symbols.
set -u

objdump=$1
program=$2

source "$(dirname "${BASH_SOURCE[0]}")/testing.sh"

headers=$("$objdump" -p "$program")
check "it is PE32 for the Intel 80386" \
    grep -q 'file format pei-i386' <<<"$headers"
check "its optional header is PE32" \
    grep -Eq '^Magic[[:space:]]+010b[[:space:]]+\(PE32\)' <<<"$headers"
check "it runs in the console subsystem" \
    grep -Eq '^Subsystem[[:space:]]+00000003[[:space:]]+\(Windows CUI\)' <<<"$headers"

imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr '[:upper:]' '[:lower:]' | sort -u)
echo "  imports: ${imports//$'\n'/ }"
only_system_dlls() {
    local dll
    for dll in $imports; do
        case $dll in
            kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll) ;;
            *)
                echo "  not a Windows system DLL: $dll"
                return 1
                ;;
        esac
    done
    [[ -n $imports ]]
}
check "it imports only Windows system DLLs" only_system_dlls

characteristics=$(sed -n '/^DllCharacteristics/,/^[^[:space:]]/p' <<<"$headers")
check "it may be loaded anywhere (ASLR)" grep -qw DYNAMIC_BASE <<<"$characteristics"
check "its data is not executable (DEP)" grep -qw NX_COMPAT <<<"$characteristics"

# Functions of ours that check their canary; libssp's own calls do not count.
guarded=$("$objdump" -d "$program" | awk '
    />:$/ { function_name = $2 }
    /call.*<___stack_chk_fail>/ && function_name !~ /stack_chk/ { print function_name }' | sort -u)
echo "  guarded by the stack protector: ${guarded//$'\n'/ }"
check "its functions are guarded by the stack protector" test -n "$guarded"

finish
