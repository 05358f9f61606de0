#!/usr/bin/env bash
# The desktop test: the real program on the Linux backend under Xvfb + openbox inside
# a D-Bus session. Usage: run.sh BUILD_DIR
#
# It runs the backend's own harness, and the program itself once the shell's start
# function is built; a check of the program runs once the shell logic it needs exists.
set -u
BUILD=$(cd "$1" && pwd)
SRC=$(cd "$(dirname "$0")/../.." && pwd)
SELF="$SRC/tests/desktop/run.sh"

# The stand-in server listens on the fixed address the local build talks to: a private
# network namespace keeps the test's from meeting another run's (or a `make run`).
if [ -z "${ZELVON_DESKTOP_INNER:-}" ] && [ -z "${ZELVON_DESKTOP_NETNS:-}" ] && command -v ip >/dev/null &&
    unshare --net true 2>/dev/null; then
    export ZELVON_DESKTOP_NETNS=1
    exec unshare --net -- sh -c 'ip link set lo up && exec "$0" "$@"' "$SELF" "$1"
fi

if [ -z "${ZELVON_DESKTOP_INNER:-}" ]; then
    for tool in Xvfb openbox dbus-run-session xdotool xwininfo xprop gdbus import node; do
        command -v "$tool" >/dev/null || { echo "desktop test needs $tool (make setup installs it)"; exit 1; }
    done
    work=$(mktemp -d /tmp/zelvon-desktop.XXXXXX)
    exec 5>"$work/display"
    Xvfb -displayfd 5 -screen 0 1600x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    export DISPLAY=":$(head -n1 "$work/display")"
    openbox >"$work/openbox.log" 2>&1 &
    openbox_pid=$!
    sleep 1
    ZELVON_DESKTOP_INNER="$work" dbus-run-session -- "$SELF" "$BUILD"
    rc=$?
    kill "$openbox_pid" "$xvfb" 2>/dev/null
    wait "$openbox_pid" "$xvfb" 2>/dev/null
    [ $rc -eq 0 ] && rm -rf "$work" || echo "desktop test files kept in $work"
    exit $rc
fi

# ---- inside the display and the D-Bus session ----
# shellcheck source=tests/desktop/drive.sh
. "$SRC/tests/desktop/drive.sh"
work="$ZELVON_DESKTOP_INNER"
shots="$BUILD/desktop-test"
mkdir -p "$shots" "$BUILD/desktop-cache"
failures=0
ok() { echo "ok - $*"; }
not_ok() { echo "not ok - $*"; failures=$((failures + 1)); }
skip() { echo "skip - $*"; }
count() { grep -cF -- "$2" "$1" 2>/dev/null || true; }

geometry() {  # x y width height
    xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}
