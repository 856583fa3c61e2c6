#!/usr/bin/env bash
# The real program on the lab: every report mode of kiv under kiv-lab-run
# must give what kiv-sim gives on the same lab, byte for byte: what it
# prints, what it says on standard error (its own name aside), its exit
# status, the files it writes and the lab's journal of driver requests.
#
#   reports.sh KIV_LAB_RUN KIV KIV_SIM LABS_DIR WORK_DIR
#
# Each lab runs on the virtual clock, so that both runs see the same moments
# of the lab; the one line that tells the time of day (the capture's "# at"
# line, the metrics' stamp) is left out of the comparison, as are the
# journal's counts of host calls, which count a stream kiv-sim opens as a
# stream and the real program's as the open it is made of; and the real
# program's pipe from a command is a real shell whose opens the lab
# answers, where kiv-sim journals the pipe: the popen lines are left out
# too. A direct-port device's requests are compared: kiv-lab-run journals
# them as kiv-sim's host makes them.
set -uo pipefail
run=$1 kiv=$2 sim=$3 labs=$4 work=$5
rm -rf "$work" && mkdir -p "$work" || exit 2
failures=0 cases=0

normal() {  # the text of a file without the lines that tell the time of day
    sed -e '/^# at /d' -e '/^kiv_metrics_timestamp_seconds /d' -e '/^calls all=/d' \
        -e '/^popen /d' "$1" 2>/dev/null
}

compare() {  # compare LABFILE NAME OUTFILE ARGS...
    local lab=$1 name=$2 out=$3
    shift 3
    cases=$((cases + 1))
    local a=$work/$name.sim b=$work/$name.real
    rm -rf "$a" "$b" && mkdir -p "$a" "$b"
    KIV_LAB=$lab KIV_SIM_ROOT=$a/root "$sim" "$@" >"$a/out" 2>"$a/err" </dev/null
    echo $? >"$a/status"
    KIV_LAB=$lab KIV_SIM_ROOT=$b/root "$run" -- "$kiv" "$@" >"$b/out" 2>"$b/err" </dev/null
    echo $? >"$b/status"
    sed -i -e "s#^${sim##*/}: #${kiv##*/}: #" -e "s#^\(usage: \|       \)${sim##*/} #\1${kiv##*/} #" "$a/err"
    local what
    for what in out err status; do
        if ! cmp -s "$a/$what" "$b/$what"; then
            echo "FAIL $name ($*): $what differs"
            diff "$a/$what" "$b/$what" | head -20
            failures=$((failures + 1))
            return
        fi
    done
    local f
    for f in ${out:+"$out"} lab/journal; do
        if ! diff <(normal "$a/root/$f") <(normal "$b/root/$f") >"$work/$name.diff"; then
            echo "FAIL $name ($*): $f differs"
            head -20 "$work/$name.diff"
            failures=$((failures + 1))
            return
        fi
    done
}

for lab in "$labs"/*.toml; do
    base=$(basename "$lab" .toml)
    virtual=$work/$base.toml
    sed -e 's/^clock = "real"/clock = "virtual"/' "$lab" >"$virtual"
    grep -q '^clock' "$virtual" || sed -i 's/^\[host\]$/[host]\nclock = "virtual"/' "$virtual"
    compare "$virtual" "$base-list" "" --list
    compare "$virtual" "$base-list-json" "" --list --json
    for a in 1 2 3 4 5; do
        compare "$virtual" "$base-show-$a" "" --show "$a"
        compare "$virtual" "$base-show-$a-json" "" --show "$a" --json
        compare "$virtual" "$base-counters-$a" "" --counters "$a" --json
        compare "$virtual" "$base-port-$a" "" --port "$a:4"
        compare "$virtual" "$base-port-$a-1-1-2" "" --port "$a:1:1:2" --json
        compare "$virtual" "$base-loopback-$a" "" --loopback "$a:4" --count 2
        compare "$virtual" "$base-loopback-$a-1-1-4" "" --loopback "$a:1:1:4" --count 2 --json
    done
    # The modems' test, through the nodes the program makes with mknod.
    compare "$virtual" "$base-modem" "" --loopback 3:1:1:17 --with 3:1:1:18
    compare "$virtual" "$base-modem-json" "" --loopback 3:1:1:21 --with 3:1:1:22 --count 2 --json
    compare "$virtual" "$base-metrics" tmp/kiv.prom --metrics /tmp/kiv.prom
    compare "$virtual" "$base-capture" tmp/lab.toml --capture-lab /tmp/lab.toml --with-data
    compare "$virtual" "$base-bad-option" "" --show
done
echo "$cases cases, $failures failed"
[ "$failures" -eq 0 ]
