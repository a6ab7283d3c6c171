#!/bin/sh
# deps.sh: the Debian packages that building vantrel, its tests, its demo and
# its package need (the one list of them). Run as root it installs the
# missing ones; otherwise it prints the one line that does, and fails.
#   sh deps.sh            install what is missing (root), or say what to run
#   sh deps.sh --list     print the list
# A fresh Debian 12 needs nothing else: this script is plain sh, and the
# list holds make.
packages="make cmake ninja-build pkg-config g++ clang clang-format clang-tidy libgtest-dev libgmock-dev libbenchmark-dev
  libsnmp-dev
  tmux screen ncurses-term snmp snmpd fping iproute2 nftables libcap2-bin procps util-linux less openssh-client
  man-db groff-base dpkg-dev file lintian python3 prometheus prometheus-node-exporter
  systemd-container debootstrap"

if [ "${1-}" = --list ]; then
  echo $packages
  exit 0
fi

missing=
for p in $packages; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
missing=${missing# }
[ -n "$missing" ] || exit 0

if [ "$(id -u)" = 0 ]; then
  echo "deps.sh: installing $missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update && apt-get install -y $missing
  exit
fi
# A machine whose package lists were never fetched needs an update first.
update=
ls /var/lib/apt/lists/*_Packages >/dev/null 2>&1 || update="sudo apt-get update && "
echo "Missing Debian packages; run: ${update}sudo apt-get install -y $missing" >&2
exit 1
