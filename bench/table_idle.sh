#!/usr/bin/env bash
# CPU used by the real binary while it sits at the CPE table waiting for an
# event, over 10 seconds (goal: under 0.1 %). The binary runs in tmux inside
# the simulated network and is measured through /proc: the CPU time of all its
# threads (schedstat, nanoseconds) and utime + stime (clock ticks).
#   bench/table_idle.sh VANTREL [SECONDS]
set -uo pipefail

# Like the other benchmarks, without root it says so and prints no figures.
(($(id -u) == 0)) || { echo "SKIP: needs root (network namespaces)"; exit 0; }
vantrel=$(realpath "${1:?path to vantrel}")
seconds=${2:-10}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
simnet=$root/tests/simnet/simnet.sh
ns=vidle$$
sock=vidle$$
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  "$simnet" down "$ns" 2>/dev/null || true
}
trap cleanup EXIT

eval "$("$simnet" up "$ns" --logging-viewers)" || exit 1
t() { tmux -L "$sock" "$@"; }
wait_for() { # text seconds
  local n
  for ((n = 0; n < $2 * 10; n++)); do
    t capture-pane -p -t vt | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  echo "the screen never showed: $1" >&2
  exit 1
}

"$simnet" exec "$ns" tmux -L "$sock" -f /dev/null new-session -d -s vt -x 115 -y 45 \
  "cd '$SIMNET_WORKDIR' && exec '$vantrel' ${SIMNET_PREFIX}1"
pid=$(t display-message -p -t vt '#{pane_pid}')
wait_for "Select 1=Firmware Mode" 20
t send-keys -t vt 1 Enter
wait_for "Esc=Quit" 300
sleep 1  # the last redraw and any child of the pass are done

cpu_ns() { # all threads of $pid
  local total=0 f v
  for f in /proc/"$pid"/task/*/schedstat; do
    read -r v _ <"$f" && total=$((total + v))
  done
  echo "$total"
}
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }

ns0=$(cpu_ns) t0=$(ticks) w0=$(date +%s%N)
sleep "$seconds"
ns1=$(cpu_ns) t1=$(ticks) w1=$(date +%s%N)
threads=$(ls /proc/"$pid"/task | wc -l)
wall_ns=$((w1 - w0))
hz=$(getconf CLK_TCK)
awk -v before="$ns0" -v cpu=$((ns1 - ns0)) -v wall=$wall_ns -v tk=$((t1 - t0)) -v hz="$hz" -v th="$threads" 'BEGIN {
  printf "idle CPE table, %.1f s of waiting (%d thread(s)):\n", wall / 1e9, th
  printf "  CPU time:    %.3f ms = %.4f %% (goal < 0.1 %%)\n", cpu / 1e6, 100 * cpu / wall
  printf "  (the pass before it used %.1f ms)\n", before / 1e6
  printf "  utime+stime: %d tick(s) of 1/%d s\n", tk, hz
}'
t send-keys -t vt Escape
