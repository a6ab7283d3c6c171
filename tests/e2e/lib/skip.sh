# shellcheck shell=bash
# tests/e2e/lib/skip.sh: how a test script says it cannot run here.
#
#   skip_test WHY      prints "SKIP: WHY" and ends the script with status 77,
#                      which CTest reports as skipped (SKIP_RETURN_CODE of
#                      every end-to-end test), never as passed
#   skip_unless_root WHY
#                      skip_test "WHY needs root" unless run as root

VANTREL_SKIP_CODE=77

skip_test() {
  echo "SKIP: $*"
  exit "$VANTREL_SKIP_CODE"
}

skip_unless_root() {
  (($(id -u) == 0)) || skip_test "$1 needs root"
}
