#!/usr/bin/env bash
# Renders manual pages as man(1) shows them and fails on any complaint of
# groff or on a page without its NAME section:
#   check-manpages.sh PAGE...
set -uo pipefail
failures=0
for page in "$@"; do
  warnings_file=$(mktemp)
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>"$warnings_file")
  rc=$?
  warnings=$(cat "$warnings_file")
  rm -f "$warnings_file"
  name=$(basename "$page")
  name=${name%.gz}
  name=${name%.1}
  if [ "$rc" -ne 0 ] || [ -n "$warnings" ]; then
    echo "FAIL: man -l $page:"$'\n'"$warnings" >&2
    failures=$((failures + 1))
  elif ! grep -q "^NAME" <<<"$text" || ! grep -qE "^ *$name +- " <<<"$text"; then
    echo "FAIL: man -l $page shows no page of $name" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "$# manual page(s) render cleanly"
