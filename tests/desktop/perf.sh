#!/usr/bin/env bash
# Prints the desktop program's start-up time (exec to all three pages loaded), its
# memory (PSS of the program and every process it started) and its idle CPU over 30 s.
# Usage: perf.sh BUILD_DIR [IDLE_SECONDS]. Targets on this machine: 1.5 s, 300 MiB, 1 %.
set -u
BUILD=$(cd "$1" && pwd)
IDLE=${2:-30}
SELF="$(cd "$(dirname "$0")" && pwd)/perf.sh"

if [ -z "${ZELVON_PERF_INNER:-}" ]; then
    work=$(mktemp -d /tmp/zelvon-perf.XXXXXX)
    exec 5>"$work/display"
    Xvfb -displayfd 5 -screen 0 1600x900x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    export DISPLAY=":$(head -n1 "$work/display")"
    openbox >/dev/null 2>&1 &
    ob=$!
    sleep 1
    ZELVON_PERF_INNER="$work" dbus-run-session -- "$SELF" "$BUILD" "$IDLE" 2>/dev/null
    rc=$?
    kill "$ob" "$xvfb" 2>/dev/null
    wait "$ob" "$xvfb" 2>/dev/null
    rm -rf "$work"
    exit $rc
fi

work=$ZELVON_PERF_INNER
exe="$BUILD/zelvon"
[ -x "$exe" ] || { echo "perf: $exe is not built"; exit 1; }
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export XDG_CACHE_HOME="$BUILD/desktop-cache" GST_REGISTRY="$BUILD/desktop-cache/gstreamer-registry.bin"
export ZELVON_PAGE_PROBE=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"

descendants() {
    local p=$1 c
    echo "$p"
    for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do descendants "$c"; done
}
ticks() {  # user + system clock ticks of the processes
    local total=0 p
    for p in "$@"; do
        [ -r /proc/"$p"/stat ] || continue
        total=$((total + $(awk '{sub(/.*\) /, ""); print $12 + $13}' /proc/"$p"/stat)))
    done
    echo $total
}

start=$(date +%s%N)
"$exe" >"$work/out.log" 2>"$work/err.log" &
pid=$!
loaded=0
for _ in $(seq 1 1200); do
    n=0
    for l in main dashboard scratchpad; do grep -qF "[probe] $l loaded" "$work/out.log" && n=$((n + 1)); done
    [ $n = 3 ] && { loaded=1; break; }
    sleep 0.02
done
end=$(date +%s%N)
[ $loaded = 1 ] || { echo "pages did not load"; kill "$pid"; exit 1; }
printf 'start-up (exec to all pages loaded): %d ms (target 1500 ms)\n' $(((end - start) / 1000000))

sleep 5  # let the start-up work settle before measuring the idle state
procs=$(descendants "$pid")
pss=0
for p in $procs; do
    kb=$(awk '/^Pss:/{print $2}' /proc/"$p"/smaps_rollup 2>/dev/null)
    name=$(cat /proc/"$p"/comm 2>/dev/null)
    printf '  %-20s %8d KiB PSS\n' "$name" "${kb:-0}"
    pss=$((pss + ${kb:-0}))
done
printf 'memory (PSS, all processes): %d MiB (target 300 MiB)\n' $((pss / 1024))

hz=$(getconf CLK_TCK)
t0=$(ticks $procs)
declare -A before
for p in $procs; do before[$p]=$(ticks "$p"); done
sleep "$IDLE"
t1=$(ticks $(descendants "$pid"))
for p in $procs; do
    printf '  %-20s %6d ticks idle\n' "$(cat /proc/"$p"/comm 2>/dev/null)" $(($(ticks "$p") - ${before[$p]}))
done
awk -v d=$((t1 - t0)) -v hz="$hz" -v s="$IDLE" 'BEGIN { printf "idle CPU over %d s: %.2f %% of one core (target 1 %%)\n", s, 100 * d / hz / s }'
kill "$pid"
wait "$pid" 2>/dev/null
exit 0
