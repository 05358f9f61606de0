#!/usr/bin/env bash
# The desktop test: the real program on the Linux backend under Xvfb + openbox inside
# a D-Bus session. Usage: run.sh BUILD_DIR
#
# It runs the backend's own harness and the program with its probe, then walks a new
# user's path on the program through its screens, the global shortcut and the tray.
set -u
BUILD=$(cd "$1" && pwd)
SRC=$(cd "$(dirname "$0")/../.." && pwd)
SELF="$SRC/tests/desktop/run.sh"

# shellcheck source=tests/desktop/drive.sh
. "$SRC/tests/desktop/drive.sh"
desktop_needs xdotool xwininfo gdbus import compare xcompmgr node
desktop_session DESKTOP openbox 1600x900x24 "$SELF" "$@"

# ---- inside the display and the D-Bus session ----
# shellcheck source=tests/desktop/sound.sh
. "$SRC/tests/desktop/sound.sh"
# shellcheck source=tests/desktop/chord_escape.sh
. "$SRC/tests/desktop/chord_escape.sh"
# shellcheck source=tests/desktop/faults.sh
. "$SRC/tests/desktop/faults.sh"
# shellcheck source=tests/desktop/dictations.sh
. "$SRC/tests/desktop/dictations.sh"
shots="$BUILD/desktop-test"
mkdir -p "$shots" "$BUILD/desktop-cache"
failures=0
ok() { echo "ok - $*"; }
not_ok() { echo "not ok - $*"; failures=$((failures + 1)); }

count() { grep -cF -- "$2" "$1" 2>/dev/null || true; }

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

# use_home TAG PROBE: a fresh home, configuration and runtime folder for one program run.
use_home() {
    export HOME="$work/$1/home" XDG_RUNTIME_DIR="$work/$1/run" XDG_CONFIG_HOME="$work/$1/config"
    export XDG_DATA_HOME="$work/$1/data" XDG_CACHE_HOME="$BUILD/desktop-cache"
    export GST_REGISTRY="$BUILD/desktop-cache/gstreamer-registry.bin"
    export ZELVON_PAGE_PROBE=$2 ZELVON_MOCK_CAPTURE=1 NO_AT_BRIDGE=1
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
    chmod 700 "$XDG_RUNTIME_DIR"
}

# wait_map_state WINDOW STATE: the window reaches that map state within 10 s.
wait_map_state() {
    local i
    for i in $(seq 1 50); do [ "$(map_state "$1")" = "$2" ] && return 0; sleep 0.2; done
    return 1
}

# The backend (harness) or the program with the probe that makes the calls itself.
suite() {
    local tag=$1 exe=$2
    echo "# $tag: $exe"
    use_home "$tag" 1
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
        tail -n 20 "$err"
    fi

    local pill
    pill=$(window_of "$pid" main)
    read -r wx wy ww wh < <(work_area)
    if [ -n "$pill" ] && docked_bottom_centre "$pill" "$wx" "$wy" "$ww" "$wh"; then
        ok "$tag: the pill is docked at the bottom centre of the work area"
    else
        not_ok "$tag: the pill is docked at the bottom centre ($(geometry "$pill"); work area $ww x $wh at $wx,$wy)"
    fi
    xwininfo -shape -id "$pill" | grep -q "Window shape extents:  0x0" &&
        ok "$tag: the pill has an empty shape" || not_ok "$tag: the pill has an empty shape"

    local dash shown=0
    dash=$(window_of "$pid" dashboard)
    if [ "$(map_state "$dash")" = IsViewable ]; then
        # Shown by its page: a close request (Alt+F4 through the window manager) hides it.
        xdotool windowactivate --sync "$dash" 2>/dev/null
        xdotool key alt+F4
        wait_map_state "$dash" IsUnMapped && ok "$tag: closing the dashboard hides it" ||
            not_ok "$tag: closing the dashboard hides it"
    fi
    timeout 60 "$exe" >"$work/$tag/second.log" 2>&1
    local second=$?
    [ $second -eq 0 ] && ok "$tag: a second launch exits with 0" || not_ok "$tag: a second launch exits with 0 (got $second)"
    wait_map_state "$dash" IsViewable && shown=1
    [ $shown = 1 ] && ok "$tag: the second launch shows the dashboard" || not_ok "$tag: the second launch shows the dashboard"
    sleep 1
    import -window root "$shots/$tag-dashboard.png" 2>/dev/null && echo "# screenshot: $shots/$tag-dashboard.png"

    local answered=1
    for l in $labels; do grep -qF "[probe] $l answer [" "$out" || answered=0; done
    [ $answered = 1 ] && ok "$tag: a command invoked from every page answers" || not_ok "$tag: a command invoked from every page answers"
    local unknown=1
    for l in $labels; do grep -qF "[probe] $l unknown-error command no_such_command not found" "$out" || unknown=0; done
    [ $unknown = 1 ] && ok "$tag: an unknown command is answered with an error naming it" ||
        not_ok "$tag: an unknown command is answered with an error naming it"

    local twid
    twid=$(xdotool search --all --pid "$target_pid" --name "zelvon paste target" | head -n1)
    # The dashboard the second launch showed may take the focus a while after it is mapped.
    target_active() {
        xdotool windowactivate --sync "$twid" 2>/dev/null
        [ "$(xdotool getactivewindow 2>/dev/null)" = "$twid" ]
    }
    wait_until 20 target_active || echo "# the paste target did not get the focus (active: $(xdotool getactivewindow 2>/dev/null))"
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
    wait_for "$tout" "text: zelvon probe paste" 15 && ok "$tag: the paste lands in the target's text field" ||
        { not_ok "$tag: the paste lands in the target's text field"; grep -F "[probe] main paste" "$out"; }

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

    kill "$pid" "$target_pid" 2>/dev/null
    wait "$pid" "$target_pid" 2>/dev/null
    if [ $failures -gt 0 ]; then
        echo "# $tag standard error (last lines):"
        tail -n 30 "$err"
    fi
}

# ---- the new user's path ----
# Each step reads and writes the journey's state below; a step that fails makes the
# later steps that need its outcome fail too, with what the screen showed.
j_out="" j_err="" j_tout="" j_pid="" j_target="" j_standin="" j_dash="" j_pill="" j_twid=""
j_email="new-user@zelvon.test" j_email2="second-user@zelvon.test" j_password="desktop-pass-1" j_name="Nadia"
j_transcript="Halo, ini dikte dari pengujian desktop."
j_practice="Aku sampai sepuluh menit lagi. Sampai ketemu!"
j_shortcut="ctrl+shift+d"

