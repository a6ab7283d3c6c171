# shellcheck shell=bash
# tests/e2e/lib/tool_path.sh: a PATH that holds only what a test means.
#
#   tool_dir DIR NAME...   makes DIR with a link to each system program NAME
#                          (found along the test's own PATH, /usr/sbin and
#                          /sbin included); a test puts DIR on a PATH of its
#                          own after its fakes, so that whatever else the
#                          machine has installed (PuTTY, x-terminal-emulator,
#                          plink...) is never found. Returns 1 when a NAME is
#                          not installed.
tool_dir() {
  local dir=$1 name found
  shift
  mkdir -p "$dir"
  for name in "$@"; do
    found=$(PATH=$PATH:/usr/sbin:/sbin command -v "$name") || { echo "FAIL: $name is not installed"; return 1; }
    ln -sf "$found" "$dir/$name"
  done
}
