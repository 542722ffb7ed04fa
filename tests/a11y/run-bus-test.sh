#!/usr/bin/env bash
# Runs bus_reading.py in a D-Bus session of its own, so that it starts its
# own accessibility bus and never speaks to a desktop the user has open.
# usage: run-bus-test.sh PROGRAM SIMULATOR
set -euo pipefail
here=$(dirname "$0")

# Debian's pyatspi lives in the system's interpreter, not in one of the user's.
python=
for candidate in /usr/bin/python3 python3; do
  if "$candidate" -c 'import pyatspi' 2>/dev/null; then
    python=$candidate
    break
  fi
done
if [ -z "$python" ]; then
  echo "run-bus-test: no python3 with pyatspi (scripts/install-deps installs python3-pyatspi)" >&2
  exit 1
fi
for tool in dbus-run-session Xvfb setpriv; do
  command -v "$tool" >/dev/null || { echo "run-bus-test: $tool is missing (scripts/install-deps)" >&2; exit 1; }
done

# Away from the session the test itself may run in; the accessibility bus
# puts its socket in a runtime directory of its own, not in the user's.
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
dbus-run-session -- "$python" "$here/bus_reading.py" "$@"
