#!/usr/bin/env bash
# Checks an installed tree as a desktop and a software centre would see it:
#   check-installed.sh ROOT VERSION APP_ID PROGRAM...
#   check-installed.sh --install BUILD_TREE VERSION APP_ID PROGRAM...
# ROOT is the prefix (the directory that holds bin/ and share/); with
# --install, BUILD_TREE is installed into a temporary prefix first. Every
# PROGRAM must be installed with its manual page; the desktop entry and the
# metainfo must validate without errors or warnings and agree with each other
# and with VERSION.
set -uo pipefail
if [ "$1" = --install ]; then
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
  cmake --install "$2" --prefix "$root" >/dev/null || { echo "FAIL: cmake --install $2" >&2; exit 1; }
  shift
else
  root=$1
fi
version=$2 app_id=$3
shift 3
programs=("$@")
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

desktop=$root/share/applications/$app_id.desktop
metainfo=$root/share/metainfo/$app_id.metainfo.xml
icon=$root/share/icons/hicolor/scalable/apps/$app_id.svg

for f in "$desktop" "$metainfo" "$icon"; do
  [ -f "$f" ] || fail "not installed: $f"
done

if [ -f "$desktop" ]; then
  # Hints are advice, but the entry must appear in its menu section; an
  # error or a warning fails.
  out=$(desktop-file-validate "$desktop" 2>&1)
  if [ $? -ne 0 ] || grep -qE 'error:|warning:|registered main category' <<<"$out"; then
    fail "desktop-file-validate $desktop:"$'\n'"$out"
  fi
  exec_line=$(sed -n 's/^Exec=//p' "$desktop")
  [ -x "$root/bin/${exec_line%% *}" ] || fail "the desktop entry starts '$exec_line', which is not installed in $root/bin"
  icon_name=$(sed -n 's/^Icon=//p' "$desktop")
  [ "$icon_name" = "$app_id" ] || fail "the desktop entry's icon is '$icon_name', not $app_id"
fi

if [ -f "$metainfo" ]; then
  out=$(appstreamcli validate --no-net "$metainfo" 2>&1)
  if [ $? -ne 0 ] || grep -qE '^[EW]:' <<<"$out"; then
    fail "appstreamcli validate $metainfo:"$'\n'"$out"
  fi
  grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $app_id.desktop"
  newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n1 | cut -d'"' -f2)
  [ "$newest" = "$version" ] || fail "the newest release in the metainfo is '$newest', the project is $version"
  for p in "${programs[@]}"; do
    grep -q "<binary>$p</binary>" "$metainfo" || fail "the metainfo does not provide $p"
  done
fi

changelog=$root/share/doc/quadrelix/changelog.gz
if [ -f "$changelog" ]; then
  newest=$(zcat "$changelog" | sed -n '1s/^quadrelix (\([^)]*\)).*/\1/p')
  [ "$newest" = "$version" ] || fail "the newest changelog entry is '$newest', the project is $version"
else
  fail "not installed: $changelog"
fi
[ -f "$root/share/doc/quadrelix/copyright" ] || fail "not installed: copyright"

rules=$root/share/quadrelix/quadrelix.rules.yml
if [ ! -f "$rules" ]; then
  fail "not installed: $rules"
elif command -v promtool >/dev/null; then
  promtool check rules "$rules" >/dev/null || fail "promtool check rules $rules"
fi

for p in "${programs[@]}"; do
  [ -x "$root/bin/$p" ] || fail "not installed: $root/bin/$p"
  page=$root/share/man/man1/$p.1.gz
  if [ ! -f "$page" ]; then
    fail "no manual page: $page"
    continue
  fi
  "$(dirname "$0")/check-manpages.sh" "$page" || fail "the manual page of $p"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "installed tree in $root: all checks passed"
