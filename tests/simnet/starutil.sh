#!/bin/sh
# Stand-in for the radio vendor's starutil on the simulated network.
#
#   starutil ADDRESS [PASSWORD] -sysinfo
#   starutil ADDRESS [PASSWORD] -reboot
#   starutil ADDRESS [PASSWORD] -f FIRMWARE_FILE
#   starutil ADDRESS [PASSWORD] -dscr cbq OUTPUT_FILE
#   starutil ADDRESS [PASSWORD] -uscr cbq SCRIPT_FILE [-a]
#
# An empty password leaves no argument at all, so the command may come second.
# Every call is appended to $SIMNET_STARUTIL_LOG (default: starutil.log in the
# network's state folder, never inside the working directory) as one line:
# the program name and each argument in single quotes, shell-style.
# Answers come from the device folders the network's `up` wrote (bignet.sh:
# one per last octet, for every block it lists); the password
# is logged but never printed.
# shellcheck source=standin_log.sh
. "@SIMNET_DIR@/standin_log.sh"

standin_log "${0##*/}" "$@"

is_command() {
  case $1 in -sysinfo | -reboot | -f | -dscr | -uscr) return 0 ;; esac
  return 1
}

usage() {
  echo "usage: starutil ADDRESS PASSWORD -sysinfo|-reboot|-f FILE|-dscr cbq FILE|-uscr cbq FILE [-a]" >&2
  exit 2
}

[ $# -ge 2 ] || usage
address=$1
if [ $# -ge 3 ] && is_command "$3"; then
  shift 2
elif is_command "$2"; then
  shift 1
else
  usage
fi
command=$1
shift

device=
case $address in
  '' | *[!0-9.]*) ;;
  *)
    last=${address##*.}
    if [ -d "$SIMNET_DIR/devices/$address" ]; then
      device=$SIMNET_DIR/devices/$address
    elif [ -n "$last" ] && [ -f "$SIMNET_DIR/blocks" ] && grep -qxF -- "${address%.*}." "$SIMNET_DIR/blocks" &&
      [ -d "$SIMNET_DIR/octets/$last" ]; then
      # bignet.sh: one folder per last octet, the same in every block; its
      # answers hold @ADDRESS@ for the address asked.
      device=$SIMNET_DIR/octets/$last
    fi
    ;;
esac
if [ -z "$device" ] || [ -e "$device/unreachable" ]; then
  echo "Unable to talk with server"
  exit 1
fi

case $command in
  -sysinfo)
    sed "s/@ADDRESS@/$address/g" "$device/sysinfo"
    ;;
  -reboot)
    echo "Reboot command sent to $address"
    ;;
  -f)
    [ $# -eq 1 ] || usage
    if [ ! -f "$1" ]; then
      echo "Cannot open firmware file $1" >&2
      exit 1
    fi
    echo "Uploading $1 ($(wc -c <"$1") bytes) to $address ... done"
    ;;
  -dscr)
    if [ $# -ne 2 ] || [ "$1" != cbq ]; then usage; fi
    if [ ! -f "$device/cbq.txt" ]; then
      echo "Server reported an error: no cbq script"
      exit 1
    fi
    if ! { sed "s/@ADDRESS@/$address/g" "$device/cbq.txt" >"$2"; } 2>/dev/null; then
      echo "Cannot write $2" >&2
      exit 1
    fi
    echo "CBQ script of $address saved to $2"
    ;;
  -uscr)
    if [ $# -lt 2 ] || [ "$1" != cbq ]; then usage; fi
    if [ ! -f "$2" ]; then
      echo "Cannot open script file $2" >&2
      exit 1
    fi
    echo "Uploading CBQ script $2 to $address ... done"
    [ "${3-}" = -a ] && echo "CBQ script activated on $address"
    ;;
esac
exit 0
