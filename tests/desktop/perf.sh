#!/usr/bin/env bash
# Prints the desktop program's figures: start-up (exec to all three pages loaded) of the
# program and of the desktop harness (a trivial page) in one run, with their ratio; then,
# signed out and signed in with the pill shown, the memory (PSS and USS of the program and every
# process it started), the idle CPU of all of them and of the web engine's processes (over
# one span from 5 s after the start, then over the next), and the wake-ups (context switches of
# every thread) of all of them while nothing happens.
# Last, the browser benchmark (tests/bench/web) in the same web engine: a 300 s recording
# from stop to WAV with the longest task meanwhile, a keystroke into a 1 MB note, and the
# script one recording-state broadcast costs in each window's page with 100 history entries,
# and the scratchpad window given a paste of 200 KB and of 1 MB of plain text (the keystrokes
# after it, its write and its undo), and the dashboard's notes view while a 1 MB note changes
# in another window.
# Then, with a PulseAudio microphone playing a known signal, 100 dictations (ZELVON_PERF_DICTATIONS)
# and 20 more with every core of this script busy (ZELVON_PERF_LOADED): the web process's USS
# after 1, 20 and 100 of them and once recording ended, the press to the first captured sample
# (median and 90th percentile) on the quiet and the busy machine, the finishing press's release
# to the text in the target (the stand-in answering at once), and the damaged WAVs of each.
# Usage: perf.sh BUILD_DIR [IDLE_SECONDS] [START_RUNS] [BENCH_SCALE]. It prints figures and
# fails only when the program cannot be measured at all.
set -u
BUILD=$(cd "$1" && pwd)
IDLE=${2:-30}
RUNS=${3:-3}
SCALE=${4:-1}
SRC=$(cd "$(dirname "$0")/../.." && pwd)
SELF="$SRC/tests/desktop/perf.sh"

# shellcheck source=tests/desktop/drive.sh
. "$SRC/tests/desktop/drive.sh"
desktop_session PERF openbox 1600x900x24 "$SELF" "$@"
# The figures go to standard output; what the program and the tools say, to a file.
exec 2>"$work/stderr.log"

# ---- inside the display and the D-Bus session ----
# shellcheck source=tests/desktop/sound.sh
. "$SRC/tests/desktop/sound.sh"
# shellcheck source=tests/desktop/dictations.sh
. "$SRC/tests/desktop/dictations.sh"
export XDG_CACHE_HOME="$BUILD/desktop-cache" GST_REGISTRY="$BUILD/desktop-cache/gstreamer-registry.bin"
export NO_AT_BRIDGE=1
mkdir -p "$XDG_CACHE_HOME"

# profile NAME: a fresh home and runtime folder of its own (one instance per runtime folder).
profile() {
    export HOME="$work/$1/home" XDG_RUNTIME_DIR="$work/$1/run" XDG_CONFIG_HOME="$work/$1/config"
    export XDG_DATA_HOME="$work/$1/data"
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
    chmod 700 "$XDG_RUNTIME_DIR"
}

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
switches() {  # context switches of every thread of the process, as "tid name count" lines
    local t s
    for t in /proc/"$1"/task/*; do
        # One read, and none from a thread that ended meanwhile: a count missing or read as
        # zero would come out as negative wake-ups.
        s=$(cat "$t/status" 2>/dev/null) && [ -n "$s" ] || continue
        awk -v tid="${t##*/}" '
            /^Name:/ { sub(/^Name:[ \t]*/, ""); gsub(/[ \t]/, "_"); name = $0 }
            /ctxt_switches/ { n += $2 }
            END { printf "%s %s %d\n", tid, (name == "" ? "?" : name), n }' <<<"$s"
    done
}
loaded_all() {  # OUT: the three pages reported loaded
    local l
    for l in main dashboard scratchpad; do grep -qF "[probe] $l loaded" "$1" || return 1; done
}

# start_once EXE OUT: $ms from exec to all three pages loaded; leaves $pid running.
start_once() {
    local start end
    start=$(date +%s%N)
    "$1" >"$2" 2>"$2.err" &
    pid=$!
    for _ in $(seq 1 3000); do
        loaded_all "$2" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.01
    done
    end=$(date +%s%N)
    loaded_all "$2" || { echo "pages did not load ($1)"; tail -n 5 "$2.err"; return 1; }
    ms=$(((end - start) / 1000000))
}
stop() {
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}
median() { tr ' ' '\n' | sort -n | awk '{v[NR] = $1} END{print v[int((NR + 1) / 2)]}'; }

