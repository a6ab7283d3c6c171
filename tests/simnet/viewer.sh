#!/bin/sh
# Logging stand-in for putty.exe and notepad.exe in test working directories
# (up --logging-viewers): opens nothing, writes nothing to the console, and
# only appends its call to the starutil log, like the other stand-ins.
# shellcheck source=standin_log.sh
. "@SIMNET_DIR@/standin_log.sh"

standin_log "${0##*/}" "$@"
exit 0
