# shellcheck shell=bash disable=SC2034 # out: a name reference to the caller's variable
# tests/service/debian_root.sh: a minimal Debian 12 tree that boots with
# systemd as PID 1 in systemd-nspawn, with the packages the service tests
# install inside it already downloaded (the container has no route out).
#
#   debian_root_cached DIR_VAR       sets DIR_VAR to the cached tree, making
#                                    it first when missing; 1 on failure
#
# The tree is kept under $VANTREL_TEST_CACHE (default
# /var/cache/vantrel-tests) in a folder named after the Debian suite, the
# mirror and the package lists, so a later run reuses it and a change of any
# of them makes a new one. The mirror is the machine's own Debian mirror
# (its apt sources), else deb.debian.org. A test never boots the cached tree
# itself: it boots an overlay (or a copy) of it.

debian_root_suite=bookworm
# What debootstrap puts in; then what the tests install from the archives.
debian_root_include=systemd,systemd-sysv,dbus,iproute2,ca-certificates
debian_root_download="snmp libcap2-bin adduser prometheus prometheus-node-exporter curl"

debian_root_mirror() {
  local m
  m=$(sed -n 's/^URIs: *\(http[^ ]*debian\)$/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1)
  printf '%s' "${m:-http://deb.debian.org/debian}"
}

debian_root_cached() { # result-variable
  local -n out=$1
  local cache=${VANTREL_TEST_CACHE:-/var/cache/vantrel-tests} mirror key dir tmp log
  mirror=$(debian_root_mirror)
  key=$(printf '%s\n' "$debian_root_suite" "$mirror" "$debian_root_include" "$debian_root_download" |
    sha256sum | cut -c1-16)
  dir=$cache/debian12-$key
  if [[ -f $dir/complete ]]; then
    out=$dir/root
    return 0
  fi
  mkdir -p "$cache" || return 1
  tmp=$(mktemp -d "$cache/.debian12-$key.XXXXXX") || return 1
  log=$tmp/build.log
  echo "making the Debian 12 tree in $dir (once; log $log)"
  if ! debootstrap --variant=minbase --include="$debian_root_include" "$debian_root_suite" \
    "$tmp/root" "$mirror" >"$log" 2>&1; then
    echo "debootstrap failed; the end of its log:"
    tail -5 "$log"
    rm -rf --one-file-system -- "$tmp"
    return 1
  fi
  # The packages, downloaded (not installed) by the tree's own apt, in a
  # mount namespace of its own with a /proc for it.
  # shellcheck disable=SC2016 # expanded inside
  if ! unshare --mount --propagation private bash -c '
      mount -t proc proc "$1/proc" &&
      chroot "$1" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
        sh -c "apt-get update && apt-get install -y --download-only $2"' _ "$tmp/root" "$debian_root_download" \
    >>"$log" 2>&1; then
    echo "downloading the packages into the tree failed; the end of the log:"
    tail -5 "$log"
    rm -rf --one-file-system -- "$tmp"
    return 1
  fi
  touch "$tmp/complete"
  rm -rf --one-file-system -- "$dir"
  mv "$tmp" "$dir" || return 1
  out=$dir/root
}
