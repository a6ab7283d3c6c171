#!/usr/bin/env bash
# demo.sh: vantrel on the simulated radio network, in the current terminal.
#
#   tests/simnet/demo.sh VANTREL [ADDRESS]      (make demo)
#
# Brings up the fleet of simnet.sh in a network namespace of its own,
# prepares a working directory laid out like a real site (the site template,
# the help file, and the fleet's settings, alien list, firmware packages,
# CBQ scripts and stand-in vendor tools), and starts VANTREL there on
# ADDRESS (default the block's .1) with the Linux stand-ins putty.exe and
# notepad.exe on PATH. When the tool ends, however it ends, the network, its
# processes and the working directory are removed again.
#
# Nothing of the demo leaves the namespace: VANTREL and every program it
# starts run in it, and the clients the stand-ins open windows with (plink,
# putty, ssh, less) are wrappers that enter it first, since a tmux window, or
# a window of a terminal emulator's server, starts outside it.
#
# VANTREL_DEMO_NAME names the namespace (default vdemo-PID); SIMNET_PREFIX
# chooses the block (default 203.0.113.; see simnet.sh, which refuses a block
# of the machine's own network).
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
simnet=$here/simnet.sh

say() { printf 'demo: %s\n' "$*" >&2; }

vantrel=${1:-}
address=${2-}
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

address=${address:-${SIMNET_PREFIX}1}

# The windows the stand-ins open (a tmux window, a terminal emulator's)
# start where their server runs, outside the namespace. The stand-ins run
# their client by the full path found along vantrel's PATH: these wrappers,
# which enter the namespace before the real client starts.
bin=$demo_dir/bin
mkdir -p "$bin"
ip_tool=$(command -v ip)
for client in plink putty ssh less; do
  real=$(command -v "$client" 2>/dev/null) || continue
  printf '#!/bin/sh\n# %s of the demo: runs in the simulated network %s only.\nexec %q netns exec %q %q "$@"\n' \
    "$client" "$name" "$ip_tool" "$name" "$real" >"$bin/$client"
  chmod 755 "$bin/$client"
done

say "working directory $work; starting vantrel $address"
cd "$work" || exit 1
# The companion program vuvaravozid.exe is built beside vantrel.
PATH=$bin:$root/tools:$(dirname "$vantrel"):$PATH "$simnet" exec "$name" "$vantrel" "$address"
status=$?
cd / || true
say "vantrel ended (status $status); taking the network down"
exit "$status"
