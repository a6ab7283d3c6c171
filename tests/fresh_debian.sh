#!/usr/bin/env bash
# tests/fresh_debian.sh: the README's two commands on a minimal Debian 12
# with nothing added, as a new user meets them.
#
#   sudo tests/fresh_debian.sh [--keep] [--mirror URL] [--cache DIR]
#
# Makes a minimal Debian 12 tree (debootstrap --variant=minbase: no make, no
# compiler, no file), copies the checkout's files into it and, in a chroot
# with /proc, /sys, /dev and /run/netns of its own (a private mount
# namespace, so nothing outside sees them):
#   1. as a user who is not root: `sh deps.sh` must fail with the one
#      "sudo apt-get install" line, which names make;
#   2. as root: `sh deps.sh && make demo` in a tmux pane: the mode menu, the
#      table of the simulated network after answering 1, then Esc, Enter and
#      0 leave it; demo.sh must end with status 0 and leave no namespace;
#   3. as root: `sh deps.sh && make test`: every test passed or skipped;
#   4. as the user who is not root: `make test` on a copy: nothing fails, the
#      root-needing tests are reported as skipped;
#   5. with xterm, rxvt-unicode, PuTTY and putty-tools installed in the tree
#      (an operator's desktop): the stand-in and install tests again.
# Prints what ran, its figures (times, test counts) and a verdict; the tree
# is removed at the end unless --keep. --cache DIR keeps debootstrap's and
# apt's downloads in DIR for the next run. Needs root and debootstrap.
set -uo pipefail

if [[ -z ${VANTREL_FRESH_INNER-} ]]; then
  (($(id -u) == 0)) || { echo "fresh_debian.sh needs root (debootstrap, chroot)" >&2; exit 1; }
  command -v debootstrap >/dev/null || { echo "fresh_debian.sh needs debootstrap" >&2; exit 1; }
  exec unshare --mount --propagation private env VANTREL_FRESH_INNER=1 "$0" "$@"
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
keep=no
mirror=$(sed -n 's/^URIs: *\(http[^ ]*debian\)$/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1)
mirror=${mirror:-http://deb.debian.org/debian}
cache=
while (($#)); do
  case $1 in
    --keep) keep=yes ;;
    --mirror) mirror=$2; shift ;;
    --cache) cache=$(mkdir -p "$2" && cd "$2" && pwd); shift ;;
    *) echo "usage: fresh_debian.sh [--keep] [--mirror URL] [--cache DIR]" >&2; exit 2 ;;
  esac
  shift
done

tree=$(mktemp -d /tmp/vantrel-fresh-XXXXXX)
chmod 755 "$tree"  # the root of the tree: every user goes through it
log=$tree.log
started=$SECONDS
verdicts=()
failures=0
step_start=0
say() { printf '%s\n' "$*" | tee -a "$log"; }
begin() { step_start=$SECONDS; say "== $*"; }
verdict() { # ok|FAIL text
  local line
  line=$(printf '%-4s %s (%d s)' "$1" "$2" $((SECONDS - step_start)))
  verdicts+=("$line")
  [[ $1 == ok ]] || failures=$((failures + 1))
  say "$line"
}
finish() {
  in_tree 'tmux -L fresh kill-server' >/dev/null 2>&1
  umount -R "$tree" 2>/dev/null || umount -R -l "$tree" 2>/dev/null
  if [[ $keep == no ]]; then rm -rf --one-file-system -- "$tree"; fi
}
trap finish EXIT

# Runs a command line in the tree, as root or (as_user) the user "vuser".
in_tree() { chroot "$tree" /usr/bin/env -i HOME=/root TERM=xterm-256color PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 /bin/bash -c "$1"; }
as_user() { chroot --userspec=vuser:vuser "$tree" /usr/bin/env -i HOME=/home/vuser TERM=xterm-256color PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 /bin/bash -c "$1"; }

say "fresh_debian: tree $tree, mirror $mirror, log $log"
begin "debootstrap --variant=minbase bookworm"
args=(--variant=minbase)
[[ -n $cache ]] && args+=(--cache-dir="$cache/debootstrap") && mkdir -p "$cache/debootstrap"
if debootstrap "${args[@]}" bookworm "$tree" "$mirror" >>"$log" 2>&1; then
  verdict ok "minimal Debian 12 tree made"
else
  verdict FAIL "debootstrap (see $log)"; exit 1
fi

# The tree's root is a mount point of its own, as a real root is
# (`ip netns exec` remounts it), with /proc, /sys, /dev and /run on it.
mount --bind "$tree" "$tree"
mount -t proc proc "$tree/proc"
mount -t sysfs sysfs "$tree/sys"
mount --rbind /dev "$tree/dev"
mount -t tmpfs tmpfs "$tree/run"
mkdir -p "$tree/run/netns" "$tree/run/lock"
cp /etc/resolv.conf "$tree/etc/resolv.conf"
if [[ -n $cache ]]; then
  mkdir -p "$cache/apt" "$tree/var/cache/apt/archives"
  mount --bind "$cache/apt" "$tree/var/cache/apt/archives"
fi
in_tree 'useradd -m -U -s /bin/bash vuser' >>"$log" 2>&1

# The checkout's files as they are now (the tracked files, edits included).
mkdir -p "$tree/root/vantrel"
(cd "$root" && git ls-files -z | tar --null -T - -cf -) | tar -xf - -C "$tree/root/vantrel"
for tool in make gcc g++ cmake file; do
  in_tree "command -v $tool" >/dev/null && say "note: $tool is already in the fresh tree"
