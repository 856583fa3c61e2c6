#!/usr/bin/env bash
# Installs the Debian 12 packages kiv needs, from a root shell or, for
# another user, through sudo.
#
#   bash scripts/deps.sh             everything: build, tests, sanitizers, fuzzing, packages (CI)
#   bash scripts/deps.sh demo        only what scripts/demo.sh needs to build and run kiv-sim
#   bash scripts/deps.sh --list SET  the packages of SET (demo or all), one a line
#
# When another package operation holds apt's or dpkg's lock, it waits for it,
# ten minutes at most (KIV_DEPS_WAIT seconds).
set -euo pipefail

# The README's Requirements names every one of these (scripts/packages.sh
# checks it).
demo=(cmake make g++ libncurses-dev libtomlplusplus-dev nlohmann-json3-dev ncurses-base)
# The 32-bit build takes the kernel headers from linux-libc-dev:i386: Debian's
# gcc-multilib, which would give them, conflicts with every cross compiler.
tests=(g++-12-multilib linux-libc-dev:i386 lib32ncurses-dev googletest libvterm-dev
    libbenchmark-dev python3 tmux clang-format clang-tidy python3-jsonschema
    prometheus-node-exporter prometheus python3-yaml libseccomp-dev nagios4-core)
sanitizers=(clang libclang-rt-14-dev libasan8 libubsan1 lib32asan8 lib32ubsan1)
packages=(dpkg-dev debhelper devscripts lintian file groff-base man-db systemd
    crossbuild-essential-i386 libncurses-dev:i386 libtomlplusplus-dev:i386)

usage() {
    echo "usage: bash scripts/deps.sh [demo | --list demo | --list all]" >&2
    exit 2
}

set_of() {
    case $1 in
        demo) printf '%s\n' "${demo[@]}" ;;
        all) printf '%s\n' "${demo[@]}" "${tests[@]}" "${sanitizers[@]}" "${packages[@]}" ;;
        *) usage ;;
    esac
}

set=all
case ${1-} in
    "") ;;
    demo) set=demo ;;
    --list)
        [ $# = 2 ] || usage
        set_of "$2"
        exit 0
        ;;
    *) usage ;;
esac
[ $# -le 1 ] || usage

if [ "$(id -u)" != 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "deps: installing packages needs root: run this as root (sudo is not installed)" >&2
        exit 1
    fi
    exec sudo -- bash "$0" "$@"
fi

export DEBIAN_FRONTEND=noninteractive
wait_seconds=${KIV_DEPS_WAIT:-600}
deadline=$((SECONDS + wait_seconds))

# apt-get update does not wait for the lists' lock itself: it is tried again
# every five seconds while another operation holds the lock.
err=$(mktemp)
trap 'rm -f "$err"' EXIT
update() {
    until apt-get update 2>"$err"; do
        if ! grep -q 'Could not get lock' "$err"; then
            cat "$err" >&2
            exit 1
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            cat "$err" >&2
            echo "deps: another package operation held the lock for ${wait_seconds} s; giving up" >&2
            exit 1
        fi
        echo "deps: waiting for another package operation ($(grep -o 'held by .*' "$err" | head -n 1))" >&2
        sleep 5
    done
    cat "$err" >&2
}

# The i386 packages (and linux-libc-dev:i386) come from dpkg's i386 architecture.
if [ "$set" = all ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi
update
# apt-get install waits for dpkg's lock itself, for what is left of the time.
left=$((deadline - SECONDS))
[ "$left" -gt 0 ] || left=1
mapfile -t wanted < <(set_of "$set")
apt-get -o DPkg::Lock::Timeout="$left" install -y --no-install-recommends "${wanted[@]}"
