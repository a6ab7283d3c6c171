#!/bin/sh
# Stand-in for the GeckoClean command-line tool on the simulated network:
#   geckoclean/geckocleancli.exe ADDRESS [PASSWORD]
# Logs the call like the starutil stand-in (same log file) and never prints
# the password.
SIMNET_DIR=${SIMNET_DIR:-@SIMNET_DIR@}
log=${SIMNET_STARUTIL_LOG:-$SIMNET_DIR/starutil.log}

append_quoted() {
  rest=$1 out=
  while :; do
    case $rest in
      *\'*) out=$out${rest%%\'*}"'\\''"; rest=${rest#*\'} ;;
      *) out=$out$rest; break ;;
    esac
  done
  line="$line '$out'"
}

line=geckoclean/${0##*/}
for arg in "$@"; do append_quoted "$arg"; done
printf '%s\n' "$line" >>"$log" 2>/dev/null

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