# onboarding_to FILE STEP SECONDS: the onboarding shows that step.
onboarding_to() { wait_screen "$j_out" dashboard "OnboardingSteps:$1" "${2:-30}"; }

# The microphone check with the mock device: it opens, then hears either a voice or
# nothing for 7 s; both lead on.
step_microphone() {
    onboarding_to microphone &&
        click_control "$j_out" dashboard "$j_dash" button-button "Uji mikrofon" &&
        wait_control "$j_out" dashboard button-button "Lanjut" 60 &&
        click_control "$j_out" dashboard "$j_dash" button-button "Lanjut"
}

# The shortcut practice with the real key grab, in "toggle" or "push_to_talk" mode, until
# the main button (TEXT) is enabled.
step_shortcut_practice() {
    local mode=$1 done_text=$2 mark
    onboarding_to shortcut || return 1
    wait_notice "$j_out" dashboard "Gunakan pintasan untuk mulai" 30 || return 1
    mark=$(wc -l <"$j_out")
    xdotool windowactivate --sync "$j_dash" 2>/dev/null
    if [ "$mode" = toggle ]; then
        xdotool key "$j_shortcut"
        wait_notice "$j_out" dashboard "Tekan pintasan lagi" 30 || return 1
        sleep 1.5  # some of the mock microphone's sound
        xdotool key "$j_shortcut"
    else
        xdotool keydown "$j_shortcut"
        wait_notice "$j_out" dashboard "Lepas pintasan" 30 || { xdotool keyup "$j_shortcut"; return 1; }
        sleep 1.5
        xdotool keyup "$j_shortcut"
    fi
    wait_notice "$j_out" dashboard "Contoh berhasil" 60 || return 1
    # The key grab is not the window losing the focus.
    if tail -n +"$((mark + 1))" "$j_out" | grep -qF "[probe] dashboard window-blur"; then
        echo "# the page saw its window lose the focus during the shortcut"
        return 1
    fi
    wait_control "$j_out" dashboard button-button "$done_text" 30 &&
        click_control "$j_out" dashboard "$j_dash" button-button "$done_text"
}

# A real change of the focused window still reaches the practice: a recording begun with
# the shortcut ends when the user switches to another window.
step_practice_switch_cancels() {
    local mark
    xdotool windowactivate --sync "$j_dash" 2>/dev/null
    mark=$(wc -l <"$j_out")
    xdotool key "$j_shortcut"
    wait_notice "$j_out" dashboard "Tekan pintasan lagi" 30 || return 1
    xdotool windowactivate --sync "$j_twid" 2>/dev/null
    wait_notice "$j_out" dashboard "Gunakan pintasan untuk mulai" 30 &&
        tail -n +"$((mark + 1))" "$j_out" | grep -qF "[probe] dashboard window-blur"
}

# The recording mode of the "ready" step, from its adjustment section, folded again
# so that the step's own buttons are in view.
step_choose_mode() {
    click_control "$j_out" dashboard "$j_dash" summary "Ubah pintasan atau mode rekaman" &&
        click_control "$j_out" dashboard "$j_dash" button-button "$1" &&
        click_control "$j_out" dashboard "$j_dash" summary "Ubah pintasan atau mode rekaman" &&
        wait_control "$j_out" dashboard button-button "Coba pintasan" 30
}

# The sign-up form of the auth screen, filled in and sent.
sign_up() {
    type_into "$j_out" dashboard "$j_dash" input-text "$j_name" "$j_name" &&
        type_into "$j_out" dashboard "$j_dash" input-email "" "$1" &&
        type_into "$j_out" dashboard "$j_dash" input-password "" "$j_password" &&
        click_control "$j_out" dashboard "$j_dash" button-submit "Daftar Sekarang"
}

