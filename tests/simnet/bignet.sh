#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# bignet.sh: a simulated radio network of up to 64 /24 blocks (198.18.0.0/24 to
# 198.18.63.0/24) in one network namespace, each block holding the same fleet.
#
#   bignet.sh up NAME --blocks N [--fleet FILE] [--workdir DIR]
#       Builds namespace NAME (tearing down what an earlier run left) with
#       blocks 198.18.0. .. 198.18.(N-1). (N from 1 to 64), prepares a site
#       folder and prints on stdout the exports a caller needs:
#           eval "$(tests/simnet/bignet.sh up mynet --blocks 64)"
#       SIMNET_NS, SIMNET_DIR (state), SIMNET_PREFIX (the first block),
#       SIMNET_PREFIXES ("198.18.0. 198.18.1. ..."), SIMNET_WORKDIR (the
#       site: network/, vantrel.ini with community "ovalin" and password
#       "simpass", the starutil stand-in), SIMNET_FLEET,
#       SIMNET_STARUTIL_LOG, SNMPCONFPATH (client settings: 1 s time-out, no
#       retry, no MIBs) and SIMNET_SNMPCONF_DEFAULTS (Net-SNMP's own time-out
#       and retries, no MIBs).
#       The fleet file has the columns of fleet.txt (and the extensions
#       fleet_hostile.txt describes); without --fleet every block holds 254
#       radios, 40 of them without an agent (fleet_write_full_block).
#   bignet.sh exec NAME CMD...   runs CMD inside the namespace with the exports
#   bignet.sh env NAME           prints the exports again
#   bignet.sh down NAME          stops what `up` started (by recorded PID) and
#                                removes the namespace and the state folder
#
# Built for size: no interface address per radio and no process per agent.
# The namespace holds only loopback, with no route out; each block is a local
# route on lo, so the kernel answers echo for every address of it. One
# nftables table drops what must stay unanswered: every packet to a radio
# absent from the fleet (set @silent, by last octet) and SNMP to a radio
# without an agent (set @noagent). One SNMP responder (snmp_responder.py)
# listens on 0.0.0.0:161 and answers from the address asked, by its last
# octet. The starutil stand-in looks radios up by last octet too. `up` refuses
# to run when 198.18.0.0/18 overlaps an address or a route of the machine's
# own network.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly here
readonly state_root=${SIMNET_STATE_ROOT:-/tmp}
readonly net=198.18.0.0/18
readonly community=ovalin
readonly password=simpass
blocks=()

# shellcheck source=fleet.sh
. "$here/fleet.sh"
# shellcheck source=netns_common.sh
. "$here/netns_common.sh"

say() { printf 'bignet: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

usage() {
  sed -n '3,24p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

state_of() { printf '%s/bignet.%s' "$state_root" "$1"; }

# ---------------------------------------------------------------------------
# The network against the machine's own (as simnet.sh checks its block).

# Dies when the network overlaps an address, a route or a gateway of the
# machine's own network.
check_net_free() {
  local line
  if line=$(own_network_overlap "${net%/*}" "${net#*/}"); then
    die "$net overlaps this machine's own network ($line)"
  fi
}

# Dies unless namespace $1 holds only lo and no default route.
check_sealed() {
  local links
  links=$(ip -n "$1" -o link show | awk -F': ' '{sub(/@.*/, "", $2); print $2}' | sort | tr '\n' ' ')
  [[ $links == "lo " ]] || die "namespace $1 holds other links: $links"
  if ip -n "$1" -4 route show table all | grep -q '^default' ||
    ip -n "$1" -6 route show table all | grep -q '^default'; then
    die "namespace $1 has a route out"
  fi
}

# ---------------------------------------------------------------------------
# The site folder and the stand-in's answers (as simnet.sh writes them).

# What the starutil stand-in answers for one last octet; @ADDRESS@ stays in
# the text and the stand-in puts the address asked in its place.
write_device_answers() {
  local dir=$1 addr=@ADDRESS@ descr=$2 starutil=$3 cbq=$4 rest
  : >"$dir/sysinfo"
  case $starutil in
    -) ;;
    =)
      echo "Connected to $addr" >>"$dir/sysinfo"
      # The description as the agent serves it (escapes and @ values undone).
      case $descr in
        - | @none | @empty) ;;
        @long:*) long_text "${descr#@long:}" >>"$dir/sysinfo" ;;
        *) printf '%b\n' "$descr" >>"$dir/sysinfo" ;;
      esac
      ;;
    *)
      rest=$starutil
      while [[ $rest == *' ; '* ]]; do
        echo "${rest%% ; *}" >>"$dir/sysinfo"
        rest=${rest#* ; }
      done
      echo "$rest" >>"$dir/sysinfo"
      ;;
  esac
  if [[ $starutil == "Unable to talk with server"* ]]; then
    : >"$dir/unreachable"
  fi
  case $cbq in
    -) ;;
    *)
      [[ $cbq == = ]] && cbq="cbq-rate 512k # default"
      printf '%s\n' "$cbq" "# CBQ script of the simulated radio $addr" \
        "cbq-class 1 rate 128k prio 3" "cbq-commit" >"$dir/cbq.txt"
      ;;
  esac
}