# idle_figures TITLE: memory, idle CPU and wake-ups of the running $pid.
idle_figures() {
    local title=$1 procs pss=0 p kb hz
    sleep 5  # the start-up's and the sign-in's work settles first
    procs=$(descendants "$pid")
    echo "-- $title"
    # USS (the pages only this process holds) is what quitting it gives back; PSS adds a share of
    # the pages it shares with other programs, and so moves with whatever else runs.
    local uss=0 ukb
    for p in $procs; do
        kb=$(awk '/^Pss:/{print $2}' /proc/"$p"/smaps_rollup 2>/dev/null)
        ukb=$(uss_kib "$p")
        printf '  %-20s %8d KiB PSS %8d KiB USS\n' "$(cat /proc/"$p"/comm 2>/dev/null)" "${kb:-0}" "${ukb:-0}"
        pss=$((pss + ${kb:-0}))
        uss=$((uss + ${ukb:-0}))
    done
    printf 'memory (all processes), %s: %d MiB PSS, %d MiB USS\n' "$title" $((pss / 1024)) $((uss / 1024))

    hz=$(getconf CLK_TCK)
    declare -A before
    for p in $procs; do before[$p]=$(ticks "$p"); done
    for p in $procs; do switches "$p"; done >"$work/switches.before"
    sleep "$IDLE"
    for p in $procs; do switches "$p"; done >"$work/switches.after"
    local web=0 all=0 d name
    for p in $procs; do
        d=$(($(ticks "$p") - ${before[$p]}))
        name=$(cat /proc/"$p"/comm 2>/dev/null)
        printf '  %-20s %6d ticks idle\n' "$name" "$d"
        all=$((all + d))
        case $name in WebKit*) web=$((web + d)) ;; esac
    done
    awk -v d=$all -v w=$web -v hz="$hz" -v s="$IDLE" -v t="$title" 'BEGIN {
        printf "idle CPU over %d s, %s: %.2f %% of one core (web engine: %.2f %%)\n", s, t, 100 * d / hz / s, 100 * w / hz / s }'
    awk -v s="$IDLE" -v t="$title" '
        FNR == NR { was[$1] = $3; next }
        # A thread id met again with fewer switches belongs to a new thread that reused it.
        { d = $3 - (($1 in was) ? was[$1] : 0); if (d < 0) d = $3; total += d; if (d > 0) by[$2] += d }
        END {
            for (n in by) printf "  %-20s %6.1f a second\n", n, by[n] / s
            printf "wake-ups of all the program'"'"'s processes, %s: %.1f a second\n", t, total / s }' \
        "$work/switches.before" "$work/switches.after"

    # The same span again, right after: the web engine's own after-start work (collections,
    # returning memory) has mostly settled by then.
    for p in $procs; do before[$p]=$(ticks "$p"); done
    sleep "$IDLE"
    all=0 web=0
    for p in $procs; do
        d=$(($(ticks "$p") - ${before[$p]}))
        all=$((all + d))
        case $(cat /proc/"$p"/comm 2>/dev/null) in WebKit*) web=$((web + d)) ;; esac
    done
    awk -v d=$all -v w=$web -v hz="$hz" -v s="$IDLE" -v t="$title" 'BEGIN {
        printf "idle CPU over the next %d s, %s: %.2f %% of one core (web engine: %.2f %%)\n", s, t, 100 * d / hz / s, 100 * w / hz / s }'
}

export ZELVON_PAGE_PROBE=1
pid=""
program="$BUILD/zelvon"
harness="$BUILD/zelvon_desktop_harness"
[ -x "$program" ] || { echo "no program in $BUILD"; exit 1; }

# ---- start-up: program and harness alternately, so that both meet the same load ----
prog_ms="" harn_ms=""
for i in $(seq 1 "$RUNS"); do
    if [ -x "$harness" ]; then
        profile "start-harness-$i"
        start_once "$harness" "$work/start-harness-$i.log" || { stop; exit 1; }
        stop
        harn_ms="$harn_ms $ms"
    fi
    profile "start-program-$i"
    start_once "$program" "$work/start-program-$i.log" || { stop; exit 1; }
    stop
    prog_ms="$prog_ms $ms"
done
p=$(echo $prog_ms | median)
printf 'start-up (exec to all pages loaded), program: %d ms (runs:%s)\n' "$p" "$prog_ms"
if [ -n "$harn_ms" ]; then
    h=$(echo $harn_ms | median)
    printf 'start-up (exec to all pages loaded), harness: %d ms (runs:%s)\n' "$h" "$harn_ms"
    awk -v p="$p" -v h="$h" 'BEGIN { printf "start-up ratio, program / harness: %.2f\n", p / h }'
fi

# ---- the browser benchmark: its sizes times SCALE ----
if [ -x "$BUILD/webkit_bench" ] && [ -f "$BUILD/bench-web/bench.js" ]; then
    profile bench
    "$BUILD/webkit_bench" "$BUILD/bench-web/bench.js" "$SCALE" || echo "browser benchmark: did not finish"
