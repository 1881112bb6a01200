# SPDX-FileCopyrightText: 2026 The estrazione authors
#
# SPDX-License-Identifier: MIT

# shellcheck shell=bash
# Sourced by ./run and ./check: finds which of the tools they need are
# missing, and installs the Debian packages that hold them with apt-get, as
# root or through sudo.

# A need is PROBE=PACKAGE: PROBE is a command on PATH, or an absolute path,
# which may hold wildcards, that must exist; PACKAGE is the Debian package
# that brings it.

# missing NEED...: the needs not met.
missing() {
    local need probe
    for need; do
        probe=${need%%=*}
        if [[ $probe == /* ]]; then
            compgen -G "$probe" >/dev/null && continue
        else
            command -v "$probe" >/dev/null && continue
        fi
        echo "$need"
    done
}

# missing_packages NEED...: the packages of the needs not met, once each.
missing_packages() { missing "$@" | sed 's/^[^=]*=//' | awk '!seen[$0]++'; }

# Whether sudo lets us run as root: without a password, or with one typed
# once at a terminal. A user that sudo refuses, or one who could only type
# a password where there is no terminal, may not.
sudo_allowed() {
    command -v sudo >/dev/null || return 1
    sudo -n true 2>/dev/null && return 0
    # sudo reads a password from the terminal itself, whatever our input is.
    [[ -t 2 ]] && { : </dev/tty; } 2>/dev/null || return 1
    echo "${0##*/}: sudo asks for your password, to install with apt-get" >&2
    sudo -v
}

# Whether we may install with apt-get here.
can_install() { command -v apt-get >/dev/null && { ((EUID == 0)) || sudo_allowed; }; }

# The locks that apt and dpkg take, and for how long, in seconds, we wait
# for another package manager to let go of them: on a machine just started,
# the daily apt jobs or a software centre often hold them for minutes.
# ESTRAZIONE_LOCK_WAIT, in seconds, sets another bound, as a test does.
package_locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
    /var/cache/apt/archives/lock)
package_lock_wait=${ESTRAZIONE_LOCK_WAIT:-600}

# lock_holder: who holds one of those locks, as "process PID (COMMAND)",
# from the kernel's table of locks, which anyone may read; fails if nobody.
lock_holder() {
    local file dev inode key pid command
    for file in "${package_locks[@]}"; do
        read -r dev inode < <(stat -c '%d %i' "$file" 2>/dev/null) || continue
        # As the table names a file: major:minor in hex, then the inode.
        key=$(printf '%02x:%02x:%d' $(((dev >> 8) & 0xfff)) \
            $(((dev & 0xff) | ((dev >> 12) & 0xfff00))) "$inode")
        # A line with -> is a process waiting for the lock, not holding it.
        pid=$(awk -v key="$key" '$2 != "->" && $6 == key { print $5; exit }' /proc/locks 2>/dev/null)
        [[ -n $pid ]] || continue
        command=$(tr '\0\n' '  ' <"/proc/$pid/cmdline" 2>/dev/null)
        echo "process $pid${command:+ (${command% })}"
        return 0
    done
    return 1
}

# That bound, as we say it.
lock_wait_said() {
    if ((package_lock_wait % 60)); then
        echo "$package_lock_wait seconds"
    else
        echo "$((package_lock_wait / 60)) minutes"
    fi
}

# wait_for_package_manager DEADLINE: returns once nobody holds the locks,
# after one line saying who does and that we wait; fails, saying so, when
# $SECONDS reaches DEADLINE first.
wait_for_package_manager() {
    local deadline=$1 holder said=
    while holder=$(lock_holder); do
        if ((SECONDS >= deadline)); then
            echo "${0##*/}: the package manager is still busy after $(lock_wait_said):" \
                "$holder holds its lock; try again once it is done" >&2
            return 1
        fi
        if [[ -z $said ]]; then
            echo "${0##*/}: $holder holds the package manager's lock;" \
                "waiting for it, up to $(lock_wait_said)" >&2
            said=1
        fi
        sleep 1
    done
}

# with_package_manager DEADLINE COMMAND...: runs apt-get or dpkg once the
# locks are free. apt-get waits by itself for dpkg's lock, should another
# take it in between, but not for that of its lists: a run that fails
# while someone holds a lock is tried again.
with_package_manager() {
    local deadline=$1
    shift
    while wait_for_package_manager "$deadline"; do
        "$@" && return 0
        lock_holder >/dev/null || return 1
    done
    return 1
}

# apt_install WHY PACKAGE...: installs them, as root or through sudo, after
# one line saying so. The caller's standard input and output are left
# alone, for the program that may follow.
apt_install() {
    local why=$1 as_root=() deadline=$((SECONDS + package_lock_wait))
    shift
    ((EUID == 0)) || as_root=(sudo -n)
    echo "${0##*/}: installing $* with apt-get, $why" >&2
    add_i386 "$deadline" "$@" || return 1
    local apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -qq -o=Dpkg::Use-Pty=0
        "-o=DPkg::Lock::Timeout=$package_lock_wait")
    with_package_manager "$deadline" "${apt[@]}" update </dev/null >&2 &&
        with_package_manager "$deadline" "${apt[@]}" install -y --no-install-recommends "$@" </dev/null >&2
}

# add_i386 DEADLINE PACKAGE...: where one of them is for i386 and this
# machine lacks that architecture, adds it to dpkg's.
add_i386() {
    local deadline=$1 as_root=()
    shift
    [[ " $* " == *:i386\ * ]] || return 0
    [[ $(dpkg --print-architecture) == i386 ]] && return 0
    dpkg --print-foreign-architectures | grep -qx i386 && return 0
    ((EUID == 0)) || as_root=(sudo -n)
    with_package_manager "$deadline" "${as_root[@]}" dpkg --add-architecture i386 </dev/null >&2
}

# require WHY NEED...: meets every need, installing what is missing where it
# may; otherwise names what is missing and fails.
require() {
    local why=$1 packages
    shift
    mapfile -t packages < <(missing_packages "$@")
    ((${#packages[@]})) || return 0
    if ! can_install; then
        echo "${0##*/}: $why, these are missing: $(missing "$@" | sed 's/=.*//' | paste -s -d' ' -)" \
            "(Debian's packages: ${packages[*]})" >&2
        if command -v apt-get >/dev/null; then
            echo "${0##*/}: as root: apt-get install ${packages[*]}" >&2
        fi
        return 1
    fi
    apt_install "$why" "${packages[@]}" || return 1
    mapfile -t packages < <(missing_packages "$@")
    ((${#packages[@]} == 0)) && return 0
    echo "${0##*/}: still missing after apt-get: ${packages[*]}" >&2
    return 1
}