# Step 1: sign-up and both onboardings.
step_signup_onboarding() {
    local tag=$1
    for _ in $(seq 1 150); do j_dash=$(window_of "$j_pid" dashboard) && break; sleep 0.2; done
    j_pill=$(window_of "$j_pid" main)
    [ -n "$j_dash" ] && [ -n "$j_pill" ] || { not_ok "$tag: the program's windows exist"; return 1; }

    # Signed out: welcome, microphone, ready, the practice in toggle mode, account.
    if onboarding_to welcome 90 && click_control "$j_out" dashboard "$j_dash" button-button "Coba Zelvon" &&
        step_microphone && onboarding_to ready &&
        click_control "$j_out" dashboard "$j_dash" button-button "Coba pintasan" && onboarding_to shortcut &&
        wait_notice "$j_out" dashboard "Gunakan pintasan untuk mulai" 30; then
        ok "$tag: the signed-out onboarding reaches the shortcut practice"
    else
        not_ok "$tag: the signed-out onboarding reaches the shortcut practice"
        return 1
    fi
    step_practice_switch_cancels && ok "$tag: switching to another window cancels a practice recording" ||
        not_ok "$tag: switching to another window cancels a practice recording"
    if step_shortcut_practice toggle "Lanjut ke akun" && onboarding_to account; then
        ok "$tag: the shortcut practice passes in toggle mode and leads to the account step"
    else
        not_ok "$tag: the shortcut practice passes in toggle mode and leads to the account step"
        return 1
    fi
    import -window root "$shots/$tag-account-step.png" 2>/dev/null && echo "# screenshot: $shots/$tag-account-step.png"

    # The account step leads to the sign-up screen; the new account takes the choices
    # made signed out, its onboarding done.
    if click_control "$j_out" dashboard "$j_dash" button-button "Buat akun" &&
        wait_screen "$j_out" dashboard "AuthScreen" 30 && sign_up "$j_email" &&
        wait_screen "$j_out" dashboard "DashboardWindow" 60; then
        ok "$tag: the sign-up screen creates the account, onboarded with the choices made signed out"
    else
        not_ok "$tag: the sign-up screen creates the account, onboarded with the choices made signed out"
        return 1
    fi

    # A second account on this device starts with the signed-in onboarding: signed out,
    # the dashboard opens the sign-in screen, whose other tab signs up.
    if click_control "$j_out" dashboard "$j_dash" button-button "Pengaturan Akun & Profil" &&
        click_control "$j_out" dashboard "$j_dash" button-submit "Keluar" &&
        wait_screen "$j_out" dashboard "AuthScreen" 60 &&
        click_control "$j_out" dashboard "$j_dash" button-button "Daftar" && sign_up "$j_email2" &&
        wait_screen "$j_out" dashboard "OnboardingSteps" 60; then
        ok "$tag: after signing out, a second account signs up and starts the signed-in onboarding"
    else
        not_ok "$tag: after signing out, a second account signs up and starts the signed-in onboarding"
        return 1
    fi

    # Signed in: the dictation practice records in the hidden pill's page.
    case " $(screen_of "$j_out" dashboard) " in
        *OnboardingSteps:welcome*) click_control "$j_out" dashboard "$j_dash" button-button "Coba Zelvon" || return 1 ;;
    esac
    if step_microphone && onboarding_to practice &&
        click_control "$j_out" dashboard "$j_dash" button-button "Mulai merekam" &&
        wait_control "$j_out" dashboard button-button "Selesai merekam" 60 &&
        { sleep 1.5; click_control "$j_out" dashboard "$j_dash" button-button "Selesai merekam"; } &&
        wait_control "$j_out" dashboard button-button "Lanjut" 60 &&
        grep -F "[probe] dashboard event zelvon://recording-state" "$j_out" | tail -n1 | grep -qF "\"lastCleanText\":\"$j_transcript\""; then
        ok "$tag: the signed-in dictation practice records with the pill hidden and shows the text"
    else
        not_ok "$tag: the signed-in dictation practice records with the pill hidden and shows the text"
        show_page "$j_out" main
        return 1
    fi
    [ "$(map_state "$j_pill")" = IsUnMapped ] && ok "$tag: the pill stays hidden during the onboarding" ||
        not_ok "$tag: the pill stays hidden during the onboarding (it is $(map_state "$j_pill"))"

    if click_control "$j_out" dashboard "$j_dash" button-button "Lanjut" && onboarding_to ready &&
        step_choose_mode "Tahan untuk bicara" &&
        click_control "$j_out" dashboard "$j_dash" button-button "Coba pintasan" &&
        step_shortcut_practice push_to_talk "Selesaikan penyiapan" &&
        wait_screen "$j_out" dashboard "DashboardWindow" 60; then
        ok "$tag: the signed-in onboarding finishes (shortcut practice in push-to-talk mode)"
    else
        not_ok "$tag: the signed-in onboarding finishes (shortcut practice in push-to-talk mode)"
        return 1
    fi
    sleep 1
    import -window root "$shots/$tag-onboarded.png" 2>/dev/null && echo "# screenshot: $shots/$tag-onboarded.png"
}

# dictate TAG WHAT: a push-to-talk dictation into the paste target; the text lands.
dictate() {
    local tag=$1 what=$2 before
    before=$(count "$j_tout" "text: $j_transcript")
    xdotool windowactivate --sync "$j_twid" 2>/dev/null
    wait_screen "$j_out" main "status=idle" 30 || return 1
    xdotool keydown "$j_shortcut"
    if ! wait_screen "$j_out" main "status=recording" 60; then
        xdotool keyup "$j_shortcut"
        not_ok "$tag: the shortcut starts a recording ($what)"
        return 1
    fi
    sleep 1.5  # some of the mock microphone's sound
    import -window root "$shots/$tag-recording.png" 2>/dev/null && echo "# screenshot: $shots/$tag-recording.png"
    xdotool keyup "$j_shortcut"
    local end=$((SECONDS + 60))
    while [ $SECONDS -lt $end ]; do
        [ "$(count "$j_tout" "text: $j_transcript")" -gt "$before" ] && { ok "$tag: the dictation lands in the target's text field ($what)"; return 0; }
        sleep 0.2
    done
    not_ok "$tag: the dictation lands in the target's text field ($what)"
    tail -n 3 "$j_tout"
    show_page "$j_out" main
    return 1
}

# Step 2: the pill shows, follows the work area, dictates; hidden from the tray it still
# dictates; shown again from the tray.
step_dictation() {
    local tag=$1
    wait_map_state "$j_pill" IsViewable && ok "$tag: the pill shows once the onboarding is finished" ||
        not_ok "$tag: the pill shows once the onboarding is finished"

    # A panel that takes the bottom of the screen changes the work area: the pill moves with it.
    local areas wx wy ww wh followed=0
    areas=$(xprop -root _NET_WORKAREA | sed 's/.*= //; s/ //g')
    read -r wx wy ww wh < <(work_area)
    xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA \
        "$(echo "$areas" | awk -F, '{for (i = 1; i <= NF; i += 4) { if (i > 1) printf ","; printf "%s,%s,%s,%s", $i, $(i+1), $(i+2), $(i+3) - 120 }}')"
    for _ in $(seq 1 50); do
        docked_bottom_centre "$j_pill" "$wx" "$wy" "$ww" $((wh - 120)) && { followed=1; break; }
        sleep 0.1
    done
    [ $followed = 1 ] && ok "$tag: the docked pill follows a change of the work area" ||
        not_ok "$tag: the docked pill follows a change of the work area ($(geometry "$j_pill"); work area $ww x $((wh - 120)) at $wx,$wy)"
    xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "$areas"
    for _ in $(seq 1 50); do docked_bottom_centre "$j_pill" "$wx" "$wy" "$ww" "$wh" && break; sleep 0.1; done

    standin_call DELETE /__standin/requests >/dev/null
    dictate "$tag" "pill shown" || return 1
    sleep 1
    import -window root "$shots/$tag-done.png" 2>/dev/null && echo "# screenshot: $shots/$tag-done.png"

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

    if tray_menu_click "$j_pid" "Tampilkan / Sembunyikan Pill" && wait_map_state "$j_pill" IsUnMapped; then
        ok "$tag: the tray's pill item hides the pill"
    else
        not_ok "$tag: the tray's pill item hides the pill"
        return 1
    fi
    dictate "$tag" "pill hidden from the tray"
    [ "$(map_state "$j_pill")" = IsUnMapped ] && ok "$tag: the hidden pill stays hidden through a dictation" ||
        not_ok "$tag: the hidden pill stays hidden through a dictation"
    if tray_menu_click "$j_pid" "Tampilkan / Sembunyikan Pill" && wait_map_state "$j_pill" IsViewable; then
        ok "$tag: the tray's pill item shows the pill again"
    else
        not_ok "$tag: the tray's pill item shows the pill again"
    fi
}

