#!/usr/bin/env bash
# kiv-lab-run ends a run that misuses a control device or a direct-port
# terminal device, naming the call, with exit status 125; and answers the
# same devices used as the drivers' contract says.
#
#   misuse.sh KIV_LAB_RUN MISUSE WORK_DIR
set -uo pipefail
run=$1 prog=$2 work=$3
rm -rf "$work" && mkdir -p "$work" || exit 2
failures=0
expect() {  # expect HOW STATUS TEXT
    local out status
    out=$(KIV_SIM_ROOT=$work/$1 "$run" -- "$prog" "$1" 2>&1)
    status=$?
    if [ "$status" -ne "$2" ] || ! grep -qF -- "$3" <<<"$out"; then
        echo "FAIL $1: status $status (expected $2), output:"
        echo "$out"
        failures=$((failures + 1))
    fi
}
expect unknown 125 "ioctl(1024, 0x64f7) on a control device: a request no driver knows"
expect layout 125 "VEXA_BOARD_MEM): command 1, length"
expect unreadable 125 "VEXA_GET_BOARD_COUNT): its 32-byte record cannot be read"
expect read 125 "read(1024) on a control device"
# The default lab's welk driver serves one board.
expect good 0 "1"
# A direct-port terminal device: what its lab device does not answer ends
# the run; a pattern goes through a real terminal and the plug and back.
expect tty-request 125 "ioctl(1088, 0x5415) on /dev/wty/n01s: a terminal request the lab's device does not answer"
expect tty-readv 125 "readv(1088) on /dev/wty/n01s: a call no driver answers"
expect tty-good 0 "16 bytes back: 0123456789abcdef"
# A signal on the way to the supervisor cuts no call short.
expect signals 0 "0 of 20000 cut short"
[ "$failures" -eq 0 ] && echo "every misuse refused"
