#!/usr/bin/env bash
# demo.sh: vantrel on the simulated radio network, in the current terminal.
#
#   tests/simnet/demo.sh VANTREL [ADDRESS]      (make demo)
#
# Brings up the fleet of simnet.sh in a network namespace of its own,
# prepares a working directory laid out like a real site (the site template,
# the help file, and the fleet's settings, alien list, firmware packages,
# CBQ scripts and stand-in vendor tools), and starts VANTREL there on
# ADDRESS (default 192.0.2.1) with the Linux stand-ins putty.exe and
# notepad.exe on PATH. When the tool ends, however it ends, the network, its
# processes and the working directory are removed again.
#
# VANTREL_DEMO_NAME names the namespace (default vdemo-PID).
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
simnet=$here/simnet.sh

say() { printf 'demo: %s\n' "$*" >&2; }

vantrel=${1:-}
address=${2:-192.0.2.1}
if [[ -z $vantrel || ! -x $vantrel ]]; then
  say "usage: demo.sh VANTREL [ADDRESS]   (VANTREL: the built program, e.g. build/src/vantrel)"
  exit 2
fi
vantrel=$(cd "$(dirname "$vantrel")" && pwd)/$(basename "$vantrel")

# What the network needs: root for the namespace, and the packages of
# deps.sh (snmp, snmpd, iproute2...).
if (($(id -u) != 0)); then
  say "the demo network needs root (a network namespace of its own); run: sudo make demo"
  exit 1
fi
sh "$root/deps.sh" >&2 || exit 1
[[ :$PATH: == *:/usr/sbin:* ]] || PATH=$PATH:/usr/sbin

name=${VANTREL_DEMO_NAME:-vdemo-$$}

# What an earlier demo killed outright left behind: its namespace, named
# after a process that is gone.
while read -r old _; do
  [[ $old =~ ^vdemo-([0-9]+)$ ]] || continue
  [[ $old == "$name" ]] && continue
  kill -0 "${BASH_REMATCH[1]}" 2>/dev/null && continue
  say "removing $old, left by an earlier demo"
  "$simnet" down "$old" >/dev/null 2>&1
done < <(ip netns list 2>/dev/null)

demo_dir=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-demo-XXXXXX") || exit 1
work=$demo_dir/site
finish() {
  "$simnet" down "$name" >/dev/null 2>&1
  rm -rf -- "$demo_dir"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# The site: the template an operator copies, and the help file for F10.
cp -r "$root/site" "$work"
cp "$root/readme.txt" "$work/readme.txt"

say "bringing up the simulated network $name"
exports=$("$simnet" up "$name" --workdir "$work") || { say "the network did not come up"; exit 1; }
eval "$exports"

# Terminal windows opened from the table (putty.exe) run outside the
# namespace; their ssh goes into it, where the radios are.
bin=$demo_dir/bin
mkdir -p "$bin"
real_ssh=$(command -v ssh 2>/dev/null)
if [[ -n $real_ssh ]]; then
  printf '#!/bin/sh\nexec ip netns exec %q %q "$@"\n' "$name" "$real_ssh" >"$bin/ssh"
  chmod 755 "$bin/ssh"
fi

say "working directory $work; starting vantrel $address"
cd "$work" || exit 1
# The companion program vuvaravozid.exe is built beside vantrel.
PATH=$root/tools:$(dirname "$vantrel"):$bin:$PATH "$simnet" exec "$name" "$vantrel" "$address"
status=$?
cd / || true
say "vantrel ended (status $status); taking the network down"
exit "$status"