# Step 3: a click on the tray icon, as a tray host reports it (the item's Activate), opens
# the dashboard; the item's ToolTip, which hosts show, carries the tooltip.
step_tray_activation() {
    local tag=$1 name path dash
    dash=$(window_of "$j_pid" dashboard)
    if ! read -r name path < <(tray_item "$j_pid"); then
        not_ok "$tag: the tray item is on the session bus"
        return 1
    fi
    if [ "$(map_state "$dash")" = IsViewable ]; then
        xdotool windowactivate --sync "$dash" 2>/dev/null
        xdotool key alt+F4
        wait_map_state "$dash" IsUnMapped || { not_ok "$tag: closing the dashboard hides it"; return 1; }
    fi
    if gdbus call --session --dest "$name" --object-path "$path" --method org.kde.StatusNotifierItem.Activate -- 0 0 >/dev/null &&
        wait_map_state "$dash" IsViewable; then
        ok "$tag: the tray item's activation opens the dashboard"
    else
        not_ok "$tag: the tray item's activation opens the dashboard (the dashboard is $(map_state "$dash"))"
        show_page "$j_out" dashboard
    fi
    local tip all
    tip=$(gdbus call --session --dest "$name" --object-path "$path" --method org.freedesktop.DBus.Properties.Get \
        org.kde.StatusNotifierItem ToolTip 2>&1)
    all=$(gdbus call --session --dest "$name" --object-path "$path" --method org.freedesktop.DBus.Properties.GetAll \
        org.kde.StatusNotifierItem 2>&1)
    case "$tip|$all" in
    *"'Zelvon AI - Just zelvon, we type'"*"|"*"'ToolTip': <(''"*"'Zelvon AI - Just zelvon, we type'"*)
        ok "$tag: the tray item's ToolTip carries the tooltip" ;;
    *) not_ok "$tag: the tray item's ToolTip carries the tooltip (Get: $tip)" ;;
    esac
}

# Step 4: the pill's pixels. A picture is the pill window's own image cut to its shape
# (zelvon_window_shot); the collapsed pill after a hover, after a dictation and after a
# re-dock is compared with the pill that a new start of the program shows at the same dock,
# once without and once with a compositing manager. The pictures stay in the work folder.
j_exe="" j_compositor=""


# shape_box WINDOW: "x y width height" of the window's shape, relative to the window.
shape_box() {
    xwininfo -shape -id "$1" 2>/dev/null |
        sed -n 's/.*Window shape extents: *\([0-9]*\)x\([0-9]*\)+\(-\{0,1\}[0-9]*\)+\(-\{0,1\}[0-9]*\).*/\3 \4 \1 \2/p'
}
# pill_box: the same on the screen.
pill_box() {
    local gx gy gw gh x y w h
    read -r gx gy gw gh < <(geometry "$j_pill")
    read -r x y w h < <(shape_box "$j_pill")
    [ -n "$h" ] && echo "$((gx + x)) $((gy + y)) $w $h"
}
# The collapsed capsule with its margin is at most 64 pixels long; an expanded one is longer.
pill_shape_at_most() {
    local x y w h
    [ "$(map_state "$j_pill")" = IsViewable ] || return 1
    read -r x y w h < <(shape_box "$j_pill")
    [ -n "$h" ] && [ "$w" -gt 0 ] && [ "$h" -gt 0 ] && [ "$w" -le "$1" ] && [ "$h" -le "$1" ]
}
pill_collapsed() { pill_shape_at_most 80; }
pill_expanded() { [ "$(map_state "$j_pill")" = IsViewable ] && ! pill_shape_at_most 80; }
pill_stretched() { local x y w h; read -r x y w h < <(geometry "$j_pill"); [ "${w:-0}" -gt 480 ]; }
# pill_docked SIDE: the window has its docked size at that side of the work area.
pill_docked() {
    local x y w h wx wy ww wh
    read -r x y w h < <(geometry "$j_pill")
    read -r wx wy ww wh < <(work_area)
    [ "$w" = 480 ] && [ "$h" = 500 ] || return 1
    case $1 in
    left) [ "$x" = $((wx + 4)) ] ;;
    bottom) docked_bottom_centre "$j_pill" "$wx" "$wy" "$ww" "$wh" ;;
    esac
}
# since MARK TEXT: a line after line MARK of the program's output holds the fixed string.
since() { tail -n +"$(($1 + 1))" "$j_out" | grep -qF -- "$2"; }
screen_since() { tail -n +"$(($1 + 1))" "$j_out" | grep -F "[probe] $2 screen " | tail -n1 | grep -qF -- "$3"; }
program_gone() { ! kill -0 "$j_pid" 2>/dev/null; }
find_pill() { j_pill=$(window_of "$j_pid" main); }

# restart_program: quits from the tray and starts again on the same home: the signed-in,
# onboarded account shows its pill, collapsed, at the dock its page keeps.
restart_program() {
    local mark
    tray_menu_click "$j_pid" "Keluar dari Zelvon AI" || { echo "# the tray's quit item is not on the bus"; return 1; }
    wait_until 30 program_gone || { echo "# the program did not quit"; return 1; }
    wait "$j_pid" 2>/dev/null
    mark=$(wc -l <"$j_out")
    "$j_exe" >>"$j_out" 2>>"$j_err" &
    j_pid=$!
    wait_until 30 find_pill && wait_until 90 since "$mark" "[probe] main loaded" &&
        wait_until 60 screen_since "$mark" main "status=idle" && wait_until 60 pill_collapsed && return 0
    echo "# the restarted program shows no collapsed pill (it is $(map_state "$j_pill"), shape $(shape_box "$j_pill"))"
    show_page "$j_out" main
    return 1
}

# pill_shot NAME: the collapsed pill's picture once it has stood still for two seconds (its
# animations have ended, and the backend has renewed the view's image after the last change
# of the shape); a PNG of it goes with the screenshots.
pill_shot() {
    local dir="$work/pixels" same=0
    mkdir -p "$dir"
    rm -f "$dir/$1.pam"
    for _ in $(seq 1 120); do
        if pill_collapsed && "$BUILD/zelvon_window_shot" "$j_pill" "$dir/$1.next.pam" >"$dir/$1.txt" 2>&1; then
            if [ -f "$dir/$1.pam" ] && cmp -s "$dir/$1.pam" "$dir/$1.next.pam"; then same=$((same + 1)); else same=0; fi
            mv "$dir/$1.next.pam" "$dir/$1.pam"
            if [ $same -ge 4 ]; then
                convert "$dir/$1.pam" "$shots/pill-$1.png" 2>/dev/null
                return 0
            fi
        else
            same=0
        fi
        sleep 0.5
    done
    echo "# the pill never stood still, collapsed, for the picture $1 ($(cat "$dir/$1.txt" 2>/dev/null); shape $(shape_box "$j_pill"))"
    return 1
}

