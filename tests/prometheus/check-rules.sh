#!/usr/bin/env bash
# The shipped alert rules as Prometheus takes them: promtool checks
# packaging/prometheus/quadrelix.rules.yml and runs the series of
# quadrelix.rules.test.yml (which names that file) through it.
# Exits 77 (skipped) when promtool is not installed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
promtool=$(command -v promtool) || {
  echo "promtool is not installed (Debian package prometheus, scripts/install-deps)" >&2
  exit 77
}
"$promtool" check rules "$here/../../packaging/prometheus/quadrelix.rules.yml" || exit 1
cd "$here" && "$promtool" test rules quadrelix.rules.test.yml
