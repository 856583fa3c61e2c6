#!/usr/bin/env bash
# Checks the manual pages, builds the Debian packages for amd64 and i386,
# runs lintian on them, looks into the i386 packages with dpkg-deb and, as
# root, installs the amd64 packages, runs the installed kiv-sim in a
# pseudo-terminal, removes and purges them and checks what stays behind.
#
#   bash scripts/packages.sh
#
# Run after scripts/test.sh (it reuses the builds). The packages are left in
# build/x64/packages and build/x86/packages.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 6 ] && jobs=6
work=$(mktemp -d)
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

echo "== packages"
version=$(sed -n 's/^project(kiv VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in CMakeLists.txt"
for preset in x64 x86; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs" --target package >"$work/cpack-$preset.log" 2>&1 ||
        { cat "$work/cpack-$preset.log" >&2; fail "$preset: packaging failed"; }
done
declare -A arch=([x64]=amd64 [x86]=i386)
debs=()
for preset in x64 x86; do
    for pkg in kiv kiv-sim; do
        deb=build/$preset/packages/${pkg}_${version}_${arch[$preset]}.deb
        [ -f "$deb" ] || fail "$deb was not built"
        debs+=("$deb")
    done
done

echo "== lintian"
# Errors fail; a warning fails unless docs/packaging.md explains its tag.
lintian --display-info "${debs[@]}" >"$work/lintian.out" 2>&1 || true
cat "$work/lintian.out"
grep -q '^E: ' "$work/lintian.out" && fail "lintian reports errors"
for tag in $(sed -n 's/^W: [^ ]*: \([^ ]*\).*/\1/p' "$work/lintian.out" | sort -u); do
    grep -q "^- \`$tag\`" docs/packaging.md || fail "lintian warning $tag is not explained in docs/packaging.md"
done

echo "== i386 packages"
contents() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|'; }
expect_in() {  # deb, then paths the package must hold
    local deb=$1
    shift
    contents "$deb" >"$work/contents"
    for path in "$@"; do
        grep -qx "$path" "$work/contents" || fail "$deb lacks $path"
    done
}
check_control() {  # deb, arch
    local deb=$1 want=$2 depends
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$want" ] || fail "$deb is not for $want"
    depends=$(dpkg-deb -f "$deb" Depends)
    for lib in libc6 libncursesw6 libtinfo6 libstdc++6; do
        case ", $depends," in
            *", $lib "* | *", $lib,"*) ;;
            *) fail "$deb does not depend on $lib: $depends" ;;
        esac
    done
    echo "$depends" | grep -Eq 'lib32|-i386' && fail "$deb depends on amd64 libraries: $depends"
    echo "$deb: $depends"
}
kiv_paths=(/usr/sbin/kiv /etc/vexa/text/info/kiv_info1 /etc/vexa/text/info/kiv_info9
    /etc/vexa/qm_modem/ /usr/share/man/man8/kiv.8.gz /usr/share/doc/kiv/README.md
    /usr/share/doc/kiv/departures.md /usr/share/doc/kiv/copyright /usr/share/doc/kiv/changelog.gz)
sim_paths=(/usr/bin/kiv-sim /usr/share/man/man1/kiv-sim.1.gz /usr/share/doc/kiv-sim/lab-format.md
    /usr/share/doc/kiv-sim/examples/default.toml /usr/share/doc/kiv-sim/copyright
    /usr/share/doc/kiv-sim/changelog.gz)
for preset in x86 x64; do
    a=${arch[$preset]}
    kdeb=build/$preset/packages/kiv_${version}_$a.deb
    sdeb=build/$preset/packages/kiv-sim_${version}_$a.deb
    expect_in "$kdeb" "${kiv_paths[@]}"
    expect_in "$sdeb" "${sim_paths[@]}"
    check_control "$kdeb" "$a"
    check_control "$sdeb" "$a"
    dpkg-deb --ctrl-tarfile "$kdeb" | tar -xO ./conffiles >"$work/conffiles"
    for n in 1 2 3 4 5 6 7 8 9; do
        grep -qx "/etc/vexa/text/info/kiv_info$n" "$work/conffiles" || fail "$kdeb: kiv_info$n is no conffile"
    done
    [ "$(dpkg-deb -f "$sdeb" Depends | grep -c kiv)" = 0 ] || fail "$sdeb depends on kiv"
done

if [ "$(id -u)" != 0 ]; then
    echo "== install: skipped (not root)"
    exit 0
fi
echo "== install, run, remove, purge (amd64)"
for pkg in kiv kiv-sim; do
    dpkg-query -W "$pkg" >/dev/null 2>&1 && fail "$pkg is installed already; not touching it"
done
[ -e /etc/vexa ] && fail "/etc/vexa exists already; not touching it"
installed=yes
dpkg -i build/x64/packages/kiv_${version}_amd64.deb build/x64/packages/kiv-sim_${version}_amd64.deb
for path in "${kiv_paths[@]}" "${sim_paths[@]}"; do
    [ -e "$path" ] || fail "$path is not installed"
done
python3 scripts/pty_smoke.py /usr/bin/kiv-sim "$work/sandbox"
[ -s "$work/sandbox/lab/journal" ] || fail "the installed kiv-sim wrote no journal"

# An administrator's edit of a help page and a firmware image, and a load
# report as the program writes it.
echo "edited by the administrator" >>/etc/vexa/text/info/kiv_info3
echo image >/etc/vexa/qm_modem/packages-check.flrom
echo report >/etc/vexa/text/info/qm_result
dpkg --remove kiv kiv-sim
for path in /usr/sbin/kiv /usr/bin/kiv-sim /usr/share/doc/kiv /usr/share/doc/kiv-sim \
    /usr/share/man/man8/kiv.8.gz /usr/share/man/man1/kiv-sim.1.gz; do
    [ -e "$path" ] && fail "$path is still there after removing"
done
[ -f /etc/vexa/text/info/kiv_info3 ] || fail "the edited help page went with the remove"
dpkg --purge kiv kiv-sim
for path in /etc/vexa/text /usr/share/doc/kiv /usr/share/doc/kiv-sim; do
    [ -e "$path" ] && fail "$path is still there after purging"
done
[ -f /etc/vexa/qm_modem/packages-check.flrom ] || fail "the purge took the administrator's firmware image"
rm -f /etc/vexa/qm_modem/packages-check.flrom
rmdir /etc/vexa/qm_modem /etc/vexa
installed=""
echo "packages: all checks passed"