# pixels_match TAG WHAT NAME REFERENCE: inside the shape, at most 1 % of the pixels differ
# from the reference by more than a tenth of their range.
pixels_match() {
    local dir="$work/pixels" differ total
    differ=$(compare -metric AE -fuzz 10% "$dir/$4.pam" "$dir/$3.pam" "$dir/$3-diff.png" 2>&1 >/dev/null)
    total=$(cut -d' ' -f3 "$dir/$4.txt")
    if [[ "$differ" =~ ^[0-9]+$ ]] && [ "$differ" -le $((total / 100)) ]; then
        ok "$1: the collapsed pill $2 shows what a fresh one shows ($differ of $total pixels differ; $(cut -d' ' -f5- "$dir/$3.txt"))"
    else
        not_ok "$1: the collapsed pill $2 shows what a fresh one shows ($differ of $total pixels differ; $(cut -d' ' -f5- "$dir/$3.txt"))"
        echo "# pictures: $dir/$3.pam against $dir/$4.pam, differences in $dir/$3-diff.png"
        cp "$dir/$3-diff.png" "$shots/pill-$3-diff.png" 2>/dev/null
    fi
}

# hover_and_leave: the pointer over the pill expands it; away from it, it collapses again.
# The pointer moves a little over the expanded pill, as a hand does: WebKit loses track of the
# element under a pointer that has not moved since that element went away.
hover_and_leave() {
    local x y w h
    read -r x y w h < <(pill_box) || return 1
    pointer_to $((x + w / 2)) $((y + h / 2))
    wait_until 20 pill_expanded || { echo "# the pointer over the pill did not expand it (shape $(shape_box "$j_pill"))"; return 1; }
    pointer_to $((x + w / 2 + 3)) $((y + h / 2))
    wait_until 20 screen_since 0 main "expanded"
    pointer_to 5 5
    wait_until 20 pill_collapsed || { echo "# the pill stayed expanded after the pointer left (shape $(shape_box "$j_pill"))"; return 1; }
}

# dock_drag SIDE ZONE X: drags the pill by the rim of its expanded capsule to x on the screen
# (the drop zones split the monitor's width at 0.3 and 0.7) and drops it there.
dock_drag() {
    local side=$1 zone=$2 tx=$3 x y w h px py mark
    read -r x y w h < <(pill_box) || return 1
    pointer_to $((x + w / 2)) $((y + h / 2))
    wait_until 20 pill_expanded || { echo "# the pointer over the pill did not expand it"; return 1; }
    # The visible box is the capsule and 8 pixels around it; the capsule's 6-pixel rim holds no button.
    read -r x y w h < <(pill_box)
    if [ "$w" -ge "$h" ]; then px=$((x + 11)) py=$((y + h / 2)); else px=$((x + w / 2)) py=$((y + 11)); fi
    mark=$(wc -l <"$j_out")
    xdotool mousemove "$px" "$py" mousedown 1 mousemove $((px + 10)) $((py - 10))
    if ! wait_until 20 pill_stretched; then
        xdotool mouseup 1
        echo "# pressing and moving on the pill did not start a dock drag ($(geometry "$j_pill"))"
        return 1
    fi
    xdotool mousemove "$tx" 450
    wait_until 20 since "$mark" "\"preset\":\"$zone\""
    xdotool mouseup 1
    wait_until 30 since "$mark" "\"finished\":true" && wait_until 30 pill_docked "$side" && wait_until 30 pill_collapsed &&
        return 0
    echo "# the drag did not dock the pill at the $side ($(geometry "$j_pill"), shape $(shape_box "$j_pill"))"
    grep -F "zelvon://dock-drag" "$j_out" | tail -n 3
    return 1
}

start_compositor() {
    xcompmgr >"$work/xcompmgr.log" 2>&1 &
    j_compositor=$!
    local probe="$work/pixels/compositor.pam"
    mkdir -p "$work/pixels"
    for _ in $(seq 1 100); do
        "$BUILD/zelvon_window_shot" "$j_pill" "$probe" 2>/dev/null | grep -q "composited 1" && return 0
        sleep 0.2
    done
    return 1
}

step_pill_pixels() {
    local tag=$1 round from to zone x
    for round in plain composited; do
        if [ $round = plain ]; then
            from=bottom to=left zone=left-center x=240
        else
            from=left to=bottom zone=bottom-center x=800
            start_compositor || { not_ok "$tag: a compositing manager runs on the display"; return 1; }
        fi
        if ! restart_program || ! pill_shot "$round-fresh-$from"; then
            not_ok "$tag: a new start shows the collapsed pill ($round, $from)"
            return 1
        fi
        hover_and_leave && pill_shot "$round-hovered" &&
            pixels_match "$tag" "after a hover ($round, $from)" "$round-hovered" "$round-fresh-$from" ||
            not_ok "$tag: the pill expands under the pointer and collapses after it ($round, $from)"
        dictate "$tag" "pill pictures, $round" && wait_until 60 screen_since 0 main "status=idle" && pill_shot "$round-dictated" &&
            pixels_match "$tag" "after a dictation ($round, $from)" "$round-dictated" "$round-fresh-$from" ||
            not_ok "$tag: the pill collapses after a dictation ($round, $from)"
        if ! dock_drag "$to" "$zone" "$x" || ! pill_shot "$round-redocked-$to"; then
            not_ok "$tag: a drag docks the pill at the $to ($round)"
            return 1
        fi
        if ! restart_program || ! pill_shot "$round-fresh-$to"; then
            not_ok "$tag: a new start shows the collapsed pill ($round, $to)"
            return 1
        fi
        pixels_match "$tag" "after a re-dock ($round, $from to $to)" "$round-redocked-$to" "$round-fresh-$to"
    done
}

