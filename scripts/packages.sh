#!/usr/bin/env bash
# Checks the manual pages and the README's list of packages, builds the
# Debian packages from debian/ for amd64 and i386 (dpkg-buildpackage),
# builds the amd64 ones a second time elsewhere and later to check that they
# come out byte for byte the same, runs lintian and hardening-check on them,
# looks into them with dpkg-deb (the metrics timer's maintainer scripts, the
# service's confinement by systemd-analyze security), as root installs the
# amd64 packages,
# runs the installed kiv-sim in a pseudo-terminal, removes and purges them
# and checks what stays behind.
#
#   bash scripts/packages.sh
#
# The packages are left in build/packages. The package builds leave out the
# unit tests (DEB_BUILD_OPTIONS=nocheck): scripts/test.sh runs them, and the
# sanitizer runs catch more than the fortified functions would.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 6 ] && jobs=6
work=$(mktemp -d)
out=build/packages
installed=""

cleanup() {
    if [ -n "$installed" ]; then
        dpkg --purge kiv kiv-sim >/dev/null 2>&1 || true
        rm -f /etc/vexa/qm_modem/packages-check.flrom
        for d in /etc/vexa/qm_modem /etc/vexa/text/info /etc/vexa/text /etc/vexa; do
            [ -d "$d" ] && rmdir --ignore-fail-on-non-empty "$d"
        done
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "packages: $*" >&2
    exit 1
}

echo "== manual pages"
for page in docs/kiv.8 docs/kiv-sim.1; do
    groff -ww -man -Tutf8 "$page" >/dev/null 2>"$work/groff.err"
    [ -s "$work/groff.err" ] && { cat "$work/groff.err" >&2; fail "$page: groff warns"; }
    MANWIDTH=80 man -l "$page" >/dev/null 2>"$work/man.err"
    [ -s "$work/man.err" ] && { cat "$work/man.err" >&2; fail "$page: man warns"; }
done

echo "== the README's requirements"
# The packages the README's Requirements name are those scripts/deps.sh
# installs, and those of its first group the ones of the demo.
names() { grep -o '`[a-z0-9][a-z0-9.+:-]*`' | tr -d '`' | sort -u; }
same_set() {  # what, deps.sh's set, README's list
    if ! cmp -s "$2" "$3"; then
        diff "$2" "$3" | sed -n "s/^< /  installed, not in the README: /p; s/^> /  in the README, not installed: /p" >&2
        fail "README.md's Requirements ($1) and scripts/deps.sh differ"
    fi
}
# The list: its bullets, from the section's first to the empty line after them.
awk '/^## Requirements/ { s = 1; next } s && /^- / { b = 1 } b && /^$/ { exit } b' README.md \
    >"$work/requirements"
bash scripts/deps.sh --list all | sort -u >"$work/deps-all"
names <"$work/requirements" >"$work/readme-all"
same_set all "$work/deps-all" "$work/readme-all"
bash scripts/deps.sh --list demo | sort -u >"$work/deps-demo"
# The first group: from its "- " to the next.
awk '/^- / { n++ } n == 1' "$work/requirements" | names >"$work/readme-demo"
same_set demo "$work/deps-demo" "$work/readme-demo"

echo "== packages"
version=$(dpkg-parsechangelog -S Version)
[ "$version" = "$(sed -n 's/^project(kiv VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" ] ||
    fail "debian/changelog's version $version is not the one of CMakeLists.txt"
# The tree as it is, its build directories left out.
git ls-files -z -co --exclude-standard | xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
    tar -cf "$work/tree.tar" --null -T -
build() {  # directory, architecture, umask; then environment for the build
    local dir=$work/$1 arch=$2 mask=$3
    shift 3
    mkdir -p "$dir/kiv-$version"
    tar -xf "$work/tree.tar" -C "$dir/kiv-$version"
    echo "$arch in $dir"
    (cd "$dir/kiv-$version" && umask "$mask" && env "$@" DEB_BUILD_OPTIONS="nocheck parallel=$jobs" \
        dpkg-buildpackage -b -us -uc -a"$arch" -Pnocheck >../build.log 2>&1) ||
        { tail -n 60 "$dir/build.log" >&2; fail "$arch: dpkg-buildpackage failed"; }
}
build amd64 amd64 0022
# Then i386 and, beside it, the same tree again for amd64: in another
# directory and later, with another umask, time zone and locale. Two builds
# at once keep both processors busy through each one's single-threaded steps.
build i386 i386 0022 &
i386_build=$!
build elsewhere/deeper amd64 0002 TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 &
again_build=$!
wait "$i386_build" || fail "the i386 build failed"
wait "$again_build" || fail "the second amd64 build failed"
debs=()
for arch in amd64 i386; do
    for pkg in kiv kiv-sim kiv-dbgsym kiv-sim-dbgsym; do
        deb=$work/$arch/${pkg}_${version}_$arch.deb
        [ -f "$deb" ] || fail "$(basename "$deb") was not built"
        debs+=("$deb")
    done
