# A day of dictating, short: many dictations in a row into the paste target with the PulseAudio
# microphone (sound.sh), some of them while every core the test may use is kept busy, each WAV
# compared with the signal sample by sample, and the web process's unique memory taken along.
# Sourced by run.sh (the desktop_dictations test) and perf.sh after drive.sh and sound.sh.

# uss_kib PID: the process's unique memory (its private pages) in KiB.
uss_kib() { awk '/^Private_(Clean|Dirty):/ { kb += $2 } END { print kb + 0 }' /proc/"$1"/smaps_rollup 2>/dev/null; }

# The program's web process (one serves the three pages).
web_process_of() { pgrep -P "$1" -f WebKitWebProcess 2>/dev/null | head -n1; }

# load_start / load_stop: one busy process at normal priority per core this test may run on
# (nproc counts the cores of its affinity), pinned as the test is.
dictation_load=""
load_start() {
    local n i
    n=$(nproc)
    for i in $(seq 1 "$n"); do
        bash -c 'while :; do :; done' &
        dictation_load="$dictation_load $!"
    done
}
load_stop() {
    [ -n "$dictation_load" ] || return 0
    kill $dictation_load 2>/dev/null
    wait $dictation_load 2>/dev/null
    dictation_load=""
}

# dictation_series OUT TARGET_LOG TARGET_WINDOW TEXT PID DIR RUNS LOADED_FROM [MARKS]: RUNS
# dictations of 2 s with the signal already playing, those from number LOADED_FROM on under the
# load above. Sets series_damaged_idle, series_damaged_load (the WAVs that do not follow the
# signal or did not arrive), series_firsts_idle, series_firsts_load (press to first captured
# sample, ms), series_texts (release to the text in the target, ms), series_damaged (their names), series_uss (after dictation 1, as "1:KIB") and, after each dictation whose
# number is in MARKS (and after the last), "N:KIB" more. Each dictation's comparison is in
# DIR/NAME.log.
dictation_series() {
    local out=$1 tlog=$2 twid=$3 text=$4 pid=$5 dir=$6 runs=$7 from=$8 marks=" 1 ${9:-} $7 " i web name
    unset SOUND_ENGINE_FAULTS
    series_damaged_idle=0 series_damaged_load=0 series_firsts_idle="" series_firsts_load="" series_uss="" series_damaged="" series_texts=""
    for i in $(seq 1 "$runs"); do
        [ "$i" -eq "$from" ] && load_start
        name="dictation-$i"
        if sound_dictate "$out" "$tlog" "$twid" "$text" 2 "$dir" "$name" >"$dir/$name.log" 2>&1; then
            :
        else
            series_damaged="$series_damaged $name"
        fi
        if ! echo " $series_damaged " | grep -qF " $name "; then
            :
        elif [ "$i" -ge "$from" ]; then
            series_damaged_load=$((series_damaged_load + 1))
        else
            series_damaged_idle=$((series_damaged_idle + 1))
        fi
        [ -n "$sound_text_ms" ] && series_texts="$series_texts $sound_text_ms"
        # A WAV without the signal has no first sample to time.
        if [[ "$sound_first_ms" =~ ^-?[0-9]+$ ]]; then
            if [ "$i" -ge "$from" ]; then series_firsts_load="$series_firsts_load $sound_first_ms"
            else series_firsts_idle="$series_firsts_idle $sound_first_ms"; fi
        fi
        case $marks in
        *" $i "*)
            web=$(web_process_of "$pid")
            [ -n "$web" ] && series_uss="$series_uss $i:$(uss_kib "$web")"
            ;;
        esac
    done
    load_stop
}

# series_uss_at N: the web process's USS in KiB after dictation N, if taken.
series_uss_at() { echo "$series_uss" | tr ' ' '\n' | sed -n "s/^$1://p"; }

# percentile P "VALUES": the P-th percentile (nearest rank) of the values.
percentile() {
    echo "$2" | tr ' ' '\n' | grep . | sort -n | awk -v p="$1" '{ v[NR] = $1 } END {
        if (NR == 0) { print "-"; exit } r = int((p * NR + 99) / 100); if (r < 1) r = 1; print v[r] }'
}

