#!/usr/bin/env bash
# The watch as a process on the lab: its lines come through a pipe as they
# are written, each --exec program gets its event, and SIGTERM, SIGINT and
# SIGHUP end it with everything written and status 128 + the signal.
#
#   bash tests/entry/fleet_watch.sh KIV_FLEET_ENTRY LAB_DIR WORK_DIR
set -euo pipefail
entry=$1
labs=$2
work=$3
rm -rf "$work"
mkdir -p "$work"

# The watch of a case that failed does not outlive the script.
pid=""
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null' EXIT

fail() {
    echo "fleet_watch: $*" >&2
    exit 1
}

# The default lab with the K/M board's CRC errors rising 50 a second: an
# event every pass.
sed 's/^err_crc = \[3, 0\]$/err_crc = [3, 50]/' "$labs/default.toml" >"$work/lab.toml"
grep -q '^err_crc = \[3, 50\]$' "$work/lab.toml" || fail "the lab's counter was not edited"
cat >"$work/hook" <<HOOK
#!/bin/sh
echo "\$KIV_EVENT_TIME \$KIV_EVENT_ADAPTER \$KIV_EVENT_WHAT \$KIV_EVENT_FROM \$KIV_EVENT_TO" >>"$work/hooked"
HOOK
chmod +x "$work/hook"

# Reads the watch's lines as they come, three of them, each within 20 s (a
# line held in a buffer would take a minute: 4 kB at a line of 40 bytes
# every half second), then sends the signal.
run() {
    local sig=$1 want=$2 extra=$3 line status
    rm -f "$work/fifo" "$work/hooked"
    mkfifo "$work/fifo"
    # With job control, as from a terminal's shell: a script's background
    # job would start with SIGINT ignored, and keep it so.
    set -m
    # shellcheck disable=SC2086
    KIV_LAB=$work/lab.toml KIV_SIM_ROOT=$work/sandbox-$sig "$entry" --watch 2 --interval 0.5 \
        $extra >"$work/fifo" 2>"$work/err-$sig" &
    pid=$!
    set +m
    exec 3<"$work/fifo"
    : >"$work/lines-$sig"
    for n in 1 2 3; do
        read -r -t 20 line <&3 || fail "$sig: line $n did not come through the pipe"
        echo "$line" >>"$work/lines-$sig"
    done
    # With a hook, once it has run for an event.
    if [[ $extra == --exec* ]]; then
        for _ in $(seq 300); do
            [ -s "$work/hooked" ] && break
            sleep 0.1
        done
    fi
    kill "-$sig" "$pid"
    timeout 30 cat <&3 >>"$work/lines-$sig" || {
        kill -KILL "$pid"
        fail "$sig: the watch did not end within 30 s"
    }
    exec 3<&-
    status=0
    wait "$pid" || status=$?
    pid=""
    [ "$status" = "$want" ] || fail "$sig: status $status, not $want: $(cat "$work/err-$sig")"
    # Every line whole, each counter's rise following the one before.
    if [[ $extra == --json ]]; then
        grep -Evx '\{"time":"[^"]+Z","adapter":2,"port":null,"what":"ERR_CRC","from":"[0-9]+","to":"[0-9]+"\}' \
            "$work/lines-$sig" && fail "$sig: not a JSON event line"
        sed 's/.*"from":"\([0-9]*\)","to":"\([0-9]*\)".*/2 ERR_CRC \1 \2/' "$work/lines-$sig" >"$work/fields-$sig"
    else
        grep -Evx '20[0-9]{2}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z 2 ERR_CRC [0-9]+ [0-9]+' \
            "$work/lines-$sig" && fail "$sig: not an event line"
        cut -d' ' -f2- "$work/lines-$sig" >"$work/fields-$sig"
    fi
    [ "$(wc -l <"$work/fields-$sig")" -ge 1 ] || fail "$sig: no event"
    awk '{ if (NR > 1 && $3 != last) bad = 1; last = $4 } END { exit bad }' "$work/fields-$sig" ||
        fail "$sig: the rises do not follow each other"
}

run TERM 143 ""
run INT 130 "--json"
run HUP 129 "--exec $work/hook"
# The hook ran for the events: those it was given are events the watch
# printed, in order (the one running at the end may be ended with it).
[ -s "$work/hooked" ] || fail "the hook ran for no event"
cut -d' ' -f1,2,3,4,5 "$work/lines-HUP" >"$work/printed"
while read -r hooked; do
    grep -qxF "$hooked" "$work/printed" || fail "the hook got an event the watch did not print: $hooked"
done <"$work/hooked"
echo "fleet_watch: TERM, INT and HUP end the watch with 143, 130 and 129; lines through a pipe; hooks ran"
