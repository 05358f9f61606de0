#!/usr/bin/env bash
# The windows under one window manager, beside a panel that reserves the screen's bottom edge:
# the pill is an overlay (typed as a utility window, above, on every workspace, out of the
# task bar and pager, taking no focus) placed clear of the panel; the paste target is the
# window that holds the focus even with the pointer resting on the pill; the dashboard and
# the scratchpad resize from their edges and corners, within their limits (not under a tiling
# manager, which sizes windows itself). Usage: window_manager.sh BUILD_DIR openbox|xfwm4|i3
set -u
BUILD=$(cd "$1" && pwd)
WM=$2
SRC=$(cd "$(dirname "$0")/../.." && pwd)
SELF="$SRC/tests/desktop/window_manager.sh"
PANEL=40

case "$WM" in
    openbox | xfwm4) wm_tool=$WM ;;
    i3) wm_tool=i3 ;;
    *) echo "unknown window manager $WM"; exit 2 ;;
esac

# shellcheck source=tests/desktop/drive.sh
. "$SRC/tests/desktop/drive.sh"
desktop_needs "$wm_tool" xdotool xwininfo xprop import
# The manager under test is started inside, where its start is checked.
desktop_session WM none 1600x900x24 "$SELF" "$@"

# ---- inside the display and the D-Bus session ----
shots="$BUILD/desktop-test"
mkdir -p "$shots" "$BUILD/desktop-cache"
failures=0
ok() { echo "ok - $WM: $*"; }
not_ok() { echo "not ok - $WM: $*"; failures=$((failures + 1)); }
pids=()
finish() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
}
trap finish EXIT

shot() { import -window root "$shots/wm-$WM-$1.png" 2>/dev/null && echo "# screenshot: $shots/wm-$WM-$1.png"; }

for _ in $(seq 1 100); do xprop -root >/dev/null 2>&1 && break; sleep 0.1; done
case "$WM" in
    openbox) openbox >"$work/wm.log" 2>&1 & ;;
    xfwm4) xfwm4 --compositor=off >"$work/wm.log" 2>&1 & ;;
    i3)
        printf '# i3 config file (v4)\nfont pango:monospace 8\nfocus_follows_mouse yes\ndefault_border pixel 1\ndefault_floating_border pixel 1\n' >"$work/i3.conf"
        i3 -c "$work/i3.conf" >"$work/wm.log" 2>&1 &
        ;;
esac
pids+=($!)
for _ in $(seq 1 150); do xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_ACTIVE_WINDOW && break; sleep 0.1; done
xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_ACTIVE_WINDOW || { echo "not ok - $WM: the window manager starts"; cat "$work/wm.log"; exit 1; }

"$BUILD/zelvon_test_panel" $PANEL >"$work/panel.log" 2>&1 &
pids+=($!)
# A manager that is still starting holds the panel's map request; on a loaded machine that
# took over a minute once, with the panel shown later.
wait_for "$work/panel.log" ready 180 || {
    not_ok "the test panel starts"
    xwininfo -root -tree | grep -i "zelvon test panel"
    cat "$work/wm.log"
}

"$BUILD/zelvon_text_target" >"$work/target.log" 2>&1 &
target_pid=$!
pids+=($target_pid)
wait_for "$work/target.log" ready 60 || not_ok "the paste target starts"