# dictations_start_program TAG EXE DIR EMAIL PASSWORD TRANSCRIPT RUNS: the stand-in with a
# signed-up user, the paste target, the signal playing (long enough for RUNS dictations) and the
# program signed in with its dashboard closed to the tray. Sets dp_pid dp_out dp_tlog dp_twid
# dp_standin dp_target; prints what failed.
dictations_start_program() {
    local tag=$1 exe=$2 dir=$3 email=$4 password=$5 transcript=$6 runs=$7 dash=""
    dp_pid="" dp_out="$dir/out.log" dp_tlog="$dir/target.log" dp_twid="" dp_standin="" dp_target=""
    mkdir -p "$dir"
    sound_start "$dir" || { echo "# $tag: PulseAudio with a null-sink microphone did not start"; return 1; }
    HOST=127.0.0.1 PORT=8787 STANDIN_DB=":memory:" node "$SRC/tools/standin/src/main.js" >"$dir/standin.log" 2>&1 &
    dp_standin=$!
    if ! wait_for "$dir/standin.log" "standin listening" 30 ||
        ! standin_call POST /__standin/seed "{\"users\":[{\"email\":\"$email\",\"password\":\"$password\"}]}" >/dev/null ||
        ! standin_call POST /__standin/config "{\"dictationTranscript\":\"$transcript\"}" >/dev/null; then
        echo "# $tag: the stand-in did not start with the user"
        tail -n 5 "$dir/standin.log"
        return 1
    fi
    "$BUILD/zelvon_text_target" >"$dp_tlog" 2>&1 &
    dp_target=$!
    wait_for "$dp_tlog" ready 20 || { echo "# $tag: the paste target did not start"; return 1; }
    dp_twid=$(xdotool search --all --pid "$dp_target" --name "zelvon paste target" | head -n1)
    sound_play "$dir" $((300 + 12 * runs)) || { echo "# $tag: the signal does not play into the microphone"; return 1; }
    ZELVON_PAGE_PROBE=ui "$exe" >"$dp_out" 2>"$dir/err.log" &
    dp_pid=$!
    for _ in $(seq 1 150); do dash=$(window_of "$dp_pid" dashboard) && break; sleep 0.2; done
    if [ -z "$dash" ] || ! sign_in_through_dashboard "$dp_out" "$dash" "$email" "$password" >/dev/null; then
        echo "# $tag: the user did not sign in"
        show_page "$dp_out" dashboard
        return 1
    fi
    # As a user dictates all day: the dashboard closed to the tray.
    xdotool windowactivate --sync "$dash" 2>/dev/null
    xdotool key alt+F4
    return 0
}

dictations_stop_program() {
    load_stop
    kill $dp_pid $dp_target $dp_standin 2>/dev/null
    wait $dp_pid $dp_target $dp_standin 2>/dev/null
    sound_stop
}

# The desktop test: 20 dictations, the second half under load; every WAV must follow the signal
# and the web process must not grow by more than 1 MiB a dictation on average.
dictations_suite() {
    local exe=$1 tag=dictations runs=20 i
    echo "# $tag: $exe on $(nproc) core(s)"
    use_home "$tag" ui
    unset ZELVON_MOCK_CAPTURE
    local dir="$work/$tag"
    if ! dictations_start_program "$tag" "$exe" "$dir" "day@zelvon.test" "day-pass-1" "Dikte sepanjang hari." $runs; then
        not_ok "$tag: the program records from the PulseAudio microphone, signed in"
        dictations_stop_program
        return
    fi
    local half=$((runs / 2))
    dictation_series "$dp_out" "$dp_tlog" "$dp_twid" "Dikte sepanjang hari." "$dp_pid" "$dir" $runs $((half + 1))
    local name
    for name in $series_damaged; do cat "$dir/$name.log"; done
    [ $series_damaged_idle -eq 0 ] &&
        ok "$tag: $half dictations in a row on an idle machine, every WAV follows the signal sample by sample" ||
        not_ok "$tag: $half dictations in a row on an idle machine, every WAV follows the signal sample by sample ($series_damaged_idle damaged)"
    [ $series_damaged_load -eq 0 ] &&
        ok "$tag: $half dictations with every core of the test busy, every WAV follows the signal sample by sample" ||
        not_ok "$tag: $half dictations with every core of the test busy, every WAV follows the signal sample by sample ($series_damaged_load damaged)"
    local first last
    first=$(series_uss_at 1) last=$(series_uss_at $runs)
    echo "# $tag: web process USS after dictation 1: $((${first:-0} / 1024)) MiB, after $runs: $((${last:-0} / 1024)) MiB"
    echo "# $tag: press to first captured sample, idle:$series_firsts_idle; under load:$series_firsts_load (ms)"
    if [ -z "$first" ] || [ -z "$last" ]; then
        not_ok "$tag: the web process's memory was taken after the first and the last dictation"
    elif [ $((last - first)) -le $(((runs - 1) * 1024)) ]; then
        ok "$tag: the web process grows by at most 1 MiB a dictation on average"
    else
        not_ok "$tag: the web process grows by at most 1 MiB a dictation on average ($(((last - first) / (runs - 1))) KiB a dictation)"
    fi
    dictations_stop_program
    if [ $failures -gt 0 ]; then
        echo "# $tag standard error (last lines):"
        tail -n 30 "$dir/err.log"
    fi
}