# Step 5: what the pages may not do, seen from a page of the real web view; and no
# policy violation from normal use of the screens above.
step_policy() {
    local tag=$1 l refused=1
    for l in main dashboard scratchpad; do
        grep -qF "[probe] $l ungranted-refused fs|read_text_file not allowed for window \"$l\"" "$j_out" ||
            { refused=0; echo "# $l: $(grep -F "[probe] $l ungranted" "$j_out" | tail -n1)"; }
    done
    [ $refused = 1 ] && ok "$tag: a built-in operation that no capability grants is refused on every page" ||
        not_ok "$tag: a built-in operation that no capability grants is refused on every page"
    if wait_for "$j_out" "[probe] dashboard csp-violation connect-src https://foreign.invalid/probe" 30 &&
        wait_for "$j_out" "[probe] dashboard foreign-refused" 30; then
        ok "$tag: a request to a foreign address is refused by the content policy"
    else
        not_ok "$tag: a request to a foreign address is refused by the content policy"
        grep -F -e "csp-violation" -e "foreign-" "$j_out" | tail -n 5
    fi
    local others
    others=$(grep -F "csp-violation" "$j_out" | grep -vF "https://foreign.invalid/probe")
    [ -z "$others" ] && ok "$tag: normal use of the screens causes no policy violation" ||
        { not_ok "$tag: normal use of the screens causes no policy violation"; echo "$others" | head -n 10; }
}

# Step 6: the bridge answers the application's own page in each window's top frame only,
# and the view stays on the application.
step_bridge() {
    local tag=$1 l refused=1 origins
    for l in main dashboard scratchpad; do
        grep -qF "[probe] $l frame-refused call refused: not from the application's page" "$j_out" ||
            { refused=0; echo "# $l: $(grep -F -e "[probe] $l frame-" "$j_out" | tail -n1)"; }
    done
    [ $refused = 1 ] && ok "$tag: a frame inside a page gets no answer from the bridge" ||
        not_ok "$tag: a frame inside a page gets no answer from the bridge"
    origins=$(grep -F "[probe] " "$j_out" | grep -F " origin " | grep -vF " origin zelvon://localhost")
    if wait_for "$j_out" "[probe] dashboard navigation-stayed zelvon://localhost/" 30 && [ -z "$origins" ]; then
        ok "$tag: the dashboard's page cannot take its view to about:blank"
    else
        not_ok "$tag: the dashboard's page cannot take its view to about:blank"
        echo "${origins:-$(grep -F "navigation-" "$j_out" | tail -n 3)}"
    fi
}

# ring_dark WINDOW: of the window's outer 8-pixel ring (its corners included), the per cent
# whose colour is near black: what the screen shows there without a compositing manager, and
# clear pixels in the window's own image with one.
ring_dark() {
    local shot="$work/pixels/ring.pam"
    mkdir -p "$work/pixels"
    "$BUILD/zelvon_window_shot" "$1" "$shot" >/dev/null 2>&1 || { echo 100; return; }
    python3 - "$shot" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
head, body = data.split(b"ENDHDR\n", 1)
fields = dict(line.split(b" ", 1) for line in head.split(b"\n")[1:] if b" " in line)
w, h = int(fields[b"WIDTH"]), int(fields[b"HEIGHT"])
ring = dark = 0
for y in range(h):
    for x in range(w):
        if 8 <= x < w - 8 and 8 <= y < h - 8:
            continue
        r, g, b = body[4 * (y * w + x):4 * (y * w + x) + 3]
        ring += 1
        dark += max(r, g, b) < 40
print(100 * dark // max(ring, 1))
PY
}

# scratchpad_pixels TAG WINDOW: without a compositing manager the scratchpad fills its window
# (no black frame); once one runs it floats in it again, see-through around its card; and
# without one again it fills the window again.
scratchpad_pixels() {
    local tag=$1 pad=$2 dark compositor
    ring_filled() { [ "$(ring_dark "$pad")" -le 1 ]; }
    ring_clear() { [ "$(ring_dark "$pad")" -ge 50 ]; }
    if wait_until 20 ring_filled; then
        ok "$tag: without a compositor the scratchpad draws no black frame"
    else
        not_ok "$tag: without a compositor the scratchpad draws no black frame ($(ring_dark "$pad") % of its edge is black)"
        convert "$work/pixels/ring.pam" "$shots/scratchpad-ring-plain.png" 2>/dev/null
        return
    fi
    xcompmgr >"$work/xcompmgr-scratchpad.log" 2>&1 &
    compositor=$!
    if wait_until 30 ring_clear; then
        ok "$tag: with a compositor the scratchpad's edge is see-through again"
    else
        not_ok "$tag: with a compositor the scratchpad's edge is see-through again ($(ring_dark "$pad") % clear)"
        convert "$work/pixels/ring.pam" "$shots/scratchpad-ring-composited.png" 2>/dev/null
    fi
    kill $compositor 2>/dev/null
    wait $compositor 2>/dev/null
    wait_until 30 ring_filled && ok "$tag: after the compositor stops the scratchpad fills its window again" ||
        not_ok "$tag: after the compositor stops the scratchpad fills its window again ($(ring_dark "$pad") % black)"
}

# standin_answers_whole TAG: an answer far over a pipe's buffer reaches standin_call's reader whole.
standin_answers_whole() {
    local big length
    big=$(head -c 100000 /dev/zero | tr '\0' a)
    length=$(standin_call POST /__standin/seed "{\"users\":[{\"email\":\"whole@zelvon.test\",\"password\":\"whole-pass\",\"data\":{\"note\":\"$big\"}}]}" |
        node -e 'let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () => console.log(JSON.parse(s).users[0].user_metadata.note.length));' 2>&1)
    [ "$length" = 100000 ] && ok "$1: a 100 KB answer of the stand-in is read whole" ||
        not_ok "$1: a 100 KB answer of the stand-in is read whole (read: $length)"
}

# The new user's path on the real program: the stand-in server without e-mail
# confirmation, the paste target, then each step in turn.
journey_suite() {
    local exe=$1 tag=journey
    echo "# $tag: $exe"
    j_exe=$exe
    use_home "$tag" ui
    j_out="$work/$tag/out.log" j_err="$work/$tag/err.log" j_tout="$work/$tag/target.log"
    local slog="$work/$tag/standin.log"

    standin_call GET /__standin/health >/dev/null 2>&1
    if [ $? -ne 2 ]; then
        not_ok "$tag: the stand-in's port 8787 is free (another server answers there)"
        return
    fi
    [ -d "$SRC/tools/standin/node_modules/better-sqlite3" ] ||
        { not_ok "$tag: the stand-in server's packages are installed (make setup)"; return; }
    HOST=127.0.0.1 PORT=8787 STANDIN_DB=":memory:" node "$SRC/tools/standin/src/main.js" >"$slog" 2>&1 &
    j_standin=$!
    stop_journey() {
        kill $j_pid $j_target "$j_standin" $j_compositor 2>/dev/null
        wait $j_pid $j_target "$j_standin" $j_compositor 2>/dev/null
    }
    if ! wait_for "$slog" "standin listening" 30; then
        not_ok "$tag: the stand-in server starts"; cat "$slog"; stop_journey; return
    fi
    standin_call POST /__standin/config \
        "{\"confirmEmail\":false,\"dictationTranscript\":\"$j_transcript\",\"practiceTranscript\":\"$j_practice\"}" >/dev/null ||
        { not_ok "$tag: the stand-in takes its configuration"; stop_journey; return; }

    "$BUILD/zelvon_text_target" >"$j_tout" 2>&1 &
    j_target=$!
    wait_for "$j_tout" ready 20 || not_ok "$tag: the paste target starts"
    j_twid=$(xdotool search --all --pid "$j_target" --name "zelvon paste target" | head -n1)
    "$exe" >"$j_out" 2>"$j_err" &
    j_pid=$!

    # Step 1 leaves the second account onboarded, signed in, its pill shown; each later
    # step leaves the program the same way.
    if step_signup_onboarding "$tag"; then
        step_dictation "$tag"
        step_tray_activation "$tag"
        step_pill_pixels "$tag"
        step_chord_escape_cancels "$tag"
    fi
    step_policy "$tag"
    step_bridge "$tag"

    stop_journey
    if [ $failures -gt 0 ]; then
        echo "# $tag standard error (last lines):"
        tail -n 30 "$j_err"
    fi
}

# step_privacy_link TAG OUT ERR WINDOW: a click on the privacy tab's link, which opens in a
# new window, goes to the URL opener; the local build's site (the stand-in's address) is not
# on its allow-list, so the link is refused with a line on stderr and the page stays.
step_privacy_link() {
    local tag=$1 out=$2 err=$3 dash=$4 refused='A link was not opened: opener|open_url not allowed for window "dashboard"'
    local before
    before=$(count "$err" "$refused")
    # The link stands at the end of the tab, below the dialog's fold.
    xdotool mousemove --window "$dash" 675 500
    for _ in $(seq 1 15); do xdotool click 5; sleep 0.1; done
    if click_control "$out" dashboard "$dash" a "Baca kebijakan privasi" &&
        wait_until 20 eval '[ "$(count "$err" "$refused")" -gt "$before" ]' &&
        wait_screen "$out" dashboard "PrivacySettingsTab" 10; then
        ok "$tag: a clicked link the URL opener's allow-list does not name is refused and the page stays"
    else
        not_ok "$tag: a clicked link the URL opener's allow-list does not name is refused and the page stays"
        tail -n 5 "$err"
    fi
}

# A dialog window of the program (one that is none of its three), once it is shown.
dialog_of() {
    local pid=$1 w
    for w in $(xdotool search --all --onlyvisible --pid "$pid" 2>/dev/null); do
        case "$(xprop -id "$w" WM_WINDOW_ROLE 2>/dev/null)" in
        *'"main"'* | *'"dashboard"'* | *'"scratchpad"'*) ;;
        *) echo "$w"; return 0 ;;
        esac
    done
    return 1
}

