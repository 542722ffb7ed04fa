#!/usr/bin/env bash
# Builds the Debian package from an optimised tree of its own and checks it as
# the distribution would:
#   check-package.sh SOURCE TREE VERSION APP_ID CXX LAUNCHER PROGRAM...
# TREE is configured as a Release build of SOURCE (with LAUNCHER, e.g. ccache,
# unless it is empty), the PROGRAMs are built and packed with cpack; then
# lintian, the control data, the file list, and the programs and files of the
# package unpacked into a temporary root.
set -uo pipefail
source_dir=$1 tree=$2 version=$3 app_id=$4 cxx=$5 launcher=$6
shift 6
programs=("$@")
here=$(cd "$(dirname "$0")" && pwd)
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
die() {
  echo "FAIL: $*" >&2
  exit 1
}

configure=(-S "$source_dir" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_SANITIZE=OFF -DQX_TESTS=OFF
  -DCMAKE_CXX_COMPILER="$cxx")
[ -n "$launcher" ] && configure+=(-DCMAKE_CXX_COMPILER_LAUNCHER="$launcher")
cmake "${configure[@]}" >"$tree.configure.log" 2>&1 || { cat "$tree.configure.log"; die "configuring $tree"; }
# Only what the package holds: the programs and the compressed pages.
cmake --build "$tree" -j 2 --target "${programs[@]}" qx_packaging_files 2>&1 | tee "$tree.build.log" | grep -E 'warning|error' 
[ "${PIPESTATUS[0]}" -eq 0 ] || die "building $tree (see $tree.build.log)"
if grep -q 'warning:' "$tree.build.log"; then
  fail "the optimised build has warnings"
fi
rm -f "$tree"/quadrelix_*.deb
(cd "$tree" && cpack -G DEB) >"$tree.cpack.log" 2>&1 || { cat "$tree.cpack.log"; die "cpack"; }
arch=$(dpkg --print-architecture)
deb=$tree/quadrelix_${version}_${arch}.deb
[ -f "$deb" ] || die "cpack made no $deb: $(ls "$tree"/*.deb 2>/dev/null)"
echo "package: $deb"

# lintian: no error, no warning that is not overridden with its reason.
lintian_out=$(lintian --fail-on error,warning --pedantic "$deb" 2>&1)
lintian_rc=$?
echo "$lintian_out" | grep -v 'running with root privileges'
[ "$lintian_rc" -eq 0 ] || fail "lintian finds errors or warnings"
grep -qE '^[EW]: ' <<<"$lintian_out" && fail "lintian: errors or warnings"

# The control data.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quadrelix ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project is $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Priority)" = optional ] || fail "Priority is '$(field Priority)'"
[ -n "$(field Section)" ] || fail "no Section"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer is '$(field Maintainer)'"
depends=$(field Depends)
for needed in fonts-liberation2 fonts-dejavu-core libqt6widgets6 libqt6svg6 libc6; do
  grep -qE "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
[ "$(field Suggests)" = ser2net ] || fail "Suggests is '$(field Suggests)'"
[ -n "$(field Description)" ] || fail "no Description"
# No maintainer scripts: the control archive holds the control data and the
# sums, and the list of conffiles when the gateway's configuration is packed.
expected_control="control md5sums "
etc_files='^$'
expected_conffiles=""
for service in gateway web; do
  [[ " ${programs[*]} " == *" quadrelix-$service "* ]] || continue
  expected_control="conffiles control md5sums "
  etc_files="$etc_files|^\./etc/$|^\./etc/quadrelix/$|^\./etc/quadrelix/$service\.conf$"
  expected_conffiles+="/etc/quadrelix/$service.conf"$'\n'
  dpkg-deb -c "$deb" | awk '{print $6}' | grep -qx "./usr/lib/systemd/system/quadrelix-$service.service" ||
    fail "no ./usr/lib/systemd/system/quadrelix-$service.service"
done
if [ -n "$expected_conffiles" ]; then
  conffiles=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles)
  [ "$conffiles" = "${expected_conffiles%$'\n'}" ] || fail "conffiles holds '$conffiles'"
fi
control_files=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')
[ "$control_files" = "$expected_control" ] || fail "the control archive holds: $control_files"

# Nothing outside /usr but the services' configurations.
outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -vE '^\./$|^\./usr(/|$)' | grep -vE "$etc_files")
[ -z "$outside" ] || fail "files outside /usr:"$'\n'"$outside"

# Unpacked: the programs answer without a display, the files check out.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root" || die "dpkg-deb -x"
for p in "${programs[@]}"; do
  # No display: the desktop program must answer before it opens a window; the
  # read-out program chooses its platform itself.
  platform=()
  [ "$p" = quadrelix ] && platform=(QT_QPA_PLATFORM=xcb)
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${platform[@]}" "$root/usr/bin/$p" --version 2>&1)
  [ "$out" = "$p $version" ] || fail "$p --version from the package prints '$out'"
  file "$root/usr/bin/$p" | grep -q 'stripped' && ! file "$root/usr/bin/$p" | grep -q 'not stripped' ||
    fail "$p is not stripped"
done
"$here/check-installed.sh" "$root/usr" "$version" "$app_id" "${programs[@]}" || fail "the unpacked files"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package $deb: all checks passed"
