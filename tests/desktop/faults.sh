# The desktop when things go wrong, sourced by run.sh: crashes of the web engine in a row and an
# engine that cannot start, a hung first copy, dictation into terminals, the scratchpad's size
# limits, the sound server's mute, borrowed keycodes after a crash, and the tray's quit.
# Each check is a function of its own; faults_suite runs them all.

# web_processes PID: the program's live web processes, one pid a line.
web_processes() { pgrep -P "$1" -f WebKitWebProcess 2>/dev/null; }

# start_probed TAG [ENV...]: the program with the page probe in a fresh home; sets f_pid f_out f_err.
f_pid="" f_out="" f_err=""
start_probed() {
    local tag=$1
    shift
    use_home "$tag" 1
    f_out="$work/$tag/out.log" f_err="$work/$tag/err.log"
    env "$@" "$BUILD/zelvon" >"$f_out" 2>"$f_err" &
    f_pid=$!
}
stop_probed() {
    kill "$f_pid" 2>/dev/null
    wait "$f_pid" 2>/dev/null
}
# all_loaded_since MARK: every page has logged "loaded" after line MARK of the output.
all_loaded_since() {
    local l
    for l in main dashboard scratchpad; do
        tail -n +"$(($1 + 1))" "$f_out" 2>/dev/null | grep -qF "[probe] $l loaded" || return 1
    done
}
one_web_process() { [ "$(web_processes "$f_pid" | wc -l)" -eq 1 ]; }

# Five crashes of the web engine in a row, each caught as its replacement appears: the program
# lives on, every page loads again, the shown dashboard is shown again, and one web process serves
# the three pages. An ordinary crash first, which must not leave three processes behind.
faults_engine_crashes() {
    local tag=faults-crashes
    start_probed $tag
    if ! wait_until 90 all_loaded_since 0; then
        not_ok "$tag: the program starts"; tail -n 5 "$f_err"; stop_probed; return
    fi
    local mark web
    mark=$(wc -l <"$f_out")
    web=$(web_processes "$f_pid" | head -n1)
    kill -9 "$web"
    if wait_until 60 all_loaded_since "$mark" && wait_until 30 one_web_process; then
        ok "$tag: after a crash the three pages load again in one web process"
    else
        not_ok "$tag: after a crash the three pages load again in one web process ($(web_processes "$f_pid" | wc -l) web processes)"
    fi

    # The dashboard shown, as a second launch shows it.
    timeout 60 "$BUILD/zelvon" >/dev/null 2>&1
    local dash
    dash=$(window_of "$f_pid" dashboard)
    wait_map_state "$dash" IsViewable || echo "# the dashboard did not show before the crashes"
    mark=$(wc -l <"$f_out")
    local n last="" next
    for n in 1 2 3 4 5; do
        next=""
        local until=$((SECONDS + 30))
        while ((SECONDS < until)); do
            next=$(web_processes "$f_pid" | grep -vxF "${last:-none}" | head -n1)
            [ -n "$next" ] && break
            kill -0 "$f_pid" 2>/dev/null || break
            sleep 0.01
        done
        [ -n "$next" ] || break
        kill -9 "$next"
        last=$next
    done
    if kill -0 "$f_pid" 2>/dev/null; then
        ok "$tag: the program lives through five crashes of its web process in a row"
    else
        wait "$f_pid"
        not_ok "$tag: the program lives through five crashes of its web process in a row (it ended with $?)"
        tail -n 5 "$f_err"
        return
    fi
    if wait_until 90 all_loaded_since "$mark" && wait_until 30 one_web_process; then
        ok "$tag: after them every page loads again, in one web process"
    else
        not_ok "$tag: after them every page loads again, in one web process ($(web_processes "$f_pid" | wc -l) web processes)"
        tail -n 8 "$f_err"
    fi
    dash=""
    wait_until 30 eval 'dash=$(window_of "$f_pid" dashboard)'
    wait_map_state "$dash" IsViewable && ok "$tag: the dashboard shown before the crashes is shown after them" ||
        not_ok "$tag: the dashboard shown before the crashes is shown after them (it is $(map_state "$dash"))"
    sleep 2  # a person looks at it: the page has painted by then
    import -window root "$shots/$tag-after.png" 2>/dev/null && echo "# screenshot: $shots/$tag-after.png"
    stop_probed
}

