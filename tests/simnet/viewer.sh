#!/bin/sh
# Logging stand-in for putty.exe and notepad.exe in test working directories
# (up --logging-viewers): opens nothing, writes nothing to the console, and
# only appends its call to the starutil log, like the other stand-ins.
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

line=${0##*/}
for arg in "$@"; do append_quoted "$arg"; done
printf '%s\n' "$line" >>"$log" 2>/dev/null
exit 0
