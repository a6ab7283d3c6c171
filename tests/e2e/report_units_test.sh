#!/usr/bin/env bash
# The packaged report service and timer (cmake/systemd):
#   - `systemd-analyze verify` has nothing to say: every directive known,
#     the programs they name there (the built vantrel-deliver-metrics, the
#     source's vantrel-report-site) and the documentation (the man pages
#     from doc/), the timer's service found;
#   - the service runs as its own user with the ping capability only, writes
#     in its own metrics folder and delivers as root after every run, with
#     no environment file that the user could change;
#   - vantrel-report-site reads report.conf as data: the blocks and the mode
#     reach vantrel as words of their own, and a line that would split the
#     command or set anything else stops the run (status 2) with the line
#     named, before vantrel is started.
#   report_units_test.sh VANTREL [BUILD_DIR]
set -uo pipefail
# shellcheck source=lib/skip.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/skip.sh"
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${2:-$root/build}" && pwd)
deliver=$build/src/vantrel-deliver-metrics
[[ -x $deliver ]] || { echo "FAIL: no $deliver"; exit 1; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

tmp=$(mktemp -d /tmp/vantrel-units.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
service=$root/cmake/systemd/vantrel-report@.service

# The report.conf reader, with a stand-in vantrel that logs its words.
printf '#!/bin/sh\nfor a; do printf "[%%s]" "$a"; done; echo\n' >"$tmp/vantrel"
chmod 755 "$tmp/vantrel"
sed "s|/usr/bin/vantrel|$tmp/vantrel|" "$root/tools/vantrel-report-site" >"$tmp/report-site"
mkdir "$tmp/site"
# report.conf lines (\n between lines), what vantrel gets or "2 TEXT" for a refusal.
cases=(
  'BLOCKS="10.42.23.1 10.42.24.1"\nMODE=2'
  '[--report][10.42.23.1][10.42.24.1][--mode][2][--format][openmetrics][--site][north][--output][/var/lib/vantrel/metrics/north.prom]'
  "# north\r\n\r\nBLOCKS='10.1.2.3'\r\n"
  '[--report][10.1.2.3][--mode][1][--format][openmetrics][--site][north][--output][/var/lib/vantrel/metrics/north.prom]'
  'BLOCKS="10.1.2.3; touch /tmp/x"'
  '2 report.conf line 1: BLOCKS holds dotted addresses'
  'BLOCKS="$(id)"'
  '2 report.conf line 1: BLOCKS holds dotted addresses'
  'BLOCKS=10.1.2.3\nMODE=2 --output=/etc/passwd'
  '2 report.conf line 2: MODE is 1, 2 or 3'
  'BLOCKS=10.1.2.3\nLD_PRELOAD=/var/lib/vantrel/north/x.so'
  '2 report.conf line 2: neither'
  'BLOCKS="10.1.2.3 -x"'
  '2 report.conf line 1: BLOCKS holds dotted addresses'
  'MODE=3'
  '2 vantrel-report-site: report.conf names no BLOCKS'
)
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  printf "${cases[i]}" >"$tmp/site/report.conf"
  said=$(cd "$tmp/site" && sh "$tmp/report-site" north 2>&1)
  status=$?
  want=${cases[i + 1]}
  if [[ $want == 2\ * ]]; then
    [[ $status == 2 && $said == *"${want#2 }"* && $said != *"[--report]"* ]] ||
      fail "report.conf [${cases[i]}]: status $status, said [$said], wanted a refusal [${want#2 }]"
  else
    [[ $status == 0 && $said == "$want" ]] || fail "report.conf [${cases[i]}]: status $status, vantrel got $said"
  fi
done

command -v systemd-analyze >/dev/null || skip_test "no systemd-analyze"
command -v man >/dev/null || skip_test "no man (systemd-analyze checks the Documentation= pages with it)"
mkdir -p "$tmp/man/man1" "$tmp/man/man8"
cp "$root/doc/vantrel.1" "$tmp/man/man1/"
cp "$root/doc/vantrel-site.8" "$tmp/man/man8/"
# The instance "north" of each template, running the built and source programs.
for unit in service timer; do
  sed -e "s|/usr/libexec/vantrel/vantrel-report-site|$root/tools/vantrel-report-site|" \
    -e "s|/usr/libexec/vantrel/vantrel-deliver-metrics|$deliver|" \
    "$root/cmake/systemd/vantrel-report@.$unit" >"$tmp/vantrel-report@north.$unit"
done
said=$(MANPATH=$tmp/man systemd-analyze verify "$tmp/vantrel-report@north.service" "$tmp/vantrel-report@north.timer" 2>&1)
status=$?
if ((status != 0)) || [[ -n $said ]]; then
  printf '%s\n' "$said"
  fail "systemd-analyze verify (status $status)"
fi
want=(
  "ExecStart=/usr/libexec/vantrel/vantrel-report-site %i"
  "ExecStopPost=+/usr/libexec/vantrel/vantrel-deliver-metrics --to \${TEXTFILE_DIR} %i"
  "ExecStartPre=/bin/rm -f /var/lib/vantrel/metrics/%i.prom"
  "StateDirectory=vantrel/%i vantrel/metrics"
  "WorkingDirectory=/var/lib/vantrel/%i"
  "User=vantrel"
  "AmbientCapabilities=CAP_NET_RAW"
  "CapabilityBoundingSet=CAP_NET_RAW"
  "ProtectSystem=strict"
)
for line in "${want[@]}"; do
  grep -qxF -- "$line" "$service" || fail "the service lacks: $line"
done
# Nothing the service user can change reaches the root step.
grep -nE '^(EnvironmentFile|ReadWritePaths)=' "$service" && fail "the service reads a file of its user's into its environment, or writes outside its own folders"
((failures == 0)) || { echo "$failures failure(s)"; exit 1; }
echo "PASS: systemd-analyze verify accepts vantrel-report@.service and .timer; report.conf is read as data"