done

begin "as a user: sh deps.sh"
cp -r "$tree/root/vantrel" "$tree/home/vuser/vantrel"
in_tree 'chown -R vuser:vuser /home/vuser/vantrel'
said=$(as_user 'cd ~/vantrel && sh deps.sh' 2>&1)
rc=$?
say "$said"
if [[ $rc != 0 && $said == *"sudo apt-get install -y make "* ]]; then
  verdict ok "deps.sh as a user prints the install line and fails (status $rc)"
else
  verdict FAIL "deps.sh as a user: status $rc"
fi

begin "as root: sh deps.sh && make demo, in tmux"
tmux_run() { in_tree "tmux -L fresh $1"; }
in_tree 'sh /root/vantrel/deps.sh' >>"$log" 2>&1 || true  # fetches tmux for the pane itself
if in_tree 'command -v tmux' >/dev/null; then
  tmux_run "new-session -d -x 115 -y 45 -s demo 'cd /root/vantrel && sh deps.sh && make demo; echo demo-status=\$? >/root/demo.status'"
  screen_has() { tmux_run 'capture-pane -p -t demo' 2>/dev/null | grep -qF -- "$1"; }
  wait_screen() { # text seconds
    local n
    for ((n = 0; n < $2 * 2; n++)); do screen_has "$1" && return 0; sleep 0.5; done
    tmux_run 'capture-pane -p -t demo' >>"$log" 2>&1
    return 1
  }
  demo_ok=yes
  wait_screen "Select 1=Firmware Mode" 900 || { demo_ok=no; say "no mode menu"; }
  [[ $demo_ok == yes ]] && { tmux_run 'send-keys -t demo 1 Enter'; wait_screen "Esc=Quit" 300 || { demo_ok=no; say "no table"; }; }
  if [[ $demo_ok == yes ]]; then
    rows=$(tmux_run 'capture-pane -p -t demo' | grep -c '203\.0\.113\.')
    say "the table shows $rows rows with 203.0.113. addresses"
    tmux_run 'send-keys -t demo Escape'; wait_screen "Enter the IP" 30 || demo_ok=no
    tmux_run 'send-keys -t demo Enter'; wait_screen "(0 = Quit)" 30 || demo_ok=no
    tmux_run 'send-keys -t demo 0 Enter'
    for ((n = 0; n < 60; n++)); do
      [[ -s $tree/root/demo.status ]] && break
      sleep 0.5
    done
    status=$(cat "$tree/root/demo.status" 2>/dev/null)
    left=$(in_tree 'ip netns list' 2>/dev/null)
    [[ $status == demo-status=0 && -z $left ]] || { demo_ok=no; say "demo: [$status], namespaces left: [$left]"; }
  fi
  tmux_run 'kill-server' 2>/dev/null
  [[ $demo_ok == yes ]] && verdict ok "make demo: menu, table, left with 0, status 0, nothing left" \
    || verdict FAIL "make demo (see $log)"
else
  verdict FAIL "deps.sh installed no tmux"
fi

summary() { # ctest log -> its summary lines
  grep -E 'tests passed|tests failed out of|\(Skipped\)|\(Failed\)|\*\*\*' "$1" | sed 's/^/   /'
}

begin "as root: sh deps.sh && make test"
in_tree 'cd /root/vantrel && sh deps.sh && make test' >"$tree.root-test.log" 2>&1
rc=$?
summary "$tree.root-test.log" | tee -a "$log"
if [[ $rc == 0 ]] && grep -q ' 0 tests failed out of' "$tree.root-test.log"; then
  verdict ok "make test as root: $(grep -o '[0-9]*% tests passed.*' "$tree.root-test.log")"
else
  verdict FAIL "make test as root (status $rc, $tree.root-test.log)"
fi

begin "as a user: make test"
as_user 'cd ~/vantrel && make test' >"$tree.user-test.log" 2>&1
rc=$?
summary "$tree.user-test.log" | tee -a "$log"
skipped=$(grep -c '(Skipped)' "$tree.user-test.log")
if [[ $rc == 0 ]] && ((skipped > 0)); then
  verdict ok "make test as a user: $(grep -o '[0-9]*% tests passed.*' "$tree.user-test.log"), $skipped skipped"
else
  verdict FAIL "make test as a user (status $rc, $skipped skipped, $tree.user-test.log)"
fi

begin "an operator's desktop: xterm, rxvt-unicode, PuTTY installed"
if in_tree 'DEBIAN_FRONTEND=noninteractive apt-get install -y xterm rxvt-unicode putty putty-tools' >>"$log" 2>&1; then
  say "x-terminal-emulator is $(in_tree 'readlink -f /usr/bin/x-terminal-emulator')"
  in_tree 'cd /root/vantrel/build && ctest --output-on-failure -R "e2e\.(standins|install)_test"' >"$tree.desktop.log" 2>&1
  rc=$?
  summary "$tree.desktop.log" | tee -a "$log"
  [[ $rc == 0 ]] && verdict ok "stand-in and install tests with those installed" \
    || verdict FAIL "stand-in and install tests with those installed ($tree.desktop.log)"
else
  verdict FAIL "installing xterm rxvt-unicode putty putty-tools"
fi

say ""
say "fresh_debian: $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s in all"
for v in "${verdicts[@]}"; do say "  $v"; done
if ((failures)); then say "fresh_debian: $failures step(s) failed"; exit 1; fi
say "fresh_debian: every step passed"
