#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# simnet.sh: a simulated radio network on one /24 block (203.0.113.0/24, or
# the block SIMNET_PREFIX names, e.g. SIMNET_PREFIX=198.51.100.) inside its own
# network namespace, built from the fleet file (fleet.txt beside this script).
#
#   simnet.sh up NAME [--workdir DIR] [--password TEXT] [--fleet FILE]
#                     [--logging-viewers] [--also PREFIX]...
#       Builds namespace NAME (tearing down what an earlier run left), starts one
#       snmpd per agent device, prepares a working directory laid out like a
#       site, and prints on stdout the exports a caller needs
#       (SIMNET_PREFIXES: the block, then each --also block, which holds the
#       same fleet, e.g. --also 198.51.100.):
#           eval "$(tests/simnet/simnet.sh up mynet)"
#   simnet.sh down NAME     stops every process `up` started, removes the
#                           namespace and the temporary folders
#   simnet.sh exec NAME CMD...   runs CMD inside the namespace with the exports
#   simnet.sh env NAME      prints the exports again
#
# Nothing leaves the namespace: it holds only loopback and a veth pair whose
# both ends stay inside, and no route out. The device addresses sit on one end
# with ARP off, and the block is routed there, so addresses without a device
# simply never answer. `up` refuses a block that overlaps an address or a
# route of the machine's own network: a program that ever ran outside the
# namespace would then reach real hosts. Every PID started is recorded under
# the state folder and only those are stopped by `down`.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly here
readonly state_root=${SIMNET_STATE_ROOT:-/tmp}
prefix=${SIMNET_PREFIX:-203.0.113.}
readonly prefix
# Every block of the network: the first is $prefix, then the --also blocks.
blocks=("$prefix")
readonly community=ovalin
readonly default_password=simpass

# shellcheck source=fleet.sh
. "$here/fleet.sh"
# shellcheck source=netns_common.sh
. "$here/netns_common.sh"

say() { printf 'simnet: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

usage() {
  sed -n '3,24p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

state_of() { printf '%s/simnet.%s' "$state_root" "$1"; }

# ---------------------------------------------------------------------------
# The block against the machine's own network.

# Dies when a block overlaps an address, a route or a gateway of the
# machine's own network.
check_block_free() {
  local b line
  for b in "${blocks[@]}"; do
    line=$(own_network_overlap "${b}0" 24) || continue
    die "the block ${b}0/24 overlaps this machine's own network ($line); choose a free block with SIMNET_PREFIX (e.g. SIMNET_PREFIX=198.51.100.)"
  done
}

# Dies unless namespace $1 holds only lo, sim0 and sim1 and no default route.
check_sealed() {
  local links
  links=$(ip -n "$1" -o link show | awk -F': ' '{sub(/@.*/, "", $2); print $2}' | sort | tr '\n' ' ')
  [[ $links == "lo sim0 sim1 " ]] || die "namespace $1 holds other links: $links"
  if ip -n "$1" -4 route show table all | grep -q '^default' ||
    ip -n "$1" -6 route show table all | grep -q '^default'; then
    die "namespace $1 has a route out"
  fi
}

# ---------------------------------------------------------------------------
# Device data for the agents and the stand-in tools.

# snmpd configuration of one agent device.
# With a sixth argument "-" the addresses are left to the command line (one
# agent on many addresses: a list too long for a configuration line).
write_agent_conf() {
  local dir=$1 addr=$2 descr=$3 mgmt=$4 ext=$5
  local base=.1.3.6.1.3.16313.1.25.2 mac cards q sig nse db rx tx g r v
  {
    echo "[snmp] mibs :"
    echo "[snmp] persistentDir $dir/persist"
    [[ ${6-} == - ]] || echo "agentaddress udp:$addr:161"
    echo "rocommunity $community"
    echo "dontLogTCPWrappersConnects yes"
    if [[ $descr == @none ]]; then
      # An agent without a sysDescr instance: the walk falls back to a get
      # and prints "No Such Instance currently exists at this OID".
      echo "pass -p 1 .1.3.6.1.2.1.1.1 /bin/true"
    else
      echo "sysdescr $descr"
    fi
    echo "syslocation simulated radio $addr"
    # The host name the companion program fetches (sysName.0).
    echo "sysname radio-${addr##*.}"
    if [[ $mgmt != - ]]; then
      read -r mac cards q sig nse <<<"$mgmt"
      echo "override $base.1.1.0 integer 1"
      if [[ $mac =~ ^[0-9A-Fa-f]{12}$ ]]; then
        echo "override $base.1.2.0 octet_str 0x$mac"
      elif [[ $mac =~ ^0x[0-9A-Fa-f]+$ ]]; then
        echo "override $base.1.2.0 octet_str $mac"  # raw bytes: line ends and all
      else
        echo "override $base.1.2.0 octet_str \"$mac\""
      fi
      echo "override $base.1.3.0 integer $cards"
      echo "override $base.1.4.0 integer $q"
      echo "override $base.1.5.0 integer $sig"
      echo "override $base.1.6.0 integer $nse"
      if [[ $ext != - ]]; then
        read -r db rx tx <<<"$ext"
        # Ten columns of CARDS rows each; the walk lists them column by column.
        for ((g = 1; g <= 10; g++)); do
          for ((r = 1; r <= cards; r++)); do
            case $g in
              8) v=$((r == cards ? db : 11)) ;;
              9) v=$((r == cards ? rx : 6)) ;;
              10) v=$((r == cards ? tx : 6)) ;;
              *) v=$((g * 100 + r)) ;;
            esac
            echo "override $base.2.$g.$r integer $v"
          done
        done
      fi
    fi
  } >"$dir/snmpd.conf"
}

