# shellcheck shell=bash
# netns_common.sh: what the simulated networks share (sourced by simnet.sh
# and bignet.sh): the check of a range against the machine's own network,
# the names, and the bookkeeping of the processes they start.

# Dies unless $1 is a name a namespace may have.
check_name() {
  [[ $1 =~ ^[A-Za-z0-9][A-Za-z0-9_.-]{0,30}$ ]] || die "bad namespace name: $1"
}

# A dotted address as a number; 1 when $1 is not one.
ipv4_number() {
  local a b c d
  [[ $1 =~ ^([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,3})$ ]] || return 1
  a=${BASH_REMATCH[1]} b=${BASH_REMATCH[2]} c=${BASH_REMATCH[3]} d=${BASH_REMATCH[4]}
  ((10#$a < 256 && 10#$b < 256 && 10#$c < 256 && 10#$d < 256)) || return 1
  printf '%d' $(((10#$a << 24) | (10#$b << 16) | (10#$c << 8) | 10#$d))
}

# True when ADDRESS[/LENGTH] $1 shares an address with the range $2/$3
# (a dotted address and a prefix length).
overlaps_range() {
  local addr=${1%/*} len=32 n base mask
  [[ $1 == */* ]] && len=${1#*/}
  [[ $len =~ ^[0-9]{1,2}$ ]] && ((len <= 32)) || return 1
  n=$(ipv4_number "$addr") || return 1
  base=$(ipv4_number "$2")
  ((len > $3)) && len=$3 # the shorter of the two prefixes decides
  mask=$(((0xffffffff << (32 - len)) & 0xffffffff))
  (((n & mask) == (base & mask)))
}

# Prints the first address, route or gateway of the network namespace this
# runs in (and of PID 1's, when that is another one) that overlaps the range
# $1/$2, and is true; false when none does. The default route does not
# count: it holds every address.
own_network_overlap() {
  local -a run=("")
  if [[ -r /proc/1/ns/net && $(readlink /proc/1/ns/net) != "$(readlink /proc/self/ns/net)" ]] &&
    command -v nsenter >/dev/null; then
    run+=("nsenter --net=/proc/1/ns/net")
  fi
  local enter line word
  for enter in "${run[@]}"; do
    while read -r line; do
      for word in $line; do
        overlaps_range "$word" "$1" "$2" || continue
        printf '%s' "$line"
        return 0
      done
    done < <(
      $enter ip -4 -o addr show | awk '{print $4}'
      $enter ip -4 route show table all | sed 's/^default .*via \([0-9.]*\).*/\1/; /^default/d'
    )
  done
  return 1
}

# ---------------------------------------------------------------------------
# Process bookkeeping: one "PID COMM" line per process started.

record_pid() { printf '%s %s\n' "$2" "$3" >>"$1/pids"; }

# Stops the processes state folder $1 recorded (those still running under
# the name they were recorded with), by PID: TERM, then KILL after 2 s.
stop_recorded() {
  local state=$1 pid comm n
  [[ -f $state/pids ]] || return 0
  while read -r pid comm; do
    [[ -n $pid && -e /proc/$pid ]] || continue
    [[ $(cat "/proc/$pid/comm" 2>/dev/null) == "$comm" ]] || continue
    kill -TERM "$pid" 2>/dev/null || true
  done <"$state/pids"
  while read -r pid comm; do
    for ((n = 0; n < 40; n++)); do
      [[ -e /proc/$pid && $(cat "/proc/$pid/comm" 2>/dev/null) == "$comm" ]] || break
      sleep 0.05
    done
    if [[ -e /proc/$pid && $(cat "/proc/$pid/comm" 2>/dev/null) == "$comm" ]]; then
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done <"$state/pids"
  rm -f "$state/pids"
}

# Installs stand-in script $1 as $2, its @SIMNET_DIR@ standing for state
# folder $3.
install_stand_in() {
  local src=$1 dest=$2 state=$3
  sed "s|@SIMNET_DIR@|$state|" "$src" >"$dest"
  chmod 755 "$dest"
}
