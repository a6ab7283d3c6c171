# shellcheck shell=sh
# Sourced by the logging stand-ins (starutil.sh, viewer.sh, geckocleancli.sh).
# simnet.sh `up` installs it into the network's state folder, with that folder
# filled in, and each stand-in sources it from there by absolute path, so it
# works wherever the stand-in was copied.
#
#   SIMNET_DIR                the network's state folder
#   standin_log NAME [ARG...] appends the call to $SIMNET_STARUTIL_LOG
#                             (default: starutil.log in the state folder,
#                             never inside the working directory) as one
#                             line: NAME and each ARG in single quotes,
#                             shell-style
SIMNET_DIR=${SIMNET_DIR:-@SIMNET_DIR@}
log=${SIMNET_STARUTIL_LOG:-$SIMNET_DIR/starutil.log}

# Appends $1, single-quoted, to $line.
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

standin_log() {
  line=$1
  shift
  for arg in "$@"; do append_quoted "$arg"; done
  printf '%s\n' "$line" >>"$log" 2>/dev/null
}
