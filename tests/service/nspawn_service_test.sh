#!/usr/bin/env bash
# The report service under a real systemd: a minimal Debian 12 boots with
# systemd as PID 1 in systemd-nspawn, inside the simulated radio network's
# namespace (no route out), and a NOC's steps are taken in it:
#   1. the built package is installed, and a site added with vantrel-site
#      while node_exporter is not installed yet (nothing to deliver, said);
#   2. Debian's prometheus-node-exporter and prometheus are installed, a
#      second site added; its second block has no route;
#   3. the timers (made to fire every few seconds by a drop-in) run the
#      reports, and the real node exporter serves both sites apart, the
#      installed files root's and 0644, another collector's file untouched;
#   4. a radio is muted: two runs in a row serve it up 0 with the same
#      last_seen; the unrouted block is scan_success 0, its site's exit
#      status 3; the real Prometheus, scraping the node exporter and
#      loading the shipped rules, has the series by site and an alert firing;
#   5. after a reboot the timers run and deliver again;
#      a run that fails before writing anything leaves the installed file as
#      it was (not made to look fresh) and the unit failed; vantrel-site list
#      shows both sites;
#   6. apt purge stops the timers and removes the installed metrics, the
#      service user and its state, keeping the site folders, and says so.
# Skipped (status 77), saying why, where the test cannot run: not root, no
# systemd-nspawn or debootstrap, or no Debian mirror for the first tree.
# Where the container does not boot, the systemd part is skipped (status
# 77, said) and the same steps are taken in a chroot of the tree in the
# same namespace instead, the unit's commands run by hand as systemd would
# run them (its user, capability and environment, the root step after each
# run) and the node exporter and Prometheus started by hand: a failure
# there fails the test. VANTREL_TEST_CHROOT=1 takes that way at once.
#   nspawn_service_test.sh PACKAGE.deb
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=../e2e/lib/skip.sh
. "$root/tests/e2e/lib/skip.sh"
# shellcheck source=debian_root.sh
. "$here/debian_root.sh"
started=$SECONDS
deb=${1:-}
[[ -n $deb && -f $deb ]] || { echo "FAIL: no package given or found ($deb); run make deb first"; exit 1; }
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
skip_unless_root "booting a container"
for tool in systemd-nspawn debootstrap nsenter ip snmpd python3; do
  command -v "$tool" >/dev/null || skip_test "no $tool (deps.sh installs it)"
done