# start_program TAG EXE CALL: the program (or the backend's harness) with the probe, in a home
# of its own; sets $pid.
start_program() {
    export HOME="$work/$1/home" XDG_RUNTIME_DIR="$work/$1/run" XDG_CONFIG_HOME="$work/$1/config"
    export XDG_DATA_HOME="$work/$1/data" XDG_CACHE_HOME="$BUILD/desktop-cache/wm-$WM"
    export GST_REGISTRY="$BUILD/desktop-cache/gstreamer-registry.bin"
    export ZELVON_PAGE_PROBE=1 ZELVON_MOCK_CAPTURE=1 NO_AT_BRIDGE=1 ZELVON_PROBE_CALL=$3
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
    chmod 700 "$XDG_RUNTIME_DIR"
    out="$work/$1/out.log" err="$work/$1/err.log"
    "$2" >"$out" 2>"$err" &
    pid=$!
    pids+=($pid)
    wait_for "$out" "[probe] main loaded" 120 || { not_ok "$1: the program starts"; tail -n 20 "$err"; return 1; }
}
stop_program() {
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}
# wait_size WINDOW W H TOLERANCE: the window reaches that size within 10 s.
wait_size() {
    local _x _y w h
    for _ in $(seq 1 50); do
        read -r _x _y w h < <(geometry "$1")
        local dw=$((w - $2)) dh=$((h - $3))
        [ ${dw#-} -le "$4" ] && [ ${dh#-} -le "$4" ] && return 0
        sleep 0.2
    done
    echo "# size ${w}x${h}, expected about ${2}x${3}"
    return 1
}
# drag X Y DX DY: the primary button pressed at (X, Y), moved by (DX, DY) in steps, let go.
drag() {
    pointer_to "$1" "$2"
    sleep 0.3
    xdotool mousedown 1
    local i
    for i in 1 2 3 4 5; do
        pointer_to $(($1 + $3 * i / 5)) $(($2 + $4 * i / 5))
        sleep 0.1
    done
    sleep 0.3
    xdotool mouseup 1
}

screen_h=$(xwininfo -root | awk '/Height:/{print $2}')

# ---- the pill ----
# The backend's own harness shows its pill-like window (always on top, taking no focus) at
# once; the program shows its pill only to a signed-in user.
export ZELVON_HARNESS_SHOW_PILL=1
start_program pill "$BUILD/zelvon_desktop_harness" ""
unset ZELVON_HARNESS_SHOW_PILL
pill=$(window_of "$pid" main)
wait_map_state() {
    for _ in $(seq 1 50); do [ "$(map_state "$1")" = "$2" ] && return 0; sleep 0.2; done
    return 1
}
if [ -n "$pill" ] && wait_map_state "$pill" IsViewable; then
    props=$(xprop -id "$pill" _NET_WM_WINDOW_TYPE _NET_WM_STATE _NET_WM_DESKTOP WM_HINTS)
    missing=""
    for want in _NET_WM_WINDOW_TYPE_UTILITY _NET_WM_STATE_ABOVE _NET_WM_STATE_SKIP_TASKBAR _NET_WM_STATE_SKIP_PAGER \
        "accepts input or input focus: False"; do
        grep -qF -- "$want" <<<"$props" || missing="$missing $want"
    done
    # On every workspace: the sticky state or the desktop "all" (0xFFFFFFFF), as the manager
    # keeps it; i3 keeps it for itself.
    [ "$WM" = i3 ] || grep -qE '_NET_WM_STATE_STICKY|_NET_WM_DESKTOP\(CARDINAL\) = 4294967295' <<<"$props" ||
        missing="$missing sticky"
    [ -z "$missing" ] && ok "the pill is an overlay: utility type, above, sticky, off the task bar and pager, no focus" ||
        { not_ok "the pill is an overlay (missing:$missing)"; echo "$props"; }
    read -r _x py _w ph < <(geometry "$pill")
    [ $((py + ph)) -le $((screen_h - PANEL)) ] && ok "the pill stands clear of the panel" ||
        not_ok "the pill stands clear of the panel (bottom $((py + ph)), panel from $((screen_h - PANEL)))"
    shot pill

    # Another workspace: the pill is still there.
    if [ "$WM" = i3 ]; then i3-msg -q workspace 2 >/dev/null; else xdotool set_desktop 1; fi
    sleep 1
    shot pill-workspace-2
    [ "$WM" = i3 ] || xprop -root _NET_CURRENT_DESKTOP | grep -q '= 1$' || not_ok "the manager changes to workspace 2"
    [ "$(map_state "$pill")" = IsViewable ] && ok "the pill stays shown on another workspace" ||
        not_ok "the pill stays shown on another workspace ($(map_state "$pill"))"
    if [ "$WM" = i3 ]; then i3-msg -q workspace 1 >/dev/null; else xdotool set_desktop 0; fi
    sleep 0.5

    # The focus is the paste target's while the pointer rests on the pill.
    twid=$(xdotool search --all --pid "$target_pid" --name "zelvon paste target" | head -n1)
    xdotool windowactivate --sync "$twid" 2>/dev/null
    read -r px py pw ph < <(geometry "$pill")
    pointer_to $((px + pw / 2)) $((py + ph / 2))
    sleep 0.5
    xdotool key ctrl+shift+d
    if wait_for "$out" "[probe] main target $twid" 15; then
        ok "the foreground target is the focused window, not the pill under the pointer"
    else
        not_ok "the foreground target is the focused window (expected $twid)"
        grep -F "[probe] main target" "$out" | tail -n 2
    fi
    wait_for "$work/target.log" "text: zelvon probe paste" 15 && ok "the paste lands in the focused window" ||
        not_ok "the paste lands in the focused window"
else
    not_ok "the pill is shown on request ($(map_state "${pill:-0}"))"
    tail -n 20 "$err"
fi

stop_program
if [ "$WM" = i3 ]; then
    [ $failures -eq 0 ] || { echo "# $failures failed"; exit 1; }
    exit 0
fi

# ---- resize edges ----
# Signed out, the program opens its dashboard.
start_program dash "$BUILD/zelvon" ""
dash=$(window_of "$pid" dashboard)
if [ -n "$dash" ] && wait_map_state "$dash" IsViewable; then
    sleep 1
    read -r dx dy dw dh < <(geometry "$dash")
    drag $((dx + dw - 2)) $((dy + dh / 2)) 120 0
    wait_size "$dash" $((dw + 120)) "$dh" 6 && ok "the dashboard widens from its right edge" ||
        { not_ok "the dashboard widens from its right edge"; shot dashboard-edge; }
    read -r dx dy dw dh < <(geometry "$dash")
    drag $((dx + 2)) $((dy + 2)) 60 40
    wait_size "$dash" $((dw - 60)) $((dh - 40)) 6 && ok "the dashboard shrinks from its top-left corner" ||
        { not_ok "the dashboard shrinks from its top-left corner"; shot dashboard-corner; }
    read -r dx dy _w _h < <(geometry "$dash")
    # Away from the edges a press is the page's: the size stays.
    drag $((dx + 300)) $((dy + 300)) 50 50
    sleep 0.5
    read -r _x _y dw2 dh2 < <(geometry "$dash")
    [ "${dw2}x${dh2}" = "$((dw - 60))x$((dh - 40))" ] &&
        ok "a press inside the page resizes nothing" || not_ok "a press inside the page resizes nothing (${dw2}x${dh2})"
    shot dashboard
else
    not_ok "a second launch shows the dashboard"
fi
stop_program

start_program scratch "$BUILD/zelvon" dashboard:open_scratchpad
pad=$(window_of "$pid" scratchpad)
if [ -n "$pad" ] && wait_map_state "$pad" IsViewable; then
    # A signed-out start shows the dashboard too, perhaps after the scratchpad, and over it: the
    # drags need the scratchpad on top.
    sdash=$(window_of "$pid" dashboard) && wait_map_state "$sdash" IsViewable
    pad_on_top() {
        xdotool windowactivate --sync "$pad" 2>/dev/null
        xdotool windowraise "$pad" 2>/dev/null
        [ "$(xdotool getactivewindow 2>/dev/null)" = "$pad" ]
    }
    wait_until 20 pad_on_top || echo "# the scratchpad did not come on top (active: $(xdotool getactivewindow 2>/dev/null))"
    read -r sx sy sw sh < <(geometry "$pad")
    # Kept away from the panel, where some managers snap an edge to it.
    drag $((sx + sw / 2)) $((sy + sh - 2)) 0 30
    wait_size "$pad" "$sw" $((sh + 30)) 6 && ok "the scratchpad grows from its bottom edge" ||
        not_ok "the scratchpad grows from its bottom edge"
    read -r sx sy sw sh < <(geometry "$pad")
    # Far past its minimum: the manager stops at 480 x 560.
    drag $((sx + sw - 2)) $((sy + sh - 2)) -400 -400
    wait_size "$pad" 480 560 2 && ok "the scratchpad shrinks from its corner no smaller than its minimum" ||
        not_ok "the scratchpad shrinks from its corner no smaller than its minimum"
    shot scratchpad
else
    not_ok "the scratchpad is opened ($(map_state "${pad:-0}"))"
    tail -n 20 "$err"
fi
stop_program

[ $failures -eq 0 ] || { echo "# $failures failed"; exit 1; }