done

echo "== reproducible"
for deb in "$work"/amd64/*.deb; do
    again=$work/elsewhere/deeper/$(basename "$deb")
    [ -f "$again" ] || fail "the second build made no $(basename "$deb")"
    if ! cmp -s "$deb" "$again"; then
        for d in "$deb" "$again"; do
            mkdir -p "$d.x" && dpkg-deb -R "$d" "$d.x"
        done
        diff -r --no-dereference "$deb.x" "$again.x" >&2 || true
        fail "$(basename "$deb") differs between two builds of the same tree"
    fi
done
echo "the amd64 packages of both builds are the same, byte for byte"

echo "== lintian"
# No error and no warning; the informational and pedantic tags that stay are
# explained in docs/packaging.md.
status=0
lintian --pedantic --display-info --fail-on error,warning "$work/amd64/kiv_${version}_amd64.changes" \
    "$work/i386/kiv_${version}_i386.changes" >"$work/lintian.out" 2>&1 || status=$?
grep -v '^running with root privileges' "$work/lintian.out" || true
case $status in
    0) ;;
    1) fail "lintian reports errors or warnings" ;;
    *) fail "lintian did not run to its end (status $status)" ;;
esac
grep -Eq '^[EW]: ' "$work/lintian.out" && fail "lintian reports errors or warnings"
# 64-bit file offsets on i386 too: a log past 2 GiB is appended to.
grep -q 'binary-file-built-without-LFS-support' "$work/lintian.out" &&
    fail "lintian finds a program built without large-file support"
for tag in $(sed -n 's/^[IP]: [^ ]*: \([^ ]*\).*/\1/p' "$work/lintian.out" | sort -u); do
    grep -q "^- \`$tag\`" docs/packaging.md || fail "lintian tag $tag is not explained in docs/packaging.md"
done

echo "== contents"
for deb in "${debs[@]}"; do
    mkdir -p "$deb.tree/DEBIAN"
    dpkg-deb -x "$deb" "$deb.tree"
    dpkg-deb -e "$deb" "$deb.tree/DEBIAN"
done
check_control() {  # deb, architecture
    local deb=$1 want=$2 depends
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$want" ] || fail "$deb is not for $want"
    depends=$(dpkg-deb -f "$deb" Depends)
    for lib in libc6 libncursesw6 libtinfo6 libstdc++6; do
        case ", $depends," in
            *", $lib "* | *", $lib,"*) ;;
            *) fail "$(basename "$deb") does not depend on $lib: $depends" ;;
        esac
    done
    echo "$depends" | grep -Eq 'lib32|-i386|kiv' && fail "$(basename "$deb") has a wrong dependency: $depends"
    echo "$(basename "$deb"): $depends"
}
expect_in() {  # tree, then paths it must hold
    local tree=$1
    shift
    for path in "$@"; do
        [ -e "$tree$path" ] || fail "$(basename "$tree" .deb.tree) lacks $path"
    done
}
kiv_paths=(/usr/sbin/kiv /etc/vexa/text/info/kiv_info1 /etc/vexa/text/info/kiv_info9
    /etc/vexa/qm_modem/ /usr/share/man/man8/kiv.8.gz /usr/share/doc/kiv/README.Debian
    /usr/share/doc/kiv/departures.md.gz /usr/share/kiv/kiv-report.schema.json
    /usr/share/kiv/prometheus/kiv-alerts.yml
    /usr/share/doc/kiv/copyright /usr/share/doc/kiv/changelog.gz)
sim_paths=(/usr/bin/kiv-sim /usr/share/man/man1/kiv-sim.1.gz /usr/share/doc/kiv-sim/lab-format.md.gz
    /usr/share/doc/kiv-sim/examples/default.toml /usr/share/doc/kiv-sim/copyright
    /usr/share/doc/kiv-sim/changelog.gz)
