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

# apt_install WHY PACKAGE...: installs them, as root or through sudo, after
# one line saying so. The caller's standard input and output are left
# alone, for the program that may follow.
apt_install() {
    local why=$1 as_root=()
    shift
    ((EUID == 0)) || as_root=(sudo -n)
    echo "${0##*/}: installing $* with apt-get, $why" >&2
    if [[ " $* " == *:i386\ * ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        "${as_root[@]}" dpkg --add-architecture i386 </dev/null >&2
    fi
    local apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -qq -o=Dpkg::Use-Pty=0)
    "${apt[@]}" update </dev/null >&2 &&
        "${apt[@]}" install -y --no-install-recommends "$@" </dev/null >&2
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
