#!/usr/bin/env bash
# `make run`: the program with the local stand-in server, on the current X display or,
# when there is none, on a private Xvfb display with openbox. Usage: desktop_run.sh BUILD_DIR
set -u
BUILD=$(cd "${1:-build}" && pwd)
SRC=$(cd "$(dirname "$0")/.." && pwd)

exe="$BUILD/zelvon"
[ -x "$exe" ] || { echo "run: the desktop program is not built (GTK/WebKitGTK packages missing?)"; exit 1; }

pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
}
trap cleanup EXIT INT TERM

standin="$SRC/tools/standin/start.sh"
if [ -x "$standin" ]; then
    echo "run: starting the stand-in server on http://127.0.0.1:8787"
    HOST=127.0.0.1 PORT=8787 "$standin" &
    pids+=($!)
else
    echo "run: the stand-in server is not in tools/standin yet; starting without it"
fi

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    fifo=$(mktemp)
    exec 5>"$fifo"
    Xvfb -displayfd 5 -screen 0 1600x900x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 1 100); do [ -s "$fifo" ] && break; sleep 0.1; done
    export DISPLAY=":$(head -n1 "$fifo")"
    rm -f "$fifo"
    echo "run: no X display; started a private Xvfb display $DISPLAY with openbox"
    openbox >/dev/null 2>&1 &
    pids+=($!)
    sleep 0.5
fi

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    dbus-run-session -- "$exe"
else
    "$exe"
fi
code=$?
echo "run: the program ended with $code"
exit $code