simnet=$root/tests/simnet/simnet.sh
ns=vsvc$$
scratch=$(mktemp -d /tmp/vantrel-nspawn.XXXXXX)
chmod 755 "$scratch"
tree=$scratch/tree
cg=vantrel-nspawn-$$
nspawn_pid='' leader='' mounted=no failures=0
# nspawn, or chroot when the container cannot boot; the chroot's own mounts
# and the processes started in it by hand.
mode=nspawn chroot_mounts=() by_hand=()
# The cgroup hierarchies the container gets a cgroup of its own in: the
# named systemd one and the unified one of a hybrid layout, or the root of
# a unified-only one.
hierarchies=()
for h in /sys/fs/cgroup/systemd /sys/fs/cgroup/unified; do [[ -d $h ]] && hierarchies+=("$h"); done
((${#hierarchies[@]})) || { [[ -f /sys/fs/cgroup/cgroup.procs ]] && hierarchies=(/sys/fs/cgroup); }

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
step() { echo "== $* ($((SECONDS - started)) s)"; }

cleanup() {
  if [[ -n $leader && -e /proc/$leader ]]; then
    kill -s SIGRTMIN+4 "$leader" 2>/dev/null
    for ((n = 0; n < 100; n++)); do [[ -e /proc/$nspawn_pid ]] || break; sleep 0.1; done
  fi
  if [[ -n $nspawn_pid && -e /proc/$nspawn_pid ]]; then
    kill -TERM "$nspawn_pid" 2>/dev/null
    for ((n = 0; n < 50; n++)); do [[ -e /proc/$nspawn_pid ]] || break; sleep 0.1; done
    kill -KILL "$nspawn_pid" 2>/dev/null
  fi
  [[ -n $nspawn_pid ]] && wait "$nspawn_pid" 2>/dev/null
  local pid
  for pid in ${by_hand[@]+"${by_hand[@]}"}; do kill -TERM "$pid" 2>/dev/null; done
  for pid in ${by_hand[@]+"${by_hand[@]}"}; do
    for ((n = 0; n < 50; n++)); do [[ -e /proc/$pid ]] || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  for ((n = ${#chroot_mounts[@]} - 1; n >= 0; n--)); do umount "${chroot_mounts[n]}" 2>/dev/null; done
  local h
  for h in "${hierarchies[@]}"; do
    rmdir "$h/$cg/payload/init.scope" "$h/$cg/payload" "$h/$cg/supervisor" "$h/$cg" 2>/dev/null
  done
  [[ $mounted == yes ]] && umount "$tree" 2>/dev/null
  "$simnet" down "$ns" >/dev/null 2>&1
  rm -rf --one-file-system -- "$scratch"
}
trap cleanup EXIT

# In the container (or the chroot): a command line as root, with a clean
# environment.
inside() {
  if [[ $mode == nspawn ]]; then
    nsenter -t "$leader" -a /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
      DEBIAN_FRONTEND=noninteractive /bin/sh -c "$1"
  else
    ip netns exec "$ns" chroot "$tree" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
      DEBIAN_FRONTEND=noninteractive /bin/sh -c "$1"
  fi
}
# wait_until SECONDS COMMAND...: bounded wait until COMMAND succeeds.
wait_until() {
  local limit=$1 n
  shift
  for ((n = 0; n < limit * 5; n++)); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}
# The node exporter's page, kept in $scratch/page.
scrape() { inside 'curl -sf --max-time 5 http://127.0.0.1:9100/metrics' >"$scratch/page" 2>/dev/null; }
# value FILE NAME LABEL=VALUE...: the value of the sample NAME with those
# labels (in any order), or nothing.
value() {
  python3 - "$@" <<'PY'
import re, sys
path, name, want = sys.argv[1], sys.argv[2], dict(a.split("=", 1) for a in sys.argv[3:])
line_re = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})?\s+(\S+)')
label_re = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)"')
for line in open(path, encoding="utf-8", errors="replace"):
    m = line_re.match(line)
    if m and m.group(1) == name:
        labels = dict(label_re.findall(m.group(2) or ""))
        if all(labels.get(k) == v for k, v in want.items()):
            print(m.group(3))
            break
PY
}
# Prometheus's HTTP API inside the container: the JSON answer of a query.
promql() {
  inside "curl -sf --max-time 5 --get --data-urlencode 'query=$1' http://127.0.0.1:9090/api/v1/query" 2>/dev/null
}

# ---------------------------------------------------------------------------
step "the Debian 12 tree"
cached=''
debian_root_cached cached || skip_test "could not make a Debian 12 tree with debootstrap (no Debian mirror reachable?)"

step "the simulated network"
# Three radios with agents in each of two blocks; a third block has no route.
fleet=$scratch/fleet.txt
grep -E '^[123] ' "$root/tests/simnet/fleet.txt" >"$fleet"
exports=$("$simnet" up "$ns" --fleet "$fleet" --also 198.51.100.) || { echo "FAIL: simnet up"; exit 1; }
eval "$exports"
north=${SIMNET_PREFIX}
south=198.51.100.
unrouted=198.18.7.
muted=${north}2

step "the container's root: an overlay of the cached tree"
mkdir -p "$scratch/upper" "$scratch/work" "$tree"
if mount -t overlay overlay -o "lowerdir=$cached,upperdir=$scratch/upper,workdir=$scratch/work" "$tree" 2>/dev/null; then
  mounted=yes
else
  cp -a "$cached/." "$tree/"
fi
cp "$deb" "$tree/root/vantrel.deb"
# The timers every few seconds, each run three seconds after the last ended.
mkdir -p "$tree/etc/systemd/system/vantrel-report@.timer.d"
cat >"$tree/etc/systemd/system/vantrel-report@.timer.d/quick.conf" <<'CONF'
[Timer]
OnCalendar=
RandomizedDelaySec=0
AccuracySec=1s
OnActiveSec=1s
OnUnitInactiveSec=3s
CONF
# Another collector's file, owned by the textfile folder's owner later.
echo "nspawn_test_other_collector 1" >"$scratch/other.prom"

step "boot"
# boot: starts the container; poweroff: ends it (both bounded). The cgroups
# are made anew for each boot.
boot() {
  local h
  leader=''
  for h in "${hierarchies[@]}"; do mkdir -p "$h/$cg"; done
  (
    for h in "${hierarchies[@]}"; do echo $BASHPID >"$h/$cg/cgroup.procs"; done
    exec timeout 900 systemd-nspawn -q -D "$tree" -b --network-namespace-path="/run/netns/$ns" \
      --register=no --keep-unit --console=read-only
  ) >>"$scratch/boot.log" 2>&1 &
  nspawn_pid=$!
  wait_until 60 booted
}
poweroff() {
  local h
  kill -s SIGRTMIN+4 "$leader" 2>/dev/null
  # shellcheck disable=SC2016 # expanded by eval, at each try
  wait_until 60 eval '[[ ! -e /proc/$nspawn_pid ]]' || return 1
  wait "$nspawn_pid" 2>/dev/null
  for h in "${hierarchies[@]}"; do
    rmdir "$h/$cg/payload/init.scope" "$h/$cg/payload" "$h/$cg/supervisor" "$h/$cg" 2>/dev/null
  done
  leader='' nspawn_pid=''
}
# The container's PID 1: the systemd below the nspawn process.
find_leader() {
  local queue=("$nspawn_pid") pid child
  while ((${#queue[@]})); do
    pid=${queue[0]}
    queue=("${queue[@]:1}")
    # shellcheck disable=SC2013 # one PID a word
    for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do
      if [[ $(cat "/proc/$child/comm" 2>/dev/null) == systemd ]]; then
        leader=$child
        return 0
      fi
      queue+=("$child")
    done
  done
  return 1
}
booted() {
  [[ -e /proc/$nspawn_pid ]] || return 1
  [[ -n $leader ]] || find_leader || return 1
  inside 'systemctl is-system-running' 2>/dev/null | grep -qxE 'running|degraded'
}
# The chroot instead: the unit's commands by hand, as the timer would start
# them, and the two services by hand.
to_chroot() {
  local m
  mode=chroot
  # No package starts a service of its own in the chroot.
  printf '#!/bin/sh\nexit 101\n' >"$tree/usr/sbin/policy-rc.d"
  chmod 755 "$tree/usr/sbin/policy-rc.d"
  for m in proc sys dev; do
    case $m in
      proc) mount -t proc proc "$tree/proc" ;;
      sys) mount -t sysfs sysfs "$tree/sys" ;;
      dev) mount --bind /dev "$tree/dev" ;;
    esac && chroot_mounts+=("$tree/$m")
  done
}
unit_file=/usr/lib/systemd/system/vantrel-report@.service
# One run of the site $1 as systemd runs vantrel-report@$1.service: the
# state folders, ExecStartPre= and ExecStart= as its user with its
# capability, environment and folder, then ExecStopPost= as root. Its
# status and messages go to $scratch/runs.log.
run_unit_by_hand() {
  local site=$1 env pre start post status as_user
  env=$(sed -n 's/^Environment=//p' "$tree$unit_file" | tr '\n' ' ')
  pre=$(sed -n 's/^ExecStartPre=//p' "$tree$unit_file")
  start=$(sed -n 's/^ExecStart=//p' "$tree$unit_file")
  # shellcheck disable=SC2016 # expanded by the shell inside
  post=$(sed -n 's/^ExecStopPost=+//p' "$tree$unit_file" | sed 's/\${TEXTFILE_DIR}/$TEXTFILE_DIR/')
  as_user="setpriv --reuid=vantrel --regid=vantrel --init-groups --inh-caps=+net_raw --ambient-caps=+net_raw"
  {
    inside "install -d -m 0750 -o vantrel -g vantrel /var/lib/vantrel/metrics /var/lib/vantrel/$site"
    inside "cd /var/lib/vantrel/$site && env $env $as_user ${pre//%i/$site}"
    inside "cd /var/lib/vantrel/$site && env $env $as_user ${start//%i/$site}"
    status=$?
    inside "export $env && ${post//%i/$site}"
    echo "run of $site: status $status"
  } >>"$scratch/runs.log" 2>&1
}
# The timers by hand: every enabled site three seconds after its last run,
# until $scratch/stop-runs appears.
timers_by_hand() {
  local n link site
  for ((n = 0; n < 300; n++)); do
    for link in "$tree"/etc/systemd/system/timers.target.wants/vantrel-report@*.timer; do
      [[ -e $scratch/stop-runs ]] && return
      [[ -L $link ]] || continue
      site=${link##*/vantrel-report@}
      site=${site%.timer}
      [[ -f $tree/var/lib/vantrel/$site/report.conf ]] && run_unit_by_hand "$site"
    done
    sleep 3
  done
}
start_by_hand() { # name command-line
  ip netns exec "$ns" chroot "$tree" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    setpriv --reuid=prometheus --regid=prometheus --init-groups /bin/sh -c "exec $2" \
    >>"$scratch/$1.log" 2>&1 &
  by_hand+=("$!")
  printf -v "${1}_pid" '%s' "$!"
}
prometheus_pid=''
restart_prometheus() {
  if [[ $mode == nspawn ]]; then
    inside 'systemctl restart prometheus'
    return
  fi
  if [[ -n $prometheus_pid ]]; then
    kill -TERM "$prometheus_pid" 2>/dev/null
    # shellcheck disable=SC2016 # expanded by eval, at each try
    wait_until 20 eval '[[ ! -e /proc/$prometheus_pid ]]'
  fi
  start_by_hand prometheus "prometheus --config.file=/etc/prometheus/prometheus.yml \
    --storage.tsdb.path=/var/lib/prometheus/metrics2 --web.listen-address=127.0.0.1:9090"
}
# What the runs of a site said: its journal, or the log of the runs by hand.
said_by_runs() { # site
  if [[ $mode == nspawn ]]; then
    inside "journalctl -q --no-pager -u vantrel-report@$1.service"
  else
    cat "$scratch/runs.log"
  fi
}

if [[ ${VANTREL_TEST_CHROOT-} != 1 ]] && ! boot; then
  [[ -e /proc/$nspawn_pid ]] || leader=''
  echo "SKIP: systemd-nspawn did not boot a Debian 12 container here: $(tail -3 "$scratch/boot.log" | tr '\n' ' ')"
  echo "the same steps follow in a chroot, the unit's commands run by hand"
  [[ -n $leader ]] && poweroff >/dev/null 2>&1
  leader=''
fi
if [[ ${VANTREL_TEST_CHROOT-} == 1 || -z $leader ]]; then
  to_chroot
  timers_by_hand &
  by_hand+=("$!")
fi
echo "booted in $((SECONDS - started)) s"

# ---------------------------------------------------------------------------
step "the package, then a site before node_exporter is there"
if ! inside 'apt-get install -y --no-install-recommends /root/vantrel.deb' >"$scratch/apt1.log" 2>&1; then
  tail -5 "$scratch/apt1.log"
  fail "apt-get install of the package"
fi
said=$(inside "vantrel-site add --mode 2 north ${north}1" 2>&1) || fail "vantrel-site add north: $said"
echo "$said"
inside 'stat -c "%a %U:%G" /var/lib/vantrel/north /var/lib/vantrel/north/vantrel.ini' >"$scratch/modes"
[[ $(cat "$scratch/modes") == $'750 vantrel:vantrel\n600 vantrel:vantrel' ]] ||
  fail "north's folder and vantrel.ini: $(cat "$scratch/modes")"
# A name or an address that would split a command or add a line: refused.
for bad in "'x;id' ${north}1" "north2 '${north}1 -x'" "'a
b' ${north}1" "metrics ${north}1" "north3 300.1.1.1"; do
  said=$(inside "vantrel-site add $bad" 2>&1)
  (($? == 2)) || fail "vantrel-site add $bad: not refused ($said)"
done
[[ $(inside 'ls /var/lib/vantrel') == north ]] || fail "refused sites left folders: $(inside 'ls /var/lib/vantrel')"
# The first run has nowhere to deliver, and says so.
first_run_said() { said_by_runs north | grep -q 'no textfile folder'; }
wait_until 60 first_run_said || fail "the first run did not say that there is no textfile folder"

step "Debian's node exporter and Prometheus, then a second site"
if ! inside 'apt-get install -y --no-install-recommends prometheus-node-exporter prometheus curl' >"$scratch/apt2.log" 2>&1; then
  tail -5 "$scratch/apt2.log"
  fail "apt-get install prometheus-node-exporter prometheus"
fi
said=$(inside "vantrel-site add south ${south}1 ${unrouted}1" 2>&1) || fail "vantrel-site add south: $said"
textfile=/var/lib/prometheus/node-exporter
cp "$scratch/other.prom" "$tree$textfile/other.prom" 2>/dev/null ||
  inside "echo nspawn_test_other_collector 1 >$textfile/other.prom"
inside "chown prometheus: $textfile/other.prom"
# Prometheus: the shipped scrape job and rules, the job on this machine's
# node exporter every two seconds.
monitoring=/usr/share/vantrel/monitoring
[[ -f $tree$monitoring/vantrel-rules.yml && -f $tree$monitoring/prometheus-scrape.yml ]] ||
  fail "the package ships no rules or scrape job in $monitoring"
{
  printf 'global:\n  evaluation_interval: 2s\nrule_files:\n  - %s/vantrel-rules.yml\n' "$monitoring"
  sed -e 's/scrape_interval: .*/scrape_interval: 2s/' -e '/- .*:9100$/d' \
    -e 's/^\( *\)- targets:$/\1- targets: ["127.0.0.1:9100"]/' "$tree$monitoring/prometheus-scrape.yml"
} >"$tree/etc/prometheus/prometheus.yml"
if [[ $mode == chroot ]]; then
  start_by_hand exporter "prometheus-node-exporter --web.listen-address=127.0.0.1:9100 \
    --collector.textfile.directory=$textfile"
fi
restart_prometheus

# ---------------------------------------------------------------------------
step "the first reports of both sites, from the node exporter"
both_served() {
  scrape || return 1
  [[ $(value "$scratch/page" vantrel_radio_up site=north address="$muted") == 1 &&
     -n $(value "$scratch/page" vantrel_radio_up site=south address="${south}1") ]]
}
if ! wait_until 90 both_served; then
  fail "the node exporter never served both sites' radios"
  said_by_runs '*' | tail -30
  exit 1
fi
[[ -z $(value "$scratch/page" vantrel_radio_up site=north address="${south}1") ]] ||
  fail "a south radio carries site=north"
[[ $(value "$scratch/page" node_textfile_scrape_error) == 0 ]] || fail "the textfile collector reports an error"
[[ $(value "$scratch/page" nspawn_test_other_collector) == 1 ]] || fail "the other collector's file is not served"
owners=$(inside "stat -c '%n %a %U:%G %F' $textfile/vantrel-north.prom $textfile/vantrel-south.prom $textfile/other.prom")
[[ $owners == "$textfile/vantrel-north.prom 644 root:root regular file
$textfile/vantrel-south.prom 644 root:root regular file
$textfile/other.prom 644 prometheus:prometheus regular file" ]] || fail "the textfile folder holds: $owners"

step "a muted radio"
# The start of north's last scan.
report_time() { value "$scratch/page" vantrel_block_last_scan_timestamp_seconds site=north prefix="${north}0/24"; }
ip -n "$ns" addr del "$muted/32" dev sim0
# To the nanosecond: a scan that started within the second before the mute
# would otherwise count as one after it.
muted_at=$(date +%s.%N)
# A scan that started after the radio went quiet, then the one after it.
later_than() { # seconds
  scrape || return 1
  local t
  t=$(report_time)
  [[ -n $t ]] && python3 -c "import sys; sys.exit(0 if float('$t') > $1 else 1)"
}
seen=()
since=$muted_at
for run in 1 2; do
  if ! wait_until 90 later_than "$since"; then
    fail "no report of north after the mute (run $run)"
    break
  fi
  since=$(report_time)
  up=$(value "$scratch/page" vantrel_radio_up site=north address="$muted")
  last=$(value "$scratch/page" vantrel_radio_last_seen_timestamp_seconds site=north address="$muted")
  [[ $up == 0 ]] || fail "run $run after the mute: vantrel_radio_up of $muted is [$up], not 0"
  [[ -n $last ]] || fail "run $run after the mute: no last_seen for $muted"
  seen+=("$last")
  echo "run $run after the mute: up [$up], last_seen [$last]"
done
if ((${#seen[@]} != 2)) || [[ ${seen[0]} != "${seen[1]}" ]]; then
  fail "last_seen of the muted radio moved: ${seen[*]}"
fi
[[ $(value "$scratch/page" vantrel_radio_up site=north address="${north}1") == 1 ]] ||
  fail "a radio that still answers is not up 1"

step "the unrouted block"
[[ $(value "$scratch/page" vantrel_block_scan_success site=south prefix="${unrouted}0/24") == 0 ]] ||
  fail "vantrel_block_scan_success of ${unrouted}0/24: [$(value "$scratch/page" vantrel_block_scan_success site=south prefix="${unrouted}0/24")]"
[[ $(value "$scratch/page" vantrel_block_scan_success site=south prefix="${south}0/24") == 1 ]] ||
  fail "vantrel_block_scan_success of ${south}0/24 is not 1"
[[ $(value "$scratch/page" vantrel_report_exit_status site=south) == 3 ]] ||
  fail "vantrel_report_exit_status of south: [$(value "$scratch/page" vantrel_report_exit_status site=south)]"

step "Prometheus: the sites apart, an alert firing"
sites_apart() {
  promql 'count by (site) (vantrel_radio_up)' >"$scratch/q" 2>/dev/null &&
    grep -q '"site":"north"' "$scratch/q" && grep -q '"site":"south"' "$scratch/q"
}
wait_until 60 sites_apart || fail "Prometheus has no vantrel_radio_up of both sites: $(cat "$scratch/q" 2>/dev/null)"
muted_in_prometheus() {
  promql "vantrel_radio_up{site=\"north\",address=\"$muted\"} == 0" >"$scratch/q" &&
    grep -q "\"address\":\"$muted\"" "$scratch/q"
}
wait_until 30 muted_in_prometheus || fail "Prometheus does not have $muted up 0: $(cat "$scratch/q")"
firing() {
  inside 'curl -sf --max-time 5 http://127.0.0.1:9090/api/v1/alerts' >"$scratch/alerts" 2>/dev/null &&
    grep -q '"state":"firing"' "$scratch/alerts"
}
if wait_until 120 firing; then
  python3 -c '
import json, sys
for a in json.load(open(sys.argv[1]))["data"]["alerts"]:
    if a["state"] == "firing":
        print("firing:", a["labels"].get("alertname"), a["labels"].get("site", ""), a["labels"].get("address", a["labels"].get("prefix", "")))
' "$scratch/alerts"
else
  fail "no alert fired: $(head -c 600 "$scratch/alerts" 2>/dev/null)"
fi

if [[ $mode == nspawn ]]; then
step "a reboot"
poweroff || fail "the container did not power off"
rebooted_at=$(date +%s)
if ! boot; then
  fail "the container did not boot again"
  exit 1
fi
# The timers run again and deliver, with nothing made at boot for them.
wait_until 60 later_than "$rebooted_at" || fail "no report of north after the reboot"
inside "stat -c '%a %U' $textfile/vantrel-north.prom" | grep -qx '644 root' ||
  fail "after the reboot: $(inside "stat -c '%a %U' $textfile/vantrel-north.prom")"
fi

step "a run that fails before writing"
before=$(inside "stat -c %Y.%y $textfile/vantrel-north.prom")
invocation() { inside 'systemctl show -p InvocationID --value vantrel-report@north.service'; }
inside 'echo "BLOCKS=\"10.1.1.1; id\"" >>/var/lib/vantrel/north/report.conf'
old_run=$(invocation)
failed_run() {
  if [[ $mode == chroot ]]; then
    grep -q 'run of north: status 2' "$scratch/runs.log"
    return
  fi
  [[ $(invocation) != "$old_run" ]] &&
    [[ $(inside 'systemctl show -p Result --value vantrel-report@north.service') == exit-code ]] &&
    [[ $(inside 'systemctl is-active vantrel-report@north.service') != activating ]]
}
wait_until 60 failed_run || fail "the broken report.conf did not fail a run"
said_by_runs north | grep -q 'report.conf line 4' ||
  fail "the journal does not name the bad line of report.conf"
[[ $(inside "stat -c %Y.%y $textfile/vantrel-north.prom") == "$before" ]] ||
  fail "a run that wrote nothing touched the installed file"
inside 'vantrel-site list' >"$scratch/list" 2>&1
cat "$scratch/list"
# north's report.conf now ends with the refused line, shown as data.
# The timers: active under systemd, enabled in the chroot (and no result of
# a unit's last run there).
timer=active last_run='last run: exit-code'
[[ $mode == chroot ]] && timer=enabled last_run=''
grep -qE "^north +10[.]1[.]1[.]1[?] id +2 +$timer .*$last_run" "$scratch/list" || fail "vantrel-site list: north"
grep -qE "^south +${south}1 ${unrouted}1 +1 +$timer +[0-9-]+ [0-9:]+ [A-Z]+ +3 " "$scratch/list" ||
  fail "vantrel-site list: south"

step "a site removed"
said=$(inside 'vantrel-site remove south' 2>&1) || fail "vantrel-site remove south: $said"
left=$(inside "systemctl is-enabled vantrel-report@south.timer; ls $textfile; ls /var/lib/vantrel/south/report.conf")
[[ $left == $'disabled\nother.prom\nvantrel-north.prom\n/var/lib/vantrel/south/report.conf' ]] ||
  fail "after vantrel-site remove south: [$left] ($said)"

step "purge"
# The runs by hand end before the package goes, as its prerm ends the timers'.
if [[ $mode == chroot ]]; then
  touch "$scratch/stop-runs"
  # shellcheck disable=SC2016 # expanded by eval, at each try
  wait_until 60 eval '[[ ! -e /proc/${by_hand[0]} ]]' || fail "the runs by hand did not end"
fi
inside 'apt-get purge -y vantrel' >"$scratch/purge.log" 2>&1 || fail "apt-get purge vantrel: $(tail -3 "$scratch/purge.log")"
grep -q 'stopped and disabled the site reports' "$scratch/purge.log" || fail "the prerm did not say it stopped the timers"
grep -q 'kept the site folders in /var/lib/vantrel.* north south' "$scratch/purge.log" ||
  fail "the postrm did not name the kept sites: $(grep vantrel: "$scratch/purge.log")"
left=$(inside "systemctl list-units --all --plain --no-legend 'vantrel-report@*' 2>/dev/null | grep -v ' inactive '; ls $textfile; getent passwd vantrel; ls -A /var/lib/vantrel; stat -c '%a %U' /var/lib/vantrel; ls /var/lib/systemd/timers 2>/dev/null | grep vantrel")
[[ $left == $'other.prom\nnorth\nsouth\n700 root' ]] || fail "left after the purge: [$left]"

if ((failures)); then
  echo "$failures failure(s); the container's journal of vantrel:"
  said_by_runs '*' 2>/dev/null | tail -30
  echo "FAIL: the report service under $([[ $mode == nspawn ]] && echo systemd || echo "a chroot, by hand") ($((SECONDS - started)) s)"
  exit 1
fi
if [[ $mode == chroot ]]; then
  echo "SKIP: the report service under systemd (no container booted); in a chroot, the unit's commands by hand, every step passed ($((SECONDS - started)) s)"
  exit 77
fi
echo "PASS: the report service under systemd in a container ($((SECONDS - started)) s)"