for arch in amd64 i386; do
    kdeb=$work/$arch/kiv_${version}_$arch.deb
    sdeb=$work/$arch/kiv-sim_${version}_$arch.deb
    check_control "$kdeb" "$arch"
    check_control "$sdeb" "$arch"
    expect_in "$kdeb.tree" "${kiv_paths[@]}"
    expect_in "$sdeb.tree" "${sim_paths[@]}"
    [ -e "$kdeb.tree/usr/share/doc/kiv/README.md" ] && fail "kiv ships the developers' README"
    # The metrics units are shipped (left off: see the install below).
    for unit in kiv-metrics.service kiv-metrics.timer kiv-watch.service; do
        [ -f "$kdeb.tree/usr/lib/systemd/system/$unit" ] || [ -f "$kdeb.tree/lib/systemd/system/$unit" ] ||
            fail "$(basename "$kdeb") lacks $unit"
    done
    # The timer: never started nor stopped by an upgrade, try-restarted after
    # one (so a running timer runs on), stopped on removal; its service
    # confined to 5.0 at most by systemd-analyze's rating.
    grep -q 'deb-systemd-invoke try-restart .*kiv-metrics.timer' "$kdeb.tree/DEBIAN/postinst" ||
        fail "$(basename "$kdeb"): the postinst does not restart a running kiv-metrics.timer"
    grep -q 'deb-systemd-invoke start' "$kdeb.tree/DEBIAN/postinst" &&
        fail "$(basename "$kdeb"): the postinst starts a unit"
    [ -e "$kdeb.tree/DEBIAN/preinst" ] && grep -q 'deb-systemd-invoke stop' "$kdeb.tree/DEBIAN/preinst" &&
        fail "$(basename "$kdeb"): the preinst stops the timer at an upgrade"
    grep -q 'deb-systemd-invoke stop kiv-metrics.timer' "$kdeb.tree/DEBIAN/prerm" ||
        fail "$(basename "$kdeb"): the prerm does not stop kiv-metrics.timer"
    # The watch: the same, a running one try-restarted after an upgrade,
    # stopped on removal.
    grep -q 'deb-systemd-invoke try-restart .*kiv-watch.service' "$kdeb.tree/DEBIAN/postinst" ||
        fail "$(basename "$kdeb"): the postinst does not restart a running kiv-watch.service"
    grep -q 'deb-systemd-invoke stop .*kiv-watch.service' "$kdeb.tree/DEBIAN/prerm" ||
        fail "$(basename "$kdeb"): the prerm does not stop kiv-watch.service"
    grep -qx 'ExecStart=/usr/sbin/kiv --watch --syslog' "$kdeb.tree"/{usr/,}lib/systemd/system/kiv-watch.service 2>/dev/null ||
        fail "$(basename "$kdeb"): kiv-watch.service does not run kiv --watch --syslog"
    grep -qx 'Restart=on-failure' "$kdeb.tree"/{usr/,}lib/systemd/system/kiv-watch.service 2>/dev/null ||
        fail "$(basename "$kdeb"): kiv-watch.service is not restarted on failure"
    for unit in kiv-metrics.service kiv-watch.service; do
        service=$(ls "$kdeb.tree"/{usr/,}lib/systemd/system/$unit 2>/dev/null | head -n 1 || true)
        exposure=$(systemd-analyze security --offline=yes "$service" 2>&1 |
            sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
        [ -n "$exposure" ] || fail "systemd-analyze security did not rate $unit"
        awk -v e="$exposure" 'BEGIN { exit !(e <= 5.0) }' ||
            fail "$unit is rated $exposure by systemd-analyze security, over 5.0"
        echo "$unit $arch: exposure $exposure"
    done
    for n in 1 2 3 4 5 6 7 8 9 10; do
        grep -qx "/etc/vexa/text/info/kiv_info$n" "$kdeb.tree/DEBIAN/conffiles" ||
            fail "$(basename "$kdeb"): kiv_info$n is no conffile"
    done
    echo "hardening-check $arch:"
    # Control flow integrity needs start files built for it, which Debian 12's
    # C library does not have; no program of Debian 12 passes that check.
    hardening-check --nocfprotection "$kdeb.tree/usr/sbin/kiv" "$sdeb.tree/usr/bin/kiv-sim" ||
        fail "$arch: hardening-check fails"
done
for deb in "${debs[@]}"; do
    # Documents over 4 kB are compressed (lab files are examples, to be run).
    big=$(find "$deb.tree/usr/share/doc" -path '*/examples' -prune -o -type f -size +4k ! -name '*.gz' -print)
    [ -z "$big" ] || fail "$(basename "$deb") has uncompressed documents: $big"
    # Nothing names the directory it was built in.
    leak=$(grep -rlF "$work" "$deb.tree" || true)
    [ -z "$leak" ] || fail "$(basename "$deb") names its build directory in: $leak"
done

rm -rf "$out"
mkdir -p "$out"
cp "$work"/amd64/*.deb "$work"/amd64/*.changes "$work"/amd64/*.buildinfo \
    "$work"/i386/*.deb "$work"/i386/*.changes "$work"/i386/*.buildinfo "$out/"
echo "packages in $out"

if [ -x build/x64/kiv ] && [ -x build/x64/kiv-sim ]; then
    echo "== cmake --install"
    DESTDIR="$work/staged" cmake --install build/x64 >/dev/null
    expect_in "$work/staged" /usr/sbin/kiv /usr/bin/kiv-sim /etc/vexa/text/info/kiv_info1 \
        /etc/vexa/qm_modem/ /usr/share/man/man8/kiv.8 /usr/share/man/man1/kiv-sim.1 \
        /usr/share/doc/kiv/departures.md /usr/share/doc/kiv-sim/lab-format.md \
        /usr/share/doc/kiv-sim/examples/default.toml
else
    echo "== cmake --install: skipped (no build/x64 of scripts/test.sh)"
fi

if [ "$(id -u)" != 0 ]; then
    echo "== install: skipped (not root)"
    exit 0
fi
echo "== install, run, remove, purge (amd64)"
for pkg in kiv kiv-sim; do
    dpkg-query -W "$pkg" >/dev/null 2>&1 && fail "$pkg is installed already; not touching it"
done
[ -e /etc/vexa ] && fail "/etc/vexa exists already; not touching it"
textfiles=/var/lib/prometheus/node-exporter
[ -e "$textfiles/kiv.prom" ] && fail "$textfiles/kiv.prom exists already; not touching it"
installed=yes
dpkg -i "$out/kiv_${version}_amd64.deb" "$out/kiv-sim_${version}_amd64.deb"
for path in "${kiv_paths[@]}" "${sim_paths[@]}"; do
    [ -e "$path" ] || fail "$path is not installed"
done
# The metrics timer and the watch are installed off: nothing links them
# into a target.
units=$(dpkg -L kiv | grep -E '/systemd/system/kiv-(metrics\.(service|timer)|watch\.service)$')
[ "$(echo "$units" | wc -l)" = 3 ] || fail "the installed kiv lacks its units: $units"
ls /etc/systemd/system/*.wants/kiv-metrics.* >/dev/null 2>&1 && fail "installing kiv enabled kiv-metrics"
ls /etc/systemd/system/*.wants/kiv-watch.* >/dev/null 2>&1 && fail "installing kiv enabled kiv-watch"
if command -v systemd-analyze >/dev/null; then
    # shellcheck disable=SC2086
    systemd-analyze verify $units || fail "systemd-analyze finds fault with the units"
fi
python3 scripts/pty_smoke.py /usr/bin/kiv-sim "$work/sandbox"
[ -s "$work/sandbox/lab/journal" ] || fail "the installed kiv-sim wrote no journal"

# An administrator's edit of a help page and a firmware image, and a load
# report as the program writes it.
echo "edited by the administrator" >>/etc/vexa/text/info/kiv_info3
echo image >/etc/vexa/qm_modem/packages-check.flrom
echo report >/etc/vexa/text/info/qm_result
# And the metrics as the package's service writes them.
made_textfiles=""
if [ ! -d "$textfiles" ]; then
    mkdir -p "$textfiles"
    made_textfiles=yes
fi
/usr/sbin/kiv --metrics "$textfiles/kiv.prom" 2>/dev/null || true
grep -q '^kiv_metrics_success 0$' "$textfiles/kiv.prom" ||
    fail "the installed kiv without the drivers wrote no kiv_metrics_success 0"
dpkg --remove kiv kiv-sim
for path in /usr/sbin/kiv /usr/bin/kiv-sim /usr/share/doc/kiv /usr/share/doc/kiv-sim \
    /usr/share/man/man8/kiv.8.gz /usr/share/man/man1/kiv-sim.1.gz; do
    [ -e "$path" ] && fail "$path is still there after removing"
done
[ -f /etc/vexa/text/info/kiv_info3 ] || fail "the edited help page went with the remove"
dpkg --purge kiv
dpkg-query -W kiv-sim >/dev/null 2>&1 && fail "kiv-sim is still known to dpkg after its remove"
for path in /etc/vexa/text /usr/share/doc/kiv /usr/share/doc/kiv-sim; do
    [ -e "$path" ] && fail "$path is still there after purging"
done
[ -f /etc/vexa/qm_modem/packages-check.flrom ] || fail "the purge took the administrator's firmware image"
[ -e "$textfiles/kiv.prom" ] && fail "the purge left $textfiles/kiv.prom"
[ -n "$made_textfiles" ] && rmdir "$textfiles"
rm -f /etc/vexa/qm_modem/packages-check.flrom
rmdir /etc/vexa/qm_modem /etc/vexa
installed=""
echo "packages: all checks passed"
