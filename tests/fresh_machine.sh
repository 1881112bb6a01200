#!/usr/bin/env bash
# The README as a new user meets it: on a minimal Debian root of the
# release given (bookworm, trixie, or testing, which moves daily and so is
# not tried in CI), made with debootstrap from the mirror that apt uses
# here, with only git added, in a fresh clone. Needs root.
# - commands: as root, the run command must build and start the program,
#   the test command must install what it needs and pass;
# - blocks: with sudo added, a user without sudo must be told by the run
#   command what to install, and a user in the sudo group, after the run
#   command alone, must get through every sh block of the README, in order.
# Usage: fresh_machine.sh REPOSITORY RELEASE commands|blocks
# The downloaded root is kept in $ESTRAZIONE_CACHE (by default
# ~/.cache/estrazione), and each run starts from a pristine copy of it.
set -u

repository=$(cd "$1" && pwd)
release=$2
mode=$3
cache_home=${XDG_CACHE_HOME:-${HOME:+$HOME/.cache}}
cache=${ESTRAZIONE_CACHE:-${cache_home:-/var/cache}/estrazione}
base=$cache/$release-minbase.tar
tmp=$(mktemp -d)
root=$tmp/root

source "$(dirname "${BASH_SOURCE[0]}")/testing.sh"

# Mount points under $tmp, deepest first: ours, and any that debootstrap
# made and did not get to undo.
mounts_left() { awk -v tmp="$tmp/" 'index($5, tmp) == 1 { print $5 }' /proc/self/mountinfo | sort -r; }