# The text of @long:N, as snmp_responder.py makes it.
long_text() {
  local unit="long description of a simulated radio 0123456789 " text=''
  while ((${#text} < $1)); do text+=$unit; done
  printf '%s\n' "${text:0:$1}"
}

crlf_lines() { local l; for l in "$@"; do printf '%s\r\n' "$l"; done; }

prepare_workdir() {
  local work=$1 state=$2 rows=$3 alien_slot i b octet flags
  mkdir -p "$work/network" "$work/firmware" "$work/scripts" "$work/geckoclean"
  crlf_lines "$community" "$password" >"$work/vantrel.ini"
  # The alien list holds 1000 slots; the fleet's aliens go in from slot 3 on.
  local -a aliens=() alien_octets=()
  while IFS=$'\t' read -r octet flags _; do
    fleet_has_flag "$flags" alien && alien_octets+=("$octet")
  done <"$rows"
  for b in "${blocks[@]}"; do
    for octet in ${alien_octets[@]+"${alien_octets[@]}"}; do aliens+=("$b$octet"); done
  done
  ((${#aliens[@]} <= 998)) || say "only the first 998 of ${#aliens[@]} aliens fit in Aliens.dat"
  {
    alien_slot=0
    for ((i = 1; i <= 1000; i++)); do
      if ((i >= 3 && alien_slot < ${#aliens[@]})); then
        printf '%s\r\n' "${aliens[alien_slot]}"
        alien_slot=$((alien_slot + 1))
      else
        printf '\r\n'
      fi
    done
  } >"$work/network/Aliens.dat"
  printf 'StarOS firmware package (simulated)\n' >"$work/firmware/XSCALE-AP_3.6.3.pkg"
  printf 'StarOS firmware package (simulated)\n' >"$work/firmware/MIPS-CPE_3.6.3.pkg"
  crlf_lines "cbq-rate 1024k # home plan" "cbq-commit" >"$work/scripts/home-1024k.cbq"
  install_stand_in "$here/standin_log.sh" "$state/standin_log.sh" "$state"
  install_stand_in "$here/starutil.sh" "$work/starutil" "$state"
  install_stand_in "$here/starutil.sh" "$work/starutil.exe" "$state"
  install_stand_in "$here/geckocleancli.sh" "$work/geckoclean/geckocleancli.exe" "$state"
}

# The nftables table: drops by last octet, inside the network only.
write_filter() {
  local rows=$1 out=$2 octet flags n
  local -A present=()
  local -a silent=() noagent=()
  while IFS=$'\t' read -r octet flags _; do
    if [[ ! $octet =~ ^[0-9]{1,3}$ ]] || ((10#$octet > 255)); then
      die "a fleet line's first column is the last octet of an address, not $octet"
    fi
    present[$((10#$octet))]=1
    fleet_has_flag "$flags" snmpd || noagent+=("0.0.0.$((10#$octet))")
  done <"$rows"
  for ((n = 0; n < 256; n++)); do
    [[ -n ${present[$n]-} ]] || silent+=("0.0.0.$n")
  done
  elements() { (($#)) && printf '    elements = { %s }\n' "$(IFS=,; printf '%s' "$*")"; return 0; }
  {
    echo "table ip bignet {"
    echo "  set silent {"
    echo "    type ipv4_addr"
    elements ${silent[@]+"${silent[@]}"}
    echo "  }"
    echo "  set noagent {"
    echo "    type ipv4_addr"
    elements ${noagent[@]+"${noagent[@]}"}
    echo "  }"
    echo "  chain input {"
    echo "    type filter hook input priority 0; policy accept;"
    echo "    ip daddr $net ip daddr & 0.0.0.255 @silent drop"
    echo "    ip daddr $net ip daddr & 0.0.0.255 @noagent udp dport 161 drop"
    echo "  }"
    echo "}"
  } >"$out"
}

# ---------------------------------------------------------------------------

cmd_down() {
  local name=$1 state
  check_name "$name"
  state=$(state_of "$name")
  stop_recorded "$state"
  if ip netns list | awk '{print $1}' | grep -qx -- "$name"; then
    # A responder of an earlier run whose PID list is lost: known by its
    # own fleet path inside this network's state folder.
    local pid left
    mkdir -p "$state"
    for pid in $(ip netns pids "$name" 2>/dev/null); do
      if tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -qxF -- "$state/fleet.txt"; then
        echo "$pid $(cat "/proc/$pid/comm" 2>/dev/null)" >>"$state/pids.lost"
      fi
    done
    if [[ -f $state/pids.lost ]]; then
      mv "$state/pids.lost" "$state/pids"
      stop_recorded "$state"
    fi
    left=$(ip netns pids "$name" 2>/dev/null | tr '\n' ' ')
    [[ -z $left ]] || say "processes still in $name (not started here, left alone): $left"
    ip netns del "$name"
  fi
  if [[ -f $state/workdir_created ]]; then
    local work
    work=$(cat "$state/workdir_created")
    [[ -n $work && -d $work ]] && rm -rf -- "$work"
  fi
  [[ -d $state ]] && rm -rf -- "$state"
  return 0
}

cmd_up() {
  local name=$1
  shift
  check_name "$name"
  local work='' fleet='' count=''
  while (($#)); do
    case $1 in
      --blocks) count=${2:?}; shift 2 ;;
      --fleet) fleet=${2:?}; shift 2 ;;
      --workdir) work=${2:?}; shift 2 ;;
      *) usage ;;
    esac
  done
  if [[ ! $count =~ ^[0-9]{1,2}$ ]] || ((10#$count < 1 || 10#$count > 64)); then
    die "--blocks takes a number from 1 to 64"
  fi
  count=$((10#$count))
  (($(id -u) == 0)) || die "needs root (network namespaces)"
  local tool python
  for tool in ip nft; do
    command -v "$tool" >/dev/null || die "missing $tool (Debian packages iproute2 nftables)"
  done
  # Debian's own first: a per-user wrapper (pyenv's) would give the
  # responder another process name.
  python=/usr/bin/python3
  [[ -x $python ]] || python=$(command -v python3) || die "missing python3"
  check_net_free
  if [[ -n $fleet ]]; then
    [[ -r $fleet ]] || die "no fleet file $fleet"
  fi

  local started state b
  started=$(date +%s%N)
  state=$(state_of "$name")
  if [[ -e $state ]] || ip netns list | awk '{print $1}' | grep -qx -- "$name"; then
    say "cleaning what an earlier run of $name left"
    cmd_down "$name"
  fi
  mkdir -p "$state"
  up_name=$name up_ok=no
  trap 'if [[ $up_ok != yes ]]; then say "up failed; tearing down"; cmd_down "$up_name"; fi' EXIT
  # The responder and `down` know the fleet by this copy.
  if [[ -n $fleet ]]; then
    cp -- "$fleet" "$state/fleet.txt"
  else
    fleet_write_full_block "$state/fleet.txt"
  fi
  fleet=$state/fleet.txt
  # Its lines read once (tab-separated fields), for every use below.
  local rows=$state/fleet.rows
  fleet_rows "$fleet" >"$rows" || die "bad fleet file $fleet"
  for ((b = 0; b < count; b++)); do blocks+=("198.18.$b."); done

  # The namespace: loopback only; each block a local route on it.
  ip netns add "$name"
  ip -n "$name" link set lo up
  for b in "${blocks[@]}"; do echo "route add local ${b}0/24 dev lo"; done | ip -n "$name" -batch -
  check_sealed "$name"
  write_filter "$rows" "$state/filter.nft"
  ip netns exec "$name" nft -f "$state/filter.nft"

  # The one agent.
  setsid ip netns exec "$name" "$python" "$here/snmp_responder.py" --fleet "$fleet" \
    --community "$community" --ready "$state/responder.ready" \
    </dev/null >>"$state/responder.log" 2>&1 &
  local pid=$! n
  for ((n = 0; n < 200; n++)); do
    [[ -s $state/responder.ready ]] && break
    [[ -e /proc/$pid ]] || die "the SNMP responder ended: $(tail -5 "$state/responder.log")"
    sleep 0.05
  done
  ((n < 200)) || { kill -TERM "$pid"; die "the SNMP responder did not come up"; }
  record_pid "$state" "$pid" "$(cat "/proc/$pid/comm")"

  # The starutil stand-in's answers, one folder per last octet.
  printf '%s\n' "${blocks[@]}" >"$state/blocks"
  local octet descr starutil cbq dir
  while IFS=$'\t' read -r octet _ descr _ _ starutil cbq _; do
    dir=$state/octets/$((10#$octet))
    mkdir -p "$dir"
    write_device_answers "$dir" "$descr" "$starutil" "$cbq"
  done <"$rows"

  # Client settings: the harness's (quick) and Net-SNMP's defaults.
  mkdir -p "$state/snmp/persist/cert_indexes" "$state/snmp-defaults/persist/cert_indexes"
  printf 'mibs :\ntimeout 1\nretries 0\npersistentDir %s/snmp/persist\n' "$state" >"$state/snmp/snmp.conf"
  printf 'mibs :\npersistentDir %s/snmp-defaults/persist\n' "$state" >"$state/snmp-defaults/snmp.conf"

  if [[ -z $work ]]; then
    work=$state/site
    mkdir -p "$work"
  elif [[ ! -e $work ]]; then
    mkdir -p "$work"
    work=$(cd "$work" && pwd)
    echo "$work" >"$state/workdir_created"
  else
    work=$(cd "$work" && pwd)
  fi
  prepare_workdir "$work" "$state" "$rows"
  : >"$state/starutil.log"

  {
    echo "export SIMNET_NS=$name"
    echo "export SIMNET_DIR=$state"
    echo "export SIMNET_WORKDIR=$work"
    echo "export SIMNET_FLEET=$fleet"
    echo "export SIMNET_PREFIX=${blocks[0]}"
    echo "export SIMNET_PREFIXES='${blocks[*]}'"
    echo "export SIMNET_STARUTIL_LOG=$state/starutil.log"
    echo "export SNMPCONFPATH=$state/snmp"
    echo "export SIMNET_SNMPCONF_DEFAULTS=$state/snmp-defaults"
  } >"$state/env"
  up_ok=yes
  local ended
  ended=$(date +%s%N)
  say "$count blocks up in $(((ended - started) / 1000000000)).$(((ended - started) / 100000000 % 10)) s ($name, site $work)"
  cat "$state/env"
}

cmd_exec() {
  local name=$1 state
  shift
  check_name "$name"
  state=$(state_of "$name")
  [[ -f $state/env ]] || die "$name is not up"
  (($#)) || usage
  local -a vars=()
  local line
  while IFS= read -r line; do
    vars+=("${line#export }")
  done <"$state/env"
  exec ip netns exec "$name" env "${vars[@]//\'/}" "$@"
}

cmd_env() {
  local name=$1 state
  check_name "$name"
  state=$(state_of "$name")
  [[ -f $state/env ]] || die "$name is not up"
  cat "$state/env"
}

main() {
  (($# >= 2)) || usage
  local cmd=$1
  shift
  case $cmd in
    up) cmd_up "$@" ;;
    down) (($# == 1)) || usage; cmd_down "$1" ;;
    exec) cmd_exec "$@" ;;
    env) (($# == 1)) || usage; cmd_env "$1" ;;
    *) usage ;;
  esac
}

main "$@"
