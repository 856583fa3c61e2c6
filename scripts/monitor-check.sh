#!/usr/bin/env bash
# The check in a real monitoring engine: Debian's Nagios 4 (nagios4-core)
# runs two services, the program's --check on the built-in lab and on a
# healthy lab (data/labs/healthy.toml), and must show the first CRITICAL
# and the second OK, each with the check's own first line as its output and
# its problem lines as the long output.
#
#   bash scripts/monitor-check.sh [PROGRAM]
#
# PROGRAM is kiv-sim (build/x64/kiv-sim by default) or any program that
# takes kiv-sim's --check on the lab KIV_LAB names. The engine runs on its
# own configuration in a directory of its own, for a minute at most, and is
# ended; nothing of the system's Nagios is used or changed.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
    echo "monitor-check: $*" >&2
    exit 1
}

program=${1:-build/x64/kiv-sim}
[ -x "$program" ] || fail "$program is not built"
nagios=$(command -v nagios4 || true)
[ -n "$nagios" ] || nagios=/usr/sbin/nagios4
[ -x "$nagios" ] || fail "nagios4 is not installed (nagios4-core: bash scripts/deps.sh)"

work=$(mktemp -d)
engine=""
cleanup() {
    [ -n "$engine" ] && kill "$engine" 2>/dev/null && wait "$engine" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The engine runs its checks as its own user: the program and the lab are
# copied where that user reads them.
cp "$program" "$work/program"
cp data/labs/healthy.toml "$work/healthy.toml"
mkdir "$work/checkresults"
if [ "$(id -u)" = 0 ]; then
    user=nagios
    group=nagios
    id "$user" >/dev/null 2>&1 || fail "no user $user (nagios4-common makes it)"
    chown -R "$user:$group" "$work"
else
    user=$(id -un)
    group=$(id -gn)
fi
chmod 755 "$work" "$work/program"

cat >"$work/nagios.cfg" <<CFG
cfg_file=$work/objects.cfg
log_file=$work/nagios.log
object_cache_file=$work/objects.cache
precached_object_file=$work/objects.precache
status_file=$work/status.dat
status_update_interval=1
state_retention_file=$work/retention.dat
retain_state_information=0
lock_file=$work/nagios.lock
temp_file=$work/nagios.tmp
temp_path=$work
check_result_path=$work/checkresults
command_file=$work/nagios.cmd
check_external_commands=0
nagios_user=$user
nagios_group=$group
interval_length=1
use_syslog=0
enable_notifications=0
enable_event_handlers=0
enable_flap_detection=0
check_result_reaper_frequency=1
service_inter_check_delay_method=n
host_inter_check_delay_method=n
max_service_check_spread=1
max_host_check_spread=1
service_check_timeout=30
illegal_macro_output_chars=\`~\$&|'"<>
CFG

cat >"$work/objects.cfg" <<CFG
define timeperiod {
    timeperiod_name always
    alias           always
    sunday          00:00-24:00
    monday          00:00-24:00
    tuesday         00:00-24:00
    wednesday       00:00-24:00
    thursday        00:00-24:00
    friday          00:00-24:00
    saturday        00:00-24:00
}
define command {
    command_name up
    command_line /bin/true
}
define command {
    command_name kiv_check_builtin
    command_line $work/program --check
}
define command {
    command_name kiv_check_healthy
    command_line /usr/bin/env KIV_LAB=$work/healthy.toml $work/program --check
}
define contact {
    contact_name                  nobody
    alias                         nobody
    host_notifications_enabled    0
    service_notifications_enabled 0
    host_notification_period      always
    service_notification_period   always
    host_notification_options     n
    service_notification_options  n
    host_notification_commands    up
    service_notification_commands up
}
define host {
    host_name             lab
    address               127.0.0.1
    check_command         up
    max_check_attempts    1
    check_period          always
    contacts              nobody
    notification_interval 0
    notification_period   always
}
define service {
    host_name             lab
    service_description   built-in
    check_command         kiv_check_builtin
    max_check_attempts    1
    check_interval        300
    retry_interval        300
    check_period          always
    contacts              nobody
    notification_interval 0
    notification_period   always
}
define service {
    host_name             lab
    service_description   healthy
    check_command         kiv_check_healthy
    max_check_attempts    1
    check_interval        300
    retry_interval        300
    check_period          always
    contacts              nobody
    notification_interval 0
    notification_period   always
}
CFG

"$nagios" -v "$work/nagios.cfg" >"$work/verify.log" 2>&1 || {
    cat "$work/verify.log" >&2
    fail "nagios4 refuses the configuration"
}
"$nagios" "$work/nagios.cfg" >"$work/engine.log" 2>&1 &
engine=$!

# A service's field in the status file: service_description, then key.
field() {
    awk -v svc="$1" -v key="$2" '
        /^servicestatus \{/ { inside = 1; name = ""; value = ""; next }
        inside && /^\t*\}/ { if (name == svc) print value; inside = 0; next }
        inside {
            line = $0; sub(/^[ \t]+/, "", line)
            eq = index(line, "=")
            k = substr(line, 1, eq - 1); v = substr(line, eq + 1)
            if (k == "service_description") name = v
            if (k == key) value = v
        }' "$work/status.dat" 2>/dev/null
}

# Both services checked once: a minute at most.
for _ in $(seq 600); do
    if [ "$(field built-in has_been_checked)" = 1 ] && [ "$(field healthy has_been_checked)" = 1 ]; then
        break
    fi
    kill -0 "$engine" 2>/dev/null || {
        cat "$work/engine.log" >&2
        fail "nagios4 ended"
    }
    sleep 0.1
done
if [ "$(field built-in has_been_checked)" != 1 ] || [ "$(field healthy has_been_checked)" != 1 ]; then
    tail -n 20 "$work/nagios.log" >&2
    fail "nagios4 did not check both services within a minute"
fi

status=0
expect() {
    local svc=$1 state=$2 start=$3 long=$4 got output
    got=$(field "$svc" current_state)
    output=$(field "$svc" plugin_output)
    echo "$svc: state $got: $output"
    if [ "$got" != "$state" ] || [[ $output != "$start"* ]]; then
        echo "monitor-check: $svc: expected state $state and \"$start...\"" >&2
        status=1
    fi
    if [ -n "$long" ] && [[ $(field "$svc" long_plugin_output) != *"$long"* ]]; then
        echo "monitor-check: $svc: the long output lacks \"$long\"" >&2
        status=1
    fi
}
expect built-in 2 "KIV CRITICAL - 1 adapter not OK, 1 concentrator down" "concentrator 3:2:1 is down"
expect healthy 0 "KIV OK - 2 adapters, 48 ports" ""
[ "$(field built-in performance_data)" != "" ] || {
    echo "monitor-check: built-in: nagios4 took no performance data" >&2
    status=1
}
echo "built-in: performance data: $(field built-in performance_data)"
[ "$status" = 0 ] && echo "monitor-check: nagios4 shows the built-in lab CRITICAL and the healthy lab OK"
exit "$status"