# A web engine whose web processes end as they start: one line, exit code 101.
faults_engine_cannot_start() {
    local tag=faults-no-engine code
    use_home $tag 1
    local err="$work/$tag/err.log"
    LD_PRELOAD="$BUILD/libzelvon_web_process_dies.so" timeout 120 "$BUILD/zelvon" >/dev/null 2>"$err"
    code=$?
    local said
    said=$(grep -c "web engine could not start" "$err")
    if [ $code -eq 101 ] && [ "$said" -eq 1 ]; then
        ok "$tag: an engine that cannot start is told in one line and ends with 101"
    else
        not_ok "$tag: an engine that cannot start is told in one line and ends with 101 (code $code, $said lines)"
        tail -n 5 "$err"
    fi
}

# A first copy that hangs (stopped) keeps a second from running; the second says so and ends.
# A first copy killed without its clean-up leaves nothing that stops the next start.
faults_single_instance() {
    local tag=faults-instance
    start_probed $tag
    if ! wait_until 90 all_loaded_since 0; then
        not_ok "$tag: the program starts"; stop_probed; return
    fi
    kill -STOP "$f_pid"
    local second="$work/$tag/second.log" code
    timeout 60 "$BUILD/zelvon" >"$second" 2>&1
    code=$?
    if [ $code -eq 0 ] && grep -q "does not answer" "$second"; then
        ok "$tag: a second launch while the first copy hangs says so and ends"
    else
        not_ok "$tag: a second launch while the first copy hangs says so and ends (code $code: $(tail -n 2 "$second"))"
    fi
    kill -CONT "$f_pid"
    kill -9 "$f_pid"
    wait "$f_pid" 2>/dev/null
    local mark
    mark=$(wc -l <"$f_out")
    "$BUILD/zelvon" >>"$f_out" 2>>"$f_err" &
    f_pid=$!
    wait_until 90 all_loaded_since "$mark" && ok "$tag: a copy killed without its clean-up lets the next one start" ||
        not_ok "$tag: a copy killed without its clean-up lets the next one start"
    stop_probed
}