# shoot NAME WINDOW: a picture of one window, for a person to look over.
shoot() {
    sleep 0.7
    import -window "$2" "$shots/screens-$1.png" 2>/dev/null && echo "# screenshot: $shots/screens-$1.png"
}

# The screens a new user meets, on the real program: sign-up's own checks, the onboarding's
# microphone list, the settings sections, a photo as the account's avatar (what the web view's
# encoder makes of it must fit the profile), the toast it raises and the scratchpad's toolbar.
screens_suite() {
    local exe=$1 tag=screens
    echo "# $tag: $exe"
    use_home "$tag" ui
    local out="$work/$tag/out.log" err="$work/$tag/err.log" slog="$work/$tag/standin.log"
    local email="screens@zelvon.test" password="desktop-pass-1" photo="$work/$tag/photo.jpg"
    # A photo-like picture: a fractal texture, whose detail a lossless encoding cannot squeeze.
    convert -seed 7 -size 1200x800 plasma:fractal -blur 0x1 -quality 92 "$photo" ||
        { not_ok "$tag: a test photo is made (ImageMagick)"; return; }

    standin_call GET /__standin/health >/dev/null 2>&1
    if [ $? -ne 2 ]; then
        not_ok "$tag: the stand-in's port 8787 is free (another server answers there)"
        return
    fi
    HOST=127.0.0.1 PORT=8787 STANDIN_DB=":memory:" node "$SRC/tools/standin/src/main.js" >"$slog" 2>&1 &
    local standin_pid=$!
    local pid=""
    stop_screens_suite() {
        kill $pid "$standin_pid" 2>/dev/null
        wait $pid "$standin_pid" 2>/dev/null
    }
    if ! wait_for "$slog" "standin listening" 30 ||
        ! standin_call POST /__standin/seed "{\"users\":[{\"email\":\"$email\",\"password\":\"$password\"}]}" >/dev/null; then
        not_ok "$tag: the stand-in server starts with the account"; cat "$slog"; stop_screens_suite; return
    fi
    standin_answers_whole "$tag"
    "$exe" >"$out" 2>"$err" &
    pid=$!

    local dash="" pad=""
    for _ in $(seq 1 150); do dash=$(window_of "$pid" dashboard) && break; sleep 0.2; done
    if [ -z "$dash" ] || ! wait_screen "$out" dashboard "OnboardingSteps:welcome" 90; then
        not_ok "$tag: the signed-out dashboard shows the onboarding"; stop_screens_suite; return
    fi
    # The onboarding's microphone list, opened.
    if click_control "$out" dashboard "$dash" button-button "Coba Zelvon" &&
        wait_screen "$out" dashboard "OnboardingSteps:microphone" 30 &&
        click_control "$out" dashboard "$dash" button-button "Default sistem"; then
        shoot onboarding-microphone-list "$dash"
        xdotool key Escape
    else
        not_ok "$tag: the onboarding's microphone list opens"
    fi
    click_control "$out" dashboard "$dash" button-button "Kembali" && wait_screen "$out" dashboard "OnboardingSteps:welcome" 30

    # Sign-up with empty fields: the form's own message, in the interface's language.
    if click_control "$out" dashboard "$dash" button-button "Sudah punya akun? Masuk" &&
        wait_screen "$out" dashboard "AuthScreen" 30 &&
        click_control "$out" dashboard "$dash" button-button "Daftar" &&
        click_control "$out" dashboard "$dash" button-submit "" &&
        wait_notice "$out" dashboard "Lengkapi semua kolom wajib." 15; then
        ok "$tag: sign-up with empty fields says so in the interface's language"
        shoot signup-empty "$dash"
    else
        not_ok "$tag: sign-up with empty fields says so in the interface's language"
    fi
    local signed_in=0
    if click_control "$out" dashboard "$dash" button-button "Masuk" &&
        type_into "$out" dashboard "$dash" input-email "" "$email" &&
        type_into "$out" dashboard "$dash" input-password "" "$password" &&
        click_control "$out" dashboard "$dash" button-submit "" &&
        wait_screen "$out" dashboard "DashboardWindow" 60; then
        signed_in=1
    else
        not_ok "$tag: the account signs in"
        grep -F "[probe] dashboard" "$out" | grep -vF "[probe] dashboard control" | tail -n 15
    fi

    if [ $signed_in = 1 ]; then
        # The settings sections whose choices must show whole.
        if click_control "$out" dashboard "$dash" button-button "Pengaturan Akun & Profil" &&
            wait_screen "$out" dashboard "AccountSettingsTab" 30; then
            click_control "$out" dashboard "$dash" button-button "Umum" && shoot settings-general "$dash"
            click_control "$out" dashboard "$dash" button-button "Data & Privasi" &&
                wait_screen "$out" dashboard "PrivacySettingsTab" 30 && shoot settings-privacy "$dash" &&
                step_privacy_link "$tag" "$out" "$err" "$dash"
            click_control "$out" dashboard "$dash" button-button "Akun" && wait_screen "$out" dashboard "AccountSettingsTab" 30
        fi
        # A photo through the avatar editor and the system's file chooser.
        local chooser="" saved=""
        if click_control "$out" dashboard "$dash" button-submit "Edit avatar" &&
            click_control "$out" dashboard "$dash" button-submit "Unggah foto"; then
            for _ in $(seq 1 100); do chooser=$(dialog_of "$pid") && break; sleep 0.2; done
        fi
        if [ -n "$chooser" ]; then
            # Keys go to the chooser only once it is the active window. On a loaded machine the
            # first keys of a path can be lost while its location field opens, so the field is
            # opened first and the whole path typed again until the chooser closes.
            for _ in 1 2 3; do
                for _ in $(seq 1 100); do
                    xdotool windowactivate --sync "$chooser" 2>/dev/null
                    [ "$(xdotool getactivewindow 2>/dev/null)" = "$chooser" ] && break
                    sleep 0.2
                done
                xdotool key ctrl+l
                sleep 0.5
                xdotool key ctrl+a
                xdotool type --delay 30 "$photo"
                sleep 0.5
                xdotool key Return
                for _ in $(seq 1 100); do dialog_of "$pid" >/dev/null || break; sleep 0.2; done
                dialog_of "$pid" >/dev/null || break
            done
            dialog_of "$pid" >/dev/null && echo "# the file chooser is still open"
            shoot avatar-preview "$dash"
            click_control "$out" dashboard "$dash" button-submit "Simpan avatar" &&
                for _ in $(seq 1 100); do
                    saved=$(standin_call GET /__standin/rows/profiles | node -e '
                        let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () => {
                          const a = (JSON.parse(s)[0] || {}).avatar_url || "";
                          if (a) console.log(a.slice(0, a.indexOf(";")), a.length);
                        });')
                    [ -n "$saved" ] && break
                    sleep 0.2
                done
            shoot avatar-saved-toast "$dash"
        fi
        read -r kind length <<<"${saved:-none 0}"
        if [ "$kind" = data:image/webp ] || [ "$kind" = data:image/jpeg ] && [ "$length" -lt 200000 ]; then
            ok "$tag: a photo becomes the account's avatar ($kind, $length characters)"
        else
            not_ok "$tag: a photo becomes the account's avatar (saved: ${saved:-nothing}; chooser: ${chooser:-none})"
            grep -F "[probe] dashboard" "$out" | grep -vF "[probe] dashboard control" | tail -n 10
        fi
        xdotool key Escape
        sleep 0.5
        xdotool key Escape

        # The scratchpad window at its own size with a new note: the whole formatting toolbar.
        if click_control "$out" dashboard "$dash" button-button "Catatan Cepat" &&
            click_control "$out" dashboard "$dash" button-button "Buat catatan baru"; then
            for _ in $(seq 1 100); do
                pad=$(window_of "$pid" scratchpad) && [ "$(map_state "$pad")" = IsViewable ] && break
                sleep 0.2
            done
            for _ in $(seq 1 150); do control_at "$out" scratchpad button-button "Batalkan" >/dev/null && break; sleep 0.2; done
            [ -n "$pad" ] && shoot scratchpad "$pad" && scratchpad_pixels "$tag" "$pad"
        fi
    fi
    stop_screens_suite
    if [ $failures -gt 0 ]; then
        echo "# $tag standard error (last lines):"
        tail -n 30 "$err"
    fi
}

# ZELVON_DESKTOP_ONLY=screens, =journey, =sound, =faults or =dictations runs that scenario alone
# (the dictations are a test of their own, not part of the whole run); with =faults,
# ZELVON_FAULTS_ONLY="engine_crashes tray_quit" runs only those of its checks.
case "${ZELVON_DESKTOP_ONLY:-}" in
"")
    suite harness "$BUILD/zelvon_desktop_harness"
    suite program "$BUILD/zelvon"
    journey_suite "$BUILD/zelvon"
    screens_suite "$BUILD/zelvon"
    sound_suite "$BUILD/zelvon"
    faults_suite
    ;;
journey) journey_suite "$BUILD/zelvon" ;;
sound) sound_suite "$BUILD/zelvon" ;;
faults) faults_suite ;;
dictations) dictations_suite "${ZELVON_DICTATIONS_PROGRAM:-$BUILD/zelvon}" ;;
*) screens_suite "$BUILD/zelvon" ;;
esac
[ $failures -eq 0 ]