# On every way out: nothing left running inside, nothing left mounted, and
# only then the folder goes.
leave() {
    local process mount
    for process in /proc/[0-9]*; do
        [[ $(readlink "$process/root" 2>/dev/null) == "$tmp"/* ]] &&
            kill -KILL "${process#/proc/}" 2>/dev/null
    done
    for mount in $(mounts_left); do
        umount "$mount" 2>/dev/null || umount -l "$mount"
    done
    if [[ -n $(mounts_left) ]]; then
        echo "fresh_machine: still mounted, so $tmp is left as it is:" >&2
        mounts_left >&2
        return 1
    fi
    rm -rf --one-file-system "$tmp"
}
trap leave EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# in_background COMMAND...: runs it and waits for it, so that a signal
# reaches our traps at once rather than when it ends.
in_background() {
    "$@" <&0 &
    wait $!
}

timed() { # NAME COMMAND...: runs it, and says how long it took.
    local name=$1 start=${EPOCHREALTIME/./} status
    shift
    "$@"
    status=$?
    echo "  $name: $(((${EPOCHREALTIME/./} - start) / 1000)) ms"
    return $status
}

# The mirror that apt here takes SUITE from, in either form of its sources.
mirror_of() {
    {
        cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
            sed -E 's/\[[^]]*\] //' | awk -v suite="$1" '$1 == "deb" && $3 == suite { print $2 }'
        cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk -v suite="$1" '
            function stanza_ends() {
                if (types ~ / deb( |$)/ && (" " suites " ") ~ (" " suite " ") && uri != "") print uri
                types = suites = uri = ""
            }
            /^[ \t]*$/ { stanza_ends() }
            /^Types:/ { types = $0 }
            /^Suites:/ { suites = substr($0, 8) }
            /^URIs:/ { uri = $2 }
            END { stanza_ends() }'
    } | head -n 1
}

# One Debian mirror holds every release: the one apt here takes the release
# from, or else the one it takes the other from.
debian_mirror() {
    local suite mirror
    for suite in "$release" bookworm trixie; do
        mirror=$(mirror_of "$suite")
        [[ -n $mirror ]] && break
    done
    echo "$mirror"
}

# A base root, made once and kept.
if [[ ! -f $base ]]; then
    mirror=$(debian_mirror)
    if [[ -z $mirror ]]; then
        echo "not ok - apt here has no source for Debian to make a $release root from"
        exit 1
    fi
    echo "-- making a minimal Debian $release root from $mirror"
    mkdir -p "$cache"
    make_base() {
        in_background debootstrap --variant=minbase "$release" "$tmp/base" "$mirror" \
            >"$tmp/debootstrap.log" 2>&1 </dev/null
    }
    timed "debootstrap" make_base || {
        tail -n 30 "$tmp/debootstrap.log"
        echo "not ok - debootstrap made a root"
        exit 1
    }
    tar -C "$tmp/base" --numeric-owner -cpf "$base.partial" . && mv "$base.partial" "$base"
    rm -rf --one-file-system "$tmp/base"
fi

mkdir "$root"
tar -C "$root" --numeric-owner -xpf "$base"
# What a running system has: its processes, devices and kernel objects.
mount -t proc proc "$root/proc"
for mount in dev sys; do
    mount --rbind "/$mount" "$root/$mount" && mount --make-rslave "$root/$mount"
done

# A mirror that lags behind serves testing with a Release file past its
# Valid-Until date, which apt refuses; inside this root only, it may.
valid_until=$(sed -n 's/^Valid-Until: //p' "$root"/var/lib/apt/lists/*_Release 2>/dev/null | head -n 1)
if [[ -n $valid_until ]] && (($(date -d "$valid_until" +%s) < $(date +%s))); then
    echo "  the mirror's $release is valid until $valid_until, gone by: apt is told not to mind"
    echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/99valid-until"
fi

# inside [VARIABLE=VALUE...] COMMAND...: runs as root inside, in a clean
# environment.
inside() {
    in_background chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

# The packages installed inside, into FILE.
# shellcheck disable=SC2016 # dpkg-query's own format, not ours to expand
packages_into() { inside dpkg-query -W -f='${binary:Package}\n' </dev/null | sort >"$1"; }
# The packages added since FILE was made.
added_since() { packages_into "$1.now" && comm -13 "$1" "$1.now" | wc -l; }

# add_packages NAME PACKAGE...: added to the root, as a new user adds them
# before anything else.
add_packages() {
    local name=$1
    shift
    { inside apt-get -qq update && inside env DEBIAN_FRONTEND=noninteractive \
        apt-get -qq install -y --no-install-recommends "$@"; } >"$tmp/$name.log" 2>&1 && return 0
    tail -n 20 "$tmp/$name.log"
    return 1
}

# The committed tree, as a clone from a host would have it.
git -C "$repository" bundle create "$root/estrazione.bundle" HEAD 2>/dev/null

# The README's fenced blocks marked sh, each into a file of its own in
# FOLDER, numbered in order: 1.sh, 2.sh, ...
sh_blocks_into() {
    mkdir -p "$1"
    awk -v folder="$1" '
        /^```/ && !open { open = 1; sh = ($0 == "```sh"); if (sh) n++; next }
        /^```/ && open { open = 0; next }
        open && sh { print > (folder "/" n ".sh") }' "$repository/README.md"
}
sh_blocks_into "$tmp/blocks"
run_command=$(cat "$tmp/blocks/1.sh")
test_command=$(cat "$tmp/blocks/2.sh")
echo "  run command: $run_command"
echo "  test command: $test_command"

# What a run with the limit 25 shows, from this C library's own generator.
expected_with_25() {
    local first second request='Premere un tasto per continuare . . . '
    inside c++ -o /tmp/generator_values /root/estrazione/tests/generator_values.cpp </dev/null &&
        read -r first second < <(inside /tmp/generator_values </dev/null) &&
        printf 'Limite estrazione secondo numero: %s\n%s\nN1: %d\nN2: %d\n%s\n' \
            "$request" "$request" $((first % 11)) $((second % 25)) "$request"
}

# The README's two commands, as root.
commands() {
    check "git is added to the root" timed "adding git" add_packages git git </dev/null || return 1
    check "the repository is cloned inside" inside git -c advice.detachedHead=false \
        clone -q /estrazione.bundle /root/estrazione </dev/null || return 1
    packages_into "$tmp/with-git"

    readme_block() { # BLOCK [VARIABLE=VALUE...]: runs it from the clone's top.
        local block=$1
        shift
        inside "$@" bash -c "cd /root/estrazione && $block"
    }

    ran_with_25() {
        printf '25\n' | readme_block "$run_command" >"$tmp/run.out" 2>"$tmp/run.err"
        local status=$?
        ((status == 0)) || { tail -n 30 "$tmp/run.err"; echo "  exit status $status"; return 1; }
    }
    check "the run command builds and runs the program, with 25 typed" \
        timed "the run command, first" ran_with_25

    shows_25() {
        expected_with_25 >"$tmp/expected" || return 1
        diff "$tmp/expected" "$tmp/run.out" >"$tmp/run.diff" && return 0
        sed 's/^/  /' "$tmp/run.diff"
        return 1
    }
    check "it shows the prompt and the result of the limit 25, and nothing else" shows_25
    grep -h ': installing ' "$tmp/run.err" | sed 's/^/  said: /'
    echo "  packages the run command added, with what they depend on: $(added_since "$tmp/with-git")"
    packages_into "$tmp/after-run"

    ran_without_input() { readme_block "$run_command" </dev/null >/dev/null 2>"$tmp/run-again.err"; }
    check "the run command again, with no input, ends with status 0" \
        timed "the run command, again" ran_without_input

    # As in CI, where every part must be had, on the releases CI tries.
    local as_ci=()
    [[ $release == bookworm || $release == trixie ]] && as_ci=(CI=true)
    passed_tests() {
        readme_block "$test_command" "${as_ci[@]}" ESTRAZIONE_FRESH_MACHINE=0 \
            </dev/null >"$tmp/test.log" 2>&1 && return 0
        tail -n 60 "$tmp/test.log" | sed 's/^/  | /'
        return 1
    }
    check "the test command installs what it needs and passes" timed "the test command" passed_tests
    local said='check: installing |check: left out: '
    local summary='[0-9]+% tests passed|[0-9]+ passed, [0-9]+ failed|.*\(Skipped\)$'
    grep -E "^($said|$summary)" "$tmp/test.log" | sed 's/^/  /'
    echo "  packages the test command added, with what they depend on: $(added_since "$tmp/after-run")"
}

# as USER COMMAND: runs the shell command as USER, in a clean environment
# and from the top of USER's clone, as a login would start it. A line that
# fails fails it, as it would stop a reader who types them one by one.
as() {
    local user=$1
    shift
    inside runuser -u "$user" -- env -i HOME="/home/$user" USER="$user" LOGNAME="$user" \
        LANG=C.UTF-8 PATH=/usr/local/bin:/usr/bin:/bin bash -e -o pipefail -c "cd ~/estrazione && $1"
}

# Every sh block of the README, as normal users: one whom sudo refuses, and
# one in the sudo group, as on CI machines without a password.
blocks() {
    check "git and sudo are added to the root" timed "adding git and sudo" \
        add_packages git-sudo git sudo </dev/null || return 1
    # As an installed system has it, so that sudo knows where it runs.
    printf '127.0.1.1\t%s\n' "$(hostname)" >>"$root/etc/hosts"
    inside useradd --create-home --shell /bin/bash refused </dev/null &&
        inside useradd --create-home --shell /bin/bash --groups sudo allowed </dev/null &&
        printf '%%sudo ALL=(ALL:ALL) NOPASSWD: ALL\n' >"$root/etc/sudoers.d/nopasswd" &&
        chmod 0440 "$root/etc/sudoers.d/nopasswd" || return 1
    local user
    for user in refused allowed; do
        check "$user: the repository is cloned" inside runuser -u "$user" -- git -c advice.detachedHead=false \
            clone -q /estrazione.bundle "/home/$user/estrazione" </dev/null || return 1
    done

    told_what_to_install() {
        as refused "$run_command" </dev/null >"$tmp/refused.out" 2>"$tmp/refused.err" && return 1
        sed 's/^/  told: /' "$tmp/refused.err"
        grep -q '^run: as root: apt-get install g++ cmake ninja-build$' "$tmp/refused.err"
    }
    check "a user whom sudo refuses is told by the run command what to run as root" \
        told_what_to_install

    ran_with_25() {
        printf '25\n' | as allowed "$run_command" >"$tmp/run.out" 2>"$tmp/run.err" && return 0
        tail -n 30 "$tmp/run.err" | sed 's/^/  | /'
        return 1
    }
    check "a user in the sudo group: the run command" timed "run command" ran_with_25

    # run_block N: the Nth sh block, with nothing to read, as a script gets it.
    run_block() {
        as allowed "$(cat "$tmp/blocks/$1.sh")" </dev/null >"$tmp/block-$1.log" 2>&1 && return 0
        tail -n 30 "$tmp/block-$1.log" | sed 's/^/  | /'
        return 1
    }
    local block count
    count=$(find "$tmp/blocks" -name '*.sh' | wc -l)
    # Blocks 1 and 2 are the run and test commands.
    for ((block = 3; block <= count; block++)); do
        echo "  block $block:"
        sed 's/^/  | /' "$tmp/blocks/$block.sh"
        check "a user in the sudo group: block $block works as written" timed "block $block" run_block "$block"
    done
}

case $mode in
    commands) commands ;;
    blocks) blocks ;;
    *)
        echo "fresh_machine: no mode $mode" >&2
        exit 2
        ;;
esac

finish