# Dictation into terminals: xterm (Shift+Insert of the primary selection) and a VTE terminal
# (Ctrl+Shift+V) get the text, not the byte Ctrl+V types. The probe pastes on the shortcut.
faults_terminal_paste() {
    local tag=faults-terminal
    start_probed $tag
    if ! wait_until 90 all_loaded_since 0; then
        not_ok "$tag: the program starts"; stop_probed; return
    fi
    # The dashboard a new user meets comes up and takes the focus once; on a loaded machine that
    # can be after its page has loaded, and it would take the focus from the terminal.
    wait_until 60 grep -qF "[probe] dashboard window-focus" "$f_out" || echo "# the dashboard never took the focus"
    local term file tpid twid
    for term in xterm lxterminal; do
        command -v $term >/dev/null || { not_ok "$tag: $term is installed (make setup)"; continue; }
        file="$work/$tag/$term.typed"
        : >"$file"
        rm -f "$file.ready"
        # The mark once the terminal is raw: a paste into a cooked one waits for a newline.
        local shell_cmd="stty raw -echo && : >'$file.ready'; exec cat > '$file'"
        if [ $term = xterm ]; then
            xterm -e sh -c "$shell_cmd" &
        else
            lxterminal --no-remote -e sh -c "$shell_cmd" &
        fi
        tpid=$!
        twid=""
        if ! wait_until 90 eval 'twid=$(xdotool search --onlyvisible --pid "$tpid" 2>/dev/null | head -n1); [ -n "$twid" ]'; then
            not_ok "$tag: $term's window appears"
            kill "$tpid" 2>/dev/null; wait "$tpid" 2>/dev/null
            continue
        fi
        if ! wait_until 60 terminal_active "$twid" || ! wait_until 60 test -e "$file.ready"; then
            not_ok "$tag: $term takes the focus, its shell ready (active: $(xdotool getactivewindow 2>/dev/null), $term: $twid)"
            import -window root "$shots/$tag-$term.png" 2>/dev/null && echo "# screenshot: $shots/$tag-$term.png"
            kill "$tpid" 2>/dev/null; wait "$tpid" 2>/dev/null
            continue
        fi
        local mark
        mark=$(wc -l <"$f_out")
        terminal_active "$twid"  # still in front: the dashboard may have come up meanwhile
        xdotool key ctrl+shift+d
        wait_until 20 since_in "$f_out" "$mark" "[probe] main paste"
        if wait_until 10 grep -qF "zelvon probe paste" "$file" && ! grep -q $'\x16' "$file"; then
            ok "$tag: the dictated text lands in $term"
        else
            not_ok "$tag: the dictated text lands in $term (typed: $(od -c "$file" | head -n 2 | tr -s ' '); $(tail -n +"$((mark + 1))" "$f_out" | grep -F "[probe] main paste"))"
            import -window root "$shots/$tag-$term.png" 2>/dev/null && echo "# screenshot: $shots/$tag-$term.png"
        fi
        kill "$tpid" 2>/dev/null
        wait "$tpid" 2>/dev/null
    done
    stop_probed
}
since_in() { tail -n +"$(($2 + 1))" "$1" | grep -qF -- "$3"; }
terminal_active() {
    timeout 10 xdotool windowactivate --sync "$1" 2>/dev/null
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]
}

# The scratchpad keeps its minimum size of 480 x 560: its size hints say so and a smaller size
# asked for is not taken.
faults_scratchpad_size() {
    local tag=faults-scratchpad
    start_probed $tag ZELVON_PROBE_CALL=dashboard:open_scratchpad
    local pad=""
    if ! wait_for "$f_out" "[probe] dashboard called open_scratchpad" 90; then
        not_ok "$tag: the scratchpad opens"; stop_probed; return
    fi
    wait_until 20 eval 'pad=$(window_of "$f_pid" scratchpad)'
    wait_map_state "$pad" IsViewable
    local hints
    hints=$(xprop -id "$pad" WM_NORMAL_HINTS)
    if echo "$hints" | grep -q "program specified minimum size: 480 by 560"; then
        ok "$tag: the scratchpad's size hints hold its minimum of 480 x 560"
    else
        not_ok "$tag: the scratchpad's size hints hold its minimum of 480 x 560 ($(echo "$hints" | tr '\n' ' '))"
    fi
    xdotool windowsize "$pad" 300 300
    sleep 1
    local x y w h
    read -r x y w h < <(geometry "$pad")
    [ "${w:-0}" -ge 480 ] && [ "${h:-0}" -ge 560 ] && ok "$tag: a smaller size is refused (${w}x$h)" ||
        not_ok "$tag: a smaller size is refused (it is ${w}x$h)"
    stop_probed
}