else
    echo "browser benchmark: not built (make build)"
fi

# ---- signed out ----
profile signed-out
start_once "$program" "$work/signed-out.log" || { stop; exit 1; }
idle_figures "signed out"
stop

# ---- signed in, the pill shown ----
# Signed in once through the real screens (the probe's screen reports poll, so that run is
# not measured), then started again on the kept session with the plain probe.
email="perf@zelvon.test" password="perf-pass-1"
[ -d "$SRC/tools/standin/node_modules/better-sqlite3" ] || { echo "signed in: the stand-in's packages are missing"; exit 0; }
profile signed-in
HOST=127.0.0.1 PORT=8787 STANDIN_DB=":memory:" node "$SRC/tools/standin/src/main.js" >"$work/standin.log" 2>&1 &
standin=$!
trap 'kill $standin 2>/dev/null' EXIT
if ! wait_for "$work/standin.log" "standin listening" 30 ||
    ! standin_call POST /__standin/seed "{\"users\":[{\"email\":\"$email\",\"password\":\"$password\"}]}" >/dev/null; then
    echo "signed in: the stand-in server did not start"
    exit 0
fi
ZELVON_PAGE_PROBE=ui "$program" >"$work/sign-in.log" 2>&1 &
pid=$!
dash=""
for _ in $(seq 1 150); do dash=$(window_of "$pid" dashboard) && break; sleep 0.2; done
if [ -z "$dash" ] || ! sign_in_through_dashboard "$work/sign-in.log" "$dash" "$email" "$password"; then
    echo "signed in: the sign-in did not go through; the dashboard's last reports:"
    grep -F "[probe] dashboard" "$work/sign-in.log" | grep -vF "[probe] dashboard control" | tail -n 8
    import -window root "$BUILD/perf-sign-in.png" 2>/dev/null && echo "# screenshot: $BUILD/perf-sign-in.png"
    stop
    exit 0
fi
sleep 3  # the session reaches the web engine's storage
tray_menu_click "$pid" "Keluar dari Zelvon AI" || kill "$pid"
wait "$pid" 2>/dev/null
start_once "$program" "$work/signed-in.log" || { stop; exit 0; }
pill=$(window_of "$pid" main)
shown=0
for _ in $(seq 1 150); do [ "$(map_state "$pill")" = IsViewable ] && { shown=1; break; }; sleep 0.2; done
[ $shown = 1 ] || echo "signed in: the pill did not show"
idle_figures "signed in, pill shown"
stop

# ---- dictations with a real microphone: PulseAudio playing a known signal ----
# DICTATIONS in a row on the quiet machine, then LOADED more with one busy process per core of
# this script's; the web process's memory after the first, the hundredth and the last, and a
# while after recording ended.
kill $standin 2>/dev/null
wait $standin 2>/dev/null
trap - EXIT
profile dictation
dictations=${ZELVON_PERF_DICTATIONS:-100} loaded=${ZELVON_PERF_LOADED:-20}
ddir="$work/dictation"
if dictations_start_program perf "$program" "$ddir" "$email" "$password" "Ini dikte percobaan dari server lokal." \
    $((dictations + loaded)); then
    dictation_series "$dp_out" "$dp_tlog" "$dp_twid" "Ini dikte percobaan dari server lokal." "$dp_pid" "$ddir" \
        $((dictations + loaded)) $((dictations + 1)) "20 100"
    sleep 10
    web=$(web_process_of "$dp_pid")
    settled=$(uss_kib "$web")
    for n in 1 20 100 $((dictations + loaded)); do
        kb=$(series_uss_at $n)
        [ -n "$kb" ] && printf 'web process USS after %d dictations: %d MiB\n' "$n" $((kb / 1024))
    done
    printf 'web process USS 10 s after the last dictation: %d MiB\n' $((settled / 1024))
    for set in idle load; do
        eval "values=\$series_firsts_$set"
        printf 'press to first captured sample, %s: median %s ms, 90th percentile %s ms (%d dictations)\n' \
            "$([ $set = idle ] && echo "quiet machine" || echo "every core busy")" \
            "$(percentile 50 "$values")" "$(percentile 90 "$values")" "$(echo $values | wc -w)"
    done
    sound_figure "shortcut release to the text in the target (stand-in answering at once)" "$series_texts"
    printf 'damaged WAVs: %d of %d on the quiet machine, %d of %d with every core busy\n' \
        "$series_damaged_idle" "$dictations" "$series_damaged_load" "$loaded"
    for name in $series_damaged; do head -n 2 "$ddir/$name.log"; done
else
    echo "dictation figures: not measured"
fi
dictations_stop_program
exit 0
