#!/usr/bin/env bash
# Checks a service's systemd unit as systemd would load it, and that it holds
# each LINE the package promises of it:
#   check-service.sh UNIT_FILE PROGRAM LINE...
# The unit's ExecStart names the installed program; here it is pointed at
# PROGRAM, the one just built, since verify wants a program that exists. Any
# complaint (an unknown key, a bad value, a missing program) fails; without
# systemd-analyze the check is skipped (exit 77).
set -uo pipefail
unit=$1 program=$2
shift 2
promised=("$@")
installed=/usr/bin/$(basename "$program")
if ! command -v systemd-analyze >/dev/null; then
  echo "SKIP: systemd-analyze is not installed (Debian's systemd package has it)"
  exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
name=$(basename "$unit")
sed "s|$installed|$program|" "$unit" >"$dir/$name"
grep -q "^ExecStart=$program " "$dir/$name" || { echo "FAIL: $name starts no $installed" >&2; exit 1; }
out=$(systemd-analyze verify --man=no "$dir/$name" 2>&1)
rc=$?
if [ "$rc" -ne 0 ] || grep -q "$name" <<<"$out"; then
  echo "FAIL: systemd-analyze verify $name:"$'\n'"$out" >&2
  exit 1
fi
for line in "${promised[@]}"; do
  grep -qx "$line" "$unit" || { echo "FAIL: $name lacks $line" >&2; exit 1; }
done
echo "$name verifies cleanly"