# What the starutil stand-in answers for one device.
write_device_answers() {
  local dir=$1 addr=$2 descr=$3 starutil=$4 cbq=$5 rest
  : >"$dir/sysinfo"
  case $starutil in
    -) ;;
    =)
      echo "Connected to $addr" >>"$dir/sysinfo"
      [[ $descr == - || $descr == @none ]] || echo "$descr" >>"$dir/sysinfo"
      ;;
    *)
      rest=$starutil
      rest=${rest//@ADDRESS@/$addr}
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

crlf_lines() { local l; for l in "$@"; do printf '%s\r\n' "$l"; done; }

prepare_workdir() {
  local work=$1 state=$2 password=$3 viewers=$4 alien_slot i
  mkdir -p "$work/network" "$work/firmware" "$work/scripts" "$work/geckoclean"
  crlf_lines "$community" "$password" >"$work/vantrel.ini"
  # The alien list holds 1000 slots; the fleet's aliens go in from slot 3 on.
  local -a aliens=()
  local b
  for b in "${blocks[@]}"; do
    while IFS=$'\t' read -r octet flags _; do
      fleet_has_flag "$flags" alien && aliens+=("$b$octet")
    done < <(fleet_rows "$fleet")
  done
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
  printf 'StarOS firmware package (simulated)\n' >"$work/firmware/mips-cpe_3.7.0-beta.pkg"
  crlf_lines "cbq-rate 1024k # home plan" "cbq-commit" >"$work/scripts/home-1024k.cbq"
  crlf_lines "cbq-rate 4096k # business plan" "cbq-commit" >"$work/scripts/business-4096k.cbq"
  # The stand-ins source their logging from the state folder.
  install_stand_in "$here/standin_log.sh" "$state/standin_log.sh" "$state"
  install_stand_in "$here/starutil.sh" "$work/starutil" "$state"
  install_stand_in "$here/starutil.sh" "$work/starutil.exe" "$state"
  install_stand_in "$here/geckocleancli.sh" "$work/geckoclean/geckocleancli.exe" "$state"
  if [[ $viewers == yes ]]; then
    install_stand_in "$here/viewer.sh" "$work/putty.exe" "$state"
    install_stand_in "$here/viewer.sh" "$work/notepad.exe" "$state"
  fi
}

exports_of() {
  local state=$1
  cat "$state/env"
}

# ---------------------------------------------------------------------------

cmd_down() {
  local name=$1 state
  check_name "$name"
  state=$(state_of "$name")
  stop_recorded "$state"
  if ip netns list | awk '{print $1}' | grep -qx -- "$name"; then
    # Agents of an earlier run whose PID list is lost: known by their own
    # configuration path inside this network's state folder.
    local pid
    mkdir -p "$state"
    for pid in $(ip netns pids "$name" 2>/dev/null); do
      if [[ $(cat "/proc/$pid/comm" 2>/dev/null) == snmpd ]] &&
        tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "$state/devices/"; then
        echo "$pid snmpd" >>"$state/pids.lost"
      fi
    done
    if [[ -f $state/pids.lost ]]; then
      mv "$state/pids.lost" "$state/pids"
      stop_recorded "$state"
    fi
    local left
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
  local work='' password=$default_password viewers=no
  fleet=$here/fleet.txt
  while (($#)); do
    case $1 in
      --workdir) work=${2:?}; shift 2 ;;
      --password) password=${2-}; shift 2 ;;
      --fleet) fleet=${2:?}; shift 2 ;;
      --logging-viewers) viewers=yes; shift ;;
      --also) blocks+=("${2:?}"); shift 2 ;;
      *) usage ;;
    esac
  done
  (($(id -u) == 0)) || die "needs root (network namespaces)"
  local b
  for b in "${blocks[@]}"; do
    if [[ ! $b =~ ^[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.$ ]] || ! ipv4_number "${b}0" >/dev/null; then
      die "SIMNET_PREFIX and --also must be the first three parts of an address with a dot, e.g. 198.51.100., not $b"
    fi
  done
  check_block_free
  local tool
  for tool in ip snmpd snmpget; do
    command -v "$tool" >/dev/null || die "missing $tool (Debian packages iproute2 snmp snmpd)"
  done
  [[ -r $fleet ]] || die "no fleet file $fleet"
  fleet=$(cd "$(dirname "$fleet")" && pwd)/$(basename "$fleet")
  fleet_rows "$fleet" >/dev/null || die "bad fleet file $fleet"

  local state
  state=$(state_of "$name")
  if [[ -e $state ]] || ip netns list | awk '{print $1}' | grep -qx -- "$name"; then
    say "cleaning what an earlier run of $name left"
    cmd_down "$name"
  fi
  mkdir -p "$state"
  up_name=$name up_ok=no
  trap 'if [[ $up_ok != yes ]]; then say "up failed; tearing down"; cmd_down "$up_name"; fi' EXIT

  # The namespace: loopback, and a veth pair kept inside it.
  ip netns add "$name"
  ip -n "$name" link set lo up
  ip -n "$name" link add sim0 type veth peer name sim1
  ip -n "$name" link set sim0 arp off
  ip -n "$name" link set sim0 up
  ip -n "$name" link set sim1 up
  local octet flags descr mgmt ext starutil cbq addr
  for b in "${blocks[@]}"; do
    while IFS=$'\t' read -r octet _; do
      ip -n "$name" addr add "$b$octet/32" dev sim0
    done < <(fleet_rows "$fleet")
    ip -n "$name" route add "${b}0/24" dev sim0
  done
  check_sealed "$name"

  # Client configuration for SNMPCONFPATH: a short time-out and no retries.
  mkdir -p "$state/snmp/persist/cert_indexes"
  printf 'mibs :\ntimeout 1\nretries 0\npersistentDir %s/snmp/persist\n' "$state" \
    >"$state/snmp/snmp.conf"

  # Device data and agents.
  local dir pid n
  local -a agent_checks=() shared=()
  start_agent() { # dir [listening addresses]
    setsid ip netns exec "$name" snmpd -f -C -c "$1/snmpd.conf" -I -smux \
      -Lf "$1/snmpd.log" -p "$1/snmpd.pid" ${2+"$2"} \
      </dev/null >>"$1/snmpd.out" 2>&1 &
    record_pid "$state" "$!" snmpd
  }
  local shared_dir
  for b in "${blocks[@]}"; do
    # The shared agent of each further block has a folder of its own.
    shared_dir=$state/devices/shared
    [[ $b == "$prefix" ]] || shared_dir=$state/devices/shared.$b
    shared=()
    while IFS=$'\t' read -r octet flags descr mgmt ext starutil cbq _; do
      addr=$b$octet
      dir=$state/devices/$addr
      mkdir -p "$dir"
      write_device_answers "$dir" "$addr" "$descr" "$starutil" "$cbq"
      fleet_has_flag "$flags" snmpd || continue
      if fleet_has_flag "$flags" shared; then
        # One agent for every shared device, with the first one's values.
        ((${#shared[@]})) || shared=("$addr" "$descr" "$mgmt" "$ext" "")
        shared[4]+=${shared[4]:+,}udp:$addr:161
        agent_checks+=("$shared_dir $addr")
        continue
      fi
      mkdir -p "$dir/persist/cert_indexes"
      write_agent_conf "$dir" "$addr" "$descr" "$mgmt" "$ext"
      start_agent "$dir"
      agent_checks+=("$dir $addr")
    done < <(fleet_rows "$fleet")
    if ((${#shared[@]})); then
      dir=$shared_dir
      mkdir -p "$dir/persist/cert_indexes"
      write_agent_conf "$dir" "${shared[@]:0:4}" -
      start_agent "$dir" "${shared[4]}"
    fi
  done

  # Wait (bounded) until every agent answers on each of its addresses.
  local check
  for check in "${agent_checks[@]}"; do
    dir=${check% *} addr=${check##* }
    for ((n = 0; n < 50; n++)); do
      if SNMPCONFPATH=$state/snmp ip netns exec "$name" \
        snmpget -v 2c -c "$community" -Oqv "$addr" .1.3.6.1.2.1.1.3.0 >/dev/null 2>&1; then
        break
      fi
      sleep 0.1
    done
    ((n < 50)) || die "agent $addr did not come up; see $dir/snmpd.log"
  done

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
  prepare_workdir "$work" "$state" "$password" "$viewers"
  : >"$state/starutil.log"

  {
    echo "export SIMNET_NS=$name"
    echo "export SIMNET_DIR=$state"
    echo "export SIMNET_WORKDIR=$work"
    echo "export SIMNET_FLEET=$fleet"
    echo "export SIMNET_PREFIX=$prefix"
    echo "export SIMNET_PREFIXES='${blocks[*]}'"
    echo "export SIMNET_STARUTIL_LOG=$state/starutil.log"
    echo "export SNMPCONFPATH=$state/snmp"
  } >"$state/env"
  up_ok=yes
  say "namespace $name up: $(wc -l <"$state/pids") agents, working directory $work"
  exports_of "$state"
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
  exec ip netns exec "$name" env "${vars[@]}" "$@"
}

cmd_env() {
  local name=$1 state
  check_name "$name"
  state=$(state_of "$name")
  [[ -f $state/env ]] || die "$name is not up"
  exports_of "$state"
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