work_area() {  # x y width height of the current desktop
    local d
    d=$(xprop -root _NET_CURRENT_DESKTOP | sed 's/.* = //')
    xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g' | awk -v d="${d:-0}" '{print $(4*d+1), $(4*d+2), $(4*d+3), $(4*d+4)}'
}
# Whether the window is centred on the work area's width and sits in the bottom quarter of it.
docked_bottom_centre() {  # window wx wy ww wh
    local x y pw ph
    read -r x y pw ph < <(geometry "$1")
    local dx=$(((2 * x + pw) - (2 * $2 + $4)))
    [ ${dx#-} -le 2 ] && [ $((y + ph)) -le $(($3 + $5)) ] && [ $((4 * (y + ph))) -ge $((4 * $3 + 3 * $5)) ]
}

# Whether the shell's logic behind a check is built: its routine is defined outside
# the not-built placeholders.
have() {
    local name=$1
    [ "$program_kind" = harness ] && return 0
    grep -rlE "(^|[^_a-z])$name\(" "$SRC/shell" --include='*.cpp' 2>/dev/null | grep -v '/not_built_' |
        xargs -r grep -lE "^[A-Za-z].*[ :*&]$name\([^;]*\)[^;]*\{?$" >/dev/null 2>&1
}

# Whether the start function or its setup hook uses a routine of the shell.
wired() {
    [ "$program_kind" = harness ] && return 0
    cat "$SRC/shell/startup.cpp" "$SRC/shell/main.cpp" 2>/dev/null | grep -q "$1"
}

suite() {
    program_kind=$1
    local exe=$2 tag=$1
    echo "# $tag: $exe"
    export HOME="$work/$tag/home" XDG_RUNTIME_DIR="$work/$tag/run" XDG_CONFIG_HOME="$work/$tag/config"
    export XDG_DATA_HOME="$work/$tag/data" XDG_CACHE_HOME="$BUILD/desktop-cache"
    export GST_REGISTRY="$BUILD/desktop-cache/gstreamer-registry.bin"
    export ZELVON_PAGE_PROBE=1 ZELVON_MOCK_CAPTURE=1 NO_AT_BRIDGE=1
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
    chmod 700 "$XDG_RUNTIME_DIR"
    local out="$work/$tag/out.log" err="$work/$tag/err.log" tout="$work/$tag/target.log"

    "$BUILD/zelvon_text_target" >"$tout" 2>&1 &
    local target_pid=$!
    wait_for "$tout" ready 20 || not_ok "$tag: the paste target starts"

    "$exe" >"$out" 2>"$err" &
    local pid=$!
    local labels="main dashboard scratchpad"
    # The windows are checked as soon as they exist: once its page runs, the pill's
    # page may open the dashboard for a signed-out user.
    local hidden=1 l w
    for l in $labels; do
        w=""
        for _ in $(seq 1 150); do w=$(window_of "$pid" "$l") && break; sleep 0.1; done
        [ -n "$w" ] || { hidden=0; echo "# no window $l"; continue; }
        [ "$(map_state "$w")" = IsUnMapped ] || { hidden=0; echo "# $l is $(map_state "$w")"; }
    done
    [ $hidden = 1 ] && ok "$tag: three windows exist, hidden" || not_ok "$tag: three windows exist, hidden"

    if wait_for "$out" "[probe] main loaded" 90 && wait_for "$out" "[probe] dashboard loaded" 30 &&
        wait_for "$out" "[probe] scratchpad loaded" 30; then
        ok "$tag: the program starts and its three pages load"
    else
        not_ok "$tag: the program starts and its three pages load"
        cat "$err" | tail -n 20
    fi

    local pill
    pill=$(window_of "$pid" main)
    if wired dock_pill_to_preset && [ -n "$pill" ]; then
        read -r wx wy ww wh < <(work_area)
        if docked_bottom_centre "$pill" "$wx" "$wy" "$ww" "$wh"; then
            ok "$tag: the pill is docked at the bottom centre of the work area"
        else
            not_ok "$tag: the pill is docked at the bottom centre ($(geometry "$pill"); work area $ww x $wh at $wx,$wy)"
        fi
    else
        skip "$tag: pill docking (not built yet)"
    fi
    if wired set_empty_window_region && [ -n "$pill" ]; then
        xwininfo -shape -id "$pill" | grep -q "Window shape extents:  0x0" &&
            ok "$tag: the pill has an empty shape" || not_ok "$tag: the pill has an empty shape"
    else
        skip "$tag: pill shape (not built yet)"
    fi

    if wired show_dashboard_on_second_instance && have open_dashboard; then
        local dash shown=0
        dash=$(window_of "$pid" dashboard)
        if [ "$(map_state "$dash")" = IsViewable ]; then
            # Shown by its page: a close request (Alt+F4 through the window manager) hides it.
            xdotool windowactivate --sync "$dash" 2>/dev/null
            xdotool key alt+F4
            for _ in $(seq 1 50); do [ "$(map_state "$dash")" = IsUnMapped ] && break; sleep 0.2; done
            [ "$(map_state "$dash")" = IsUnMapped ] && ok "$tag: closing the dashboard hides it" ||
                not_ok "$tag: closing the dashboard hides it"
        fi
        timeout 60 "$exe" >"$work/$tag/second.log" 2>&1
        local second=$?
        [ $second -eq 0 ] && ok "$tag: a second launch exits with 0" || not_ok "$tag: a second launch exits with 0 (got $second)"
        for _ in $(seq 1 50); do [ "$(map_state "$dash")" = IsViewable ] && { shown=1; break; }; sleep 0.2; done
        [ $shown = 1 ] && ok "$tag: the second launch shows the dashboard" || not_ok "$tag: the second launch shows the dashboard"
        sleep 1
        import -window root "$shots/$tag-dashboard.png" 2>/dev/null && echo "# screenshot: $shots/$tag-dashboard.png"
    else
        skip "$tag: second launch (not built yet)"
    fi

    if wired dispatch_command; then
        local answered=1
        for l in $labels; do grep -qF "[probe] $l answer [" "$out" || answered=0; done
        [ $answered = 1 ] && ok "$tag: a command invoked from every page answers" || not_ok "$tag: a command invoked from every page answers"
        local unknown=1
        for l in $labels; do grep -qF "[probe] $l unknown-error command no_such_command not found" "$out" || unknown=0; done
        [ $unknown = 1 ] && ok "$tag: an unknown command is answered with an error naming it" ||
            not_ok "$tag: an unknown command is answered with an error naming it"
    else
        skip "$tag: commands (not built yet)"
    fi

    local twid
    twid=$(xdotool search --all --pid "$target_pid" --name "zelvon paste target" | head -n1)
    if wired handle_global_shortcut; then
        xdotool windowactivate --sync "$twid" 2>/dev/null
        sleep 0.5
        xdotool key ctrl+shift+d
        local reached=1
        for l in $labels; do
            for s in Pressed Released; do
                wait_for "$out" "[probe] $l event zelvon://shortcut {\"shortcut\":\"CommandOrControl+Shift+D\",\"state\":\"$s\"}" 10 ||
                    { reached=0; echo "# $l did not get $s"; }
            done
        done
        [ $reached = 1 ] && ok "$tag: the default shortcut reaches every page, pressed and released" ||
            not_ok "$tag: the default shortcut reaches every page, pressed and released"
        if have paste_into_target && wired make_permit; then
            wait_for "$tout" "text: zelvon probe paste" 15 && ok "$tag: the paste lands in the target's text field" ||
                { not_ok "$tag: the paste lands in the target's text field"; grep -F "[probe] main paste" "$out"; }
        else
            skip "$tag: paste (not built yet)"
        fi
    else
        skip "$tag: shortcut and paste (not built yet)"
    fi

    if wired attach_webview_watchdog && have attach_webview_watchdog; then
        # The three pages share one web process: killing it reloads every page.
        declare -A before
        for l in $labels; do before[$l]=$(count "$out" "[probe] $l loaded"); done
        local web
        web=$(pgrep -P "$pid" -f WebKitWebProcess | head -n1)
        if [ -n "$web" ]; then
            kill -9 "$web"
            local end=$((SECONDS + 60)) reloaded=0
            while [ $SECONDS -lt $end ]; do
                reloaded=1
                for l in $labels; do
                    [ "$(count "$out" "[probe] $l loaded")" -gt "${before[$l]}" ] || reloaded=0
                done
                [ $reloaded = 1 ] && break
                sleep 0.2
            done
            [ $reloaded = 1 ] && ok "$tag: a killed web process is reloaded in every window" ||
                not_ok "$tag: a killed web process is reloaded in every window"
        else
            not_ok "$tag: a killed web process is reloaded (no web process found)"
        fi
    else
        skip "$tag: web-process watchdog (not built yet)"
    fi

    if wired setup_tray && have handle_tray_menu_event; then
        if tray_menu_click "$pid" "Keluar dari Zelvon AI"; then
            local code=0 end=$((SECONDS + 30))
            while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.2; done
            if kill -0 "$pid" 2>/dev/null; then
                not_ok "$tag: the tray's quit item ends the process"
            else
                wait "$pid"
                code=$?
                [ $code -eq 0 ] && ok "$tag: the tray's quit item ends the process with 0" ||
                    not_ok "$tag: the tray's quit item ends the process with 0 (got $code)"
            fi
        else
            not_ok "$tag: the tray's quit item is on the session bus"
        fi
    else
        skip "$tag: tray quit (not built yet)"
    fi

    kill "$pid" "$target_pid" 2>/dev/null
    wait "$pid" "$target_pid" 2>/dev/null
    if [ $failures -gt 0 ]; then
        echo "# $tag standard error (last lines):"
        tail -n 30 "$err"
    fi
}

# The product's main path on the real program: a seeded account signed in through the
# signed-out dashboard, then a dictation with the shortcut into the target application.
dictation_suite() {
    local exe=$1 tag=dictation
    echo "# $tag: $exe"
    export HOME="$work/$tag/home" XDG_RUNTIME_DIR="$work/$tag/run" XDG_CONFIG_HOME="$work/$tag/config"
    export XDG_DATA_HOME="$work/$tag/data" XDG_CACHE_HOME="$BUILD/desktop-cache"
    export GST_REGISTRY="$BUILD/desktop-cache/gstreamer-registry.bin"
    # The probe reports the screens and leaves the shortcut to the page.
    export ZELVON_PAGE_PROBE=ui ZELVON_MOCK_CAPTURE=1 NO_AT_BRIDGE=1
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
    chmod 700 "$XDG_RUNTIME_DIR"
    local out="$work/$tag/out.log" err="$work/$tag/err.log" tout="$work/$tag/target.log" slog="$work/$tag/standin.log"
    local email="dictation@zelvon.test" password="desktop-pass-1" transcript="Halo, ini dikte dari pengujian desktop."

    standin_call GET /__standin/health >/dev/null 2>&1
    if [ $? -ne 2 ]; then
        not_ok "$tag: the stand-in's port 8787 is free (another server answers there)"
        return
    fi
    [ -d "$SRC/tools/standin/node_modules/better-sqlite3" ] ||
        { not_ok "$tag: the stand-in server's packages are installed (make setup)"; return; }
    HOST=127.0.0.1 PORT=8787 STANDIN_DB=":memory:" node "$SRC/tools/standin/src/main.js" >"$slog" 2>&1 &
    local standin_pid=$!
    local pid="" target_pid=""
    # stop_dictation_suite: what this scenario started, ended.
    stop_dictation_suite() {
        kill $pid $target_pid "$standin_pid" 2>/dev/null
        wait $pid $target_pid "$standin_pid" 2>/dev/null
    }
    if ! wait_for "$slog" "standin listening" 30; then
        not_ok "$tag: the stand-in server starts"; cat "$slog"; stop_dictation_suite; return
    fi
    standin_call POST /__standin/seed "{\"users\":[{\"email\":\"$email\",\"password\":\"$password\"}]}" >/dev/null &&
        standin_call POST /__standin/config "{\"dictationTranscript\":\"$transcript\"}" >/dev/null ||
        { not_ok "$tag: the stand-in takes the account and the transcript"; stop_dictation_suite; return; }

    "$BUILD/zelvon_text_target" >"$tout" 2>&1 &
    target_pid=$!
    wait_for "$tout" ready 20 || not_ok "$tag: the paste target starts"
    "$exe" >"$out" 2>"$err" &
    pid=$!

    # Signed out, the pill's page opens the dashboard at the onboarding's first step, whose
    # link leads to the sign-in screen.
    local dash="" pill=""
    for _ in $(seq 1 150); do dash=$(window_of "$pid" dashboard) && break; sleep 0.2; done
    pill=$(window_of "$pid" main)
    local signed_in=0
    if [ -n "$dash" ] && sign_in_through_dashboard "$out" "$dash" "$email" "$password"; then
        signed_in=1
        ok "$tag: the account signs in through the dashboard's sign-in screen"
        sleep 1
        import -window root "$shots/$tag-signed-in.png" 2>/dev/null && echo "# screenshot: $shots/$tag-signed-in.png"
    else
        not_ok "$tag: the account signs in through the dashboard's sign-in screen"
        grep -F "[probe] dashboard" "$out" | grep -vF "[probe] dashboard control" | tail -n 15
    fi

    if [ $signed_in = 1 ]; then
        local shown=0
        for _ in $(seq 1 150); do [ "$(map_state "$pill")" = IsViewable ] && { shown=1; break; }; sleep 0.2; done
        [ $shown = 1 ] && ok "$tag: the pill shows once the onboarded account is signed in" ||
            not_ok "$tag: the pill shows once the onboarded account is signed in"

        # A panel that takes the bottom of the screen changes the work area: the pill moves with it.
        local areas wx wy ww wh followed=0
        areas=$(xprop -root _NET_WORKAREA | sed 's/.*= //; s/ //g')
        read -r wx wy ww wh < <(work_area)
        xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA \
            "$(echo "$areas" | awk -F, '{for (i = 1; i <= NF; i += 4) { if (i > 1) printf ","; printf "%s,%s,%s,%s", $i, $(i+1), $(i+2), $(i+3) - 120 }}')"
        for _ in $(seq 1 50); do
            docked_bottom_centre "$pill" "$wx" "$wy" "$ww" $((wh - 120)) && { followed=1; break; }
            sleep 0.1
        done
        [ $followed = 1 ] && ok "$tag: the docked pill follows a change of the work area" ||
            not_ok "$tag: the docked pill follows a change of the work area ($(geometry "$pill"); work area $ww x $((wh - 120)) at $wx,$wy)"
        xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "$areas"
        for _ in $(seq 1 50); do docked_bottom_centre "$pill" "$wx" "$wy" "$ww" "$wh" && break; sleep 0.1; done

        local twid
        twid=$(xdotool search --all --pid "$target_pid" --name "zelvon paste target" | head -n1)
        xdotool windowactivate --sync "$twid" 2>/dev/null
        wait_screen "$out" main "status=idle" 30
        xdotool key ctrl+shift+d
        if wait_screen "$out" main "status=recording" 60; then
            # Some of the mock microphone's sound, then the picture of the recording pill.
            sleep 1.5
            import -window root "$shots/$tag-recording.png" 2>/dev/null && echo "# screenshot: $shots/$tag-recording.png"
            xdotool key ctrl+shift+d
            if wait_for "$tout" "text: $transcript" 60; then
                ok "$tag: the shortcut's dictation lands in the target's text field"
                sleep 1
                import -window root "$shots/$tag-done.png" 2>/dev/null && echo "# screenshot: $shots/$tag-done.png"
            else
                not_ok "$tag: the shortcut's dictation lands in the target's text field"
                tail -n 3 "$tout"
                grep -F "[probe] main" "$out" | grep -vF "[probe] main control" | tail -n 10
            fi
        else
            not_ok "$tag: the shortcut starts a recording"
        fi

        # What reached the service: one dictation carrying the recording as the WAV it expects.
        local seen
        seen=$(standin_call GET /__standin/requests | node -e '
            let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () => {
              const calls = JSON.parse(s).filter((r) => r.method === "POST" && r.path === "/api/dictate");
              const a = calls[0] && calls[0].body && calls[0].body.audio;
              console.log(calls.length === 1 && calls[0].status === 200 && a &&
                a.filename === "recording.wav" && a.channels === 1 && a.sampleRate === 16000 &&
                a.bitsPerSample === 16 && a.samples > 0 ? "one-wav" : JSON.stringify(calls));
            });')
        [ "$seen" = one-wav ] && ok "$tag: the service got one dictation with a 16 kHz mono WAV" ||
            not_ok "$tag: the service got one dictation with a 16 kHz mono WAV (got $seen)"
    fi

    stop_dictation_suite
    if [ $failures -gt 0 ]; then
        echo "# $tag standard error (last lines):"
        tail -n 30 "$err"
    fi
}

suite harness "$BUILD/zelvon_desktop_harness"
if [ -x "$BUILD/zelvon" ]; then
    suite program "$BUILD/zelvon"
    dictation_suite "$BUILD/zelvon"
else
    skip "program: the shell's start function is not built yet"
fi
[ $failures -eq 0 ]
