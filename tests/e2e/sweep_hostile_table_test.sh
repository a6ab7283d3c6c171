#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# What the operator sees when one device of the block is hostile: the real
# vantrel in tmux on the simulated radio network, with a hostile device at .30
# (tests/discovery/icmp_responder) that forges, for the probes a predictable
# sweep would send next, "host unreachable" for six radios .40-.45 that answer
# ping only, after 20 ms, and echo replies for the absent .31-.36. The table
# lists every device of the fleet, the hostile one and the six radios, and no
# other address.
#   sweep_hostile_table_test.sh VANTREL BUILD_DIR
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/simnet_e2e.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/simnet_e2e.sh"
e2e_need_root
e2e_need_tmux

e2e_vantrel "${1-}"
responder=$(cd "${2:-$root/build}" && pwd)/tests/icmp_responder
[[ -x $responder ]] || { echo "FAIL: no icmp_responder at $responder"; exit 1; }

ns=vhostile$$
scratch=$(mktemp -d /tmp/vantrel-hostile.XXXXXX)
e2e_remove_on_exit "$scratch"
responder_pid=
stop_responder() {
  [[ -n $responder_pid ]] && kill "$responder_pid" 2>/dev/null && wait "$responder_pid" 2>/dev/null
  responder_pid=
}
trap 'stop_responder; e2e_cleanup' EXIT

e2e_simnet_up "$ns"
rules=(30:hostile)
for octet in 40 41 42 43 44 45; do rules+=("$octet:echo:20"); done
# sim1 is the end of the simulated wire that holds no address.
ip netns exec "$SIMNET_NS" "$responder" sim1 "${rules[@]}" --hide 40-45 --invent 31-36 >"$scratch/responder" 2>&1 &
responder_pid=$!
for _ in $(seq 50); do grep -q '^ready' "$scratch/responder" && break; sleep 0.1; done
grep -q '^ready' "$scratch/responder" || { echo "FAIL: responder did not start"; cat "$scratch/responder"; exit 1; }

fleet=$(fleet_rows "$SIMNET_FLEET" | cut -f1)
expected=$(printf '%s\n' $fleet 30 40 41 42 43 44 45 | sort -n | tr '\n' ' ')

e2e_open_table 1 "${SIMNET_PREFIX}1"
vt_screen >"$scratch/table"
# The table rows: number, two blanks, the address.
shown=$(sed -n "s/^ *[0-9]\{1,3\}  ${SIMNET_PREFIX//./\\.}\([0-9]\{1,3\}\) .*/\1/p" "$scratch/table" | sort -n | tr '\n' ' ')
expect_eq "table: the fleet, the hostile device and the slow radios, nothing else" "$expected" "$shown"
expect_eq "alive-list file" "$(printf ' %s\r\n' $expected)" "$(cat "$SIMNET_WORKDIR/network/${SIMNET_PREFIX}txt")"

stop_responder
forged=$(sed -n 's/^forged: //p' "$scratch/responder")
((${forged:-0} > 0)) || fail "the hostile device forged nothing"
((failures)) && cat "$scratch/table"
e2e_finish "PASS"
