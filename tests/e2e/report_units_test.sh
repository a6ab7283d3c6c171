#!/usr/bin/env bash
# The packaged report service and timer (cmake/systemd) pass
# `systemd-analyze verify` with nothing to say: every directive known, the
# program and the documentation they name there (vantrel from the build,
# the man page from doc/), the timer's service found.
#   report_units_test.sh VANTREL [BUILD_DIR]
set -uo pipefail
# shellcheck source=lib/skip.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/skip.sh"
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
vantrel=$(realpath "${1:?path to vantrel}")
command -v systemd-analyze >/dev/null || skip_test "no systemd-analyze"
command -v man >/dev/null || skip_test "no man (systemd-analyze checks the Documentation= page with it)"

tmp=$(mktemp -d /tmp/vantrel-units.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/man/man1"
cp "$root/doc/vantrel.1" "$tmp/man/man1/"
# The instance "north" of each template, running the built program.
for unit in service timer; do
  sed "s|/usr/bin/vantrel|$vantrel|" "$root/cmake/systemd/vantrel-report@.$unit" >"$tmp/vantrel-report@north.$unit"
done
said=$(MANPATH=$tmp/man systemd-analyze verify "$tmp/vantrel-report@north.service" "$tmp/vantrel-report@north.timer" 2>&1)
status=$?
if ((status != 0)) || [[ -n $said ]]; then
  printf '%s\n' "$said"
  echo "FAIL: systemd-analyze verify (status $status)"
  exit 1
fi
# The service writes the metrics where node_exporter's textfile collector
# reads them, for its own site, as the dedicated user with the ping
# capability only.
want=(
  "ExecStart=/usr/bin/vantrel --report \$BLOCKS --mode \$MODE --format openmetrics --output /var/lib/prometheus/node-exporter/vantrel-%i.prom"
  "WorkingDirectory=/var/lib/vantrel/%i"
  "User=vantrel"
  "AmbientCapabilities=CAP_NET_RAW"
  "CapabilityBoundingSet=CAP_NET_RAW"
)
for line in "${want[@]}"; do
  grep -qxF -- "$line" "$root/cmake/systemd/vantrel-report@.service" || { echo "FAIL: the service lacks: $line"; exit 1; }
done
echo "PASS: systemd-analyze verify accepts vantrel-report@.service and .timer"
