#!/usr/bin/env bash
# doc/screenshots.sh [BUILD_DIR]: the pictures doc/shot-*.png of the README,
# taken under Xvfb: vantrel's table on the simulated network in xterm with a
# light (white) theme, in rxvt-unicode, and in GNU screen (its default
# configuration) inside that light xterm, and in PuTTY's terminal. Run as root (the network is a
# namespace). Every terminal runs inside the network's namespace, so vantrel
# never reaches the machine's own network; each is ended by its PID.
# Needs Xvfb, xdotool, ImageMagick's import, xterm, rxvt-unicode, screen.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
vantrel=$(realpath "$build/src/vantrel")
simnet=$root/tests/simnet/simnet.sh
for tool in Xvfb xdotool import xterm urxvt screen; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is not installed" >&2; exit 1; }
done

ns=vshot$$
display=:$((70 + $$ % 20))
xvfb=
term_pid=
session=vshot$$
cleanup() {
  [[ -n $term_pid ]] && kill "$term_pid" 2>/dev/null
  screen -S "$session" -X quit >/dev/null 2>&1 || true
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null
  "$simnet" down "$ns" >/dev/null 2>&1 || true
}
trap cleanup EXIT
eval "$("$simnet" up "$ns")"
first=${SIMNET_PREFIX}1

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
for ((n = 0; n < 50; n++)); do
  xdotool getmouselocation >/dev/null 2>&1 && break
  sleep 0.1
done

# shot NAME TERMINAL-COMMAND...: starts the terminal in the namespace (it
# runs vantrel on $first), answers 1 at the mode menu, waits for the pass to
# write its alive list and the table to be drawn, and takes its window.
shot() {
  local name=$1 window n
  shift
  rm -f "$SIMNET_WORKDIR/network/${SIMNET_PREFIX}txt"
  (cd "$SIMNET_WORKDIR" && exec "$simnet" exec "$ns" "$@") >/dev/null 2>&1 &
  term_pid=$!
  window=
  for ((n = 0; n < 100; n++)); do
    window=$(xdotool search --pid "$term_pid" 2>/dev/null | tail -n 1 || true)
    [[ -n $window ]] && break
    window=$(xdotool search --onlyvisible --name . 2>/dev/null | tail -n 1 || true)
    [[ -n $window ]] && break
    sleep 0.1
  done
  [[ -n $window ]] || { echo "screenshots: no window for $name" >&2; return 1; }
  sleep 2
  xdotool windowfocus "$window" 2>/dev/null || true
  xdotool type --delay 50 1
  xdotool key Return
  for ((n = 0; n < 300; n++)); do
    [[ -s $SIMNET_WORKDIR/network/${SIMNET_PREFIX}txt ]] && break
    sleep 0.1
  done
  # The identification pass: done when the window has not changed for 3 s
  # (bounded to 2 minutes).
  local last= now same=0
  for ((n = 0; n < 120 && same < 3; n++)); do
    sleep 1
    now=$(import -window "$window" png:- 2>/dev/null | md5sum)
    if [[ $now == "$last" ]]; then same=$((same + 1)); else same=0; fi
    last=$now
  done
  import -window "$window" "$root/doc/shot-$name.png"
  kill "$term_pid" 2>/dev/null || true
  wait "$term_pid" 2>/dev/null || true
  term_pid=
  echo "doc/shot-$name.png"
}

# PuTTY's own terminal: putty talks telnet to a small server on the
# namespace's loopback that runs vantrel on a pseudo-terminal (PuTTY's
# keys, its window size as it reports it, TERM=putty).
telnet_server=$(mktemp /tmp/vshot-telnet.XXXXXX.py)
cat >"$telnet_server" <<'PY'
import fcntl, os, pty, select, socket, struct, sys, termios
IAC, SB, SE, WILL, WONT, DO, DONT = 255, 250, 240, 251, 252, 253, 254
listener = socket.socket()
listener.bind(("127.0.0.1", int(sys.argv[1])))
listener.listen(1)
listener.settimeout(60)
conn, _ = listener.accept()
pid, master = pty.fork()
if pid == 0:
    os.environ["TERM"] = "putty"
    os.execv(sys.argv[2], sys.argv[2:])
# The server echoes and sends characters at once; the client tells its size.
conn.sendall(bytes([IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 1, IAC, WILL, 3, IAC, DO, 31]))
pending = b""
while True:
    ready, _, _ = select.select([conn, master], [], [], 120)
    if not ready:
        break
    if master in ready:
        try:
            data = os.read(master, 65536)
        except OSError:
            break
        conn.sendall(data.replace(b"\xff", b"\xff\xff"))
    if conn in ready:
        data = conn.recv(65536)
        if not data:
            break
        pending += data
        out = b""
        while pending:
            b = pending[0]
            if b != IAC:
                out += pending[:1]; pending = pending[1:]; continue
            if len(pending) < 2: break
            c = pending[1]
            if c == IAC:
                out += b"\xff"; pending = pending[2:]
            elif c in (WILL, WONT, DO, DONT):
                if len(pending) < 3: break
                pending = pending[3:]
            elif c == SB:
                end = pending.find(bytes([IAC, SE]))
                if end < 0: break
                sub = pending[2:end]
                if sub[:1] == bytes([31]) and len(sub) >= 5:
                    w, h = struct.unpack(">HH", sub[1:5])
                    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", h, w, 0, 0))
                pending = pending[end + 2:]
            else:
                pending = pending[2:]
        if out:
            os.write(master, out.replace(b"\r\n", b"\r").replace(b"\r\0", b"\r"))
PY

light=(xterm -geometry 115x45+0+0 -bg white -fg black -fa Monospace -fs 9 -title vantrel)
shot xterm-light "${light[@]}" -e "$vantrel" "$first"
shot rxvt-unicode urxvt -geometry 115x45+0+0 -fn 'xft:Monospace:size=9' -title vantrel -e "$vantrel" "$first"
port=$((20000 + $$ % 10000))
"$simnet" exec "$ns" python3 "$telnet_server" "$port" "$vantrel" "$first" &
server=$!
sleep 0.5
shot putty putty -telnet -P "$port" 127.0.0.1
kill "$server" 2>/dev/null || true
rm -f "$telnet_server"
shot screen "${light[@]}" -e env SCREENRC=/dev/null screen -q -S "$session" "$vantrel" "$first"