# The mute key through the sound server: what was there before comes back exactly, and
# without a sound server the key answers an error that changes nothing.
faults_sound_mute() {
    local tag=faults-mute
    command -v pulseaudio >/dev/null && command -v pactl >/dev/null ||
        { not_ok "$tag: pulseaudio and pactl are installed (make setup)"; return; }
    use_home $tag 1
    local out="$work/$tag/out.log"
    PULSE_SERVER=unix:/nonexistent ZELVON_HARNESS_CHECKS=sound-without-server "$BUILD/zelvon_desktop_harness" >"$out" 2>&1 &
    local pid=$!
    wait_for "$out" "checks done" 60
    kill $pid 2>/dev/null
    wait $pid 2>/dev/null
    grep -q "check mute-without-server ok" "$out" && ok "$tag: without a sound server the mute key changes nothing" ||
        not_ok "$tag: without a sound server the mute key changes nothing ($(grep "check mute" "$out"))"

    pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
        --load="module-null-sink sink_name=faults_out" --load="module-native-protocol-unix" >"$work/$tag/pulse.log" 2>&1 &
    local pulse=$!
    wait_until 20 pactl info >/dev/null 2>&1
    pactl set-default-sink faults_out
    # A file of its own: the background start may open it only after the wait below has begun.
    out="$work/$tag/with-server.log"
    ZELVON_HARNESS_CHECKS=sound "$BUILD/zelvon_desktop_harness" >"$out" 2>&1 &
    pid=$!
    wait_for "$out" "checks done" 60
    kill $pid 2>/dev/null
    wait $pid 2>/dev/null
    grep -q "check mute-restores ok" "$out" && ok "$tag: mute and unmute through the sound server give back what was there" ||
        not_ok "$tag: mute and unmute through the sound server give back what was there ($(grep "check mute" "$out"))"
    kill $pulse 2>/dev/null
    wait $pulse 2>/dev/null
}

# The backend's own checks (harness): the checked move reads the server, a borrowed keycode is
# given back once its key is up, a brief Escape is latched; and a copy killed while it had a
# keycode borrowed has it given back by the next start.
faults_backend_checks() {
    local tag=faults-backend
    use_home $tag 1
    local out="$work/$tag/out.log" name
    ZELVON_HARNESS_CHECKS=hold-key "$BUILD/zelvon_desktop_harness" >"$out" 2>&1 &
    local pid=$!
    if wait_for "$out" "holding a borrowed key" 60; then
        kill -9 $pid
    else
        not_ok "$tag: the harness holds a borrowed key"; kill $pid
    fi
    wait $pid 2>/dev/null
    ZELVON_HARNESS_CHECKS=1 "$BUILD/zelvon_desktop_harness" >"$out" 2>&1 &
    pid=$!
    wait_for "$out" "checks done" 90
    for name in nothing-borrowed server-geometry borrowed-key escape-latch; do
        grep -q "check $name ok" "$out" && ok "$tag: $name" || not_ok "$tag: $name ($(grep "check $name" "$out"))"
    done
    kill $pid 2>/dev/null
    wait $pid 2>/dev/null
}

# Quitting from the tray: the program ends with 0 at once (the time is printed) and leaves no
# icon folder in the runtime folder.
faults_tray_quit() {
    local tag=faults-quit
    start_probed $tag
    if ! wait_until 90 all_loaded_since 0; then
        not_ok "$tag: the program starts"; stop_probed; return
    fi
    local folders
    folders=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -name '*-tray-*' | wc -l)
    [ "$folders" -eq 1 ] || echo "# $folders tray icon folders while running"
    local started ended code
    started=$(date +%s%N)
    tray_menu_click "$f_pid" "Keluar dari Zelvon AI" || { not_ok "$tag: the tray's quit item"; stop_probed; return; }
    wait_until 30 eval '! kill -0 "$f_pid" 2>/dev/null'
    ended=$(date +%s%N)
    wait "$f_pid"
    code=$?
    echo "# quit from the tray took $(((ended - started) / 1000000)) ms"
    [ $code -eq 0 ] && ok "$tag: the tray's quit ends the program with 0" || not_ok "$tag: the tray's quit ends the program with 0 (got $code)"
    folders=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -name '*-tray-*' | wc -l)
    [ "$folders" -eq 0 ] && ok "$tag: the tray's icon folder is removed on quit" ||
        not_ok "$tag: the tray's icon folder is removed on quit ($folders left)"
}

faults_suite() {
    echo "# faults: $BUILD/zelvon"
    if [ -n "${ZELVON_FAULTS_ONLY:-}" ]; then
        local f
        for f in $ZELVON_FAULTS_ONLY; do "faults_$f"; done
        return
    fi
    faults_backend_checks
    faults_single_instance
    faults_engine_crashes
    faults_engine_cannot_start
    faults_terminal_paste
    faults_scratchpad_size
    faults_sound_mute
    faults_tray_quit
}
