#!/bin/sh
# Stand-in for the GeckoClean command-line tool on the simulated network:
#   geckoclean/geckocleancli.exe ADDRESS [PASSWORD]
# Logs the call like the starutil stand-in (same log file) and never prints
# the password.
# shellcheck source=standin_log.sh
. "@SIMNET_DIR@/standin_log.sh"

standin_log "geckoclean/${0##*/}" "$@"

address=${1-}
case $address in
  '' | *[!0-9.]*) echo "GeckoClean: no such device" >&2; exit 1 ;;
esac
if [ ! -d "$SIMNET_DIR/devices/$address" ] || [ -e "$SIMNET_DIR/devices/$address/unreachable" ]; then
  echo "GeckoClean: $address does not answer"
  exit 1
fi
echo "GeckoClean: configuration of $address cleaned"
exit 0
