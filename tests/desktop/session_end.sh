#!/usr/bin/env bash
# The end of a session loses nothing typed: a signed-in user types into a long note (one whose
# writes wait for a pause in typing) and the program is sent SIGTERM, SIGHUP or SIGINT 0.1 s
# after the last key, as a logout, a closed terminal or Ctrl+C does; it ends with 0 and the
# typed text is in the program's local storage afterwards. The tray's quit goes the same way.
# Usage: session_end.sh BUILD_DIR
set -u
BUILD=$(cd "$1" && pwd)
SRC=$(cd "$(dirname "$0")/../.." && pwd)
SELF="$SRC/tests/desktop/session_end.sh"

# shellcheck source=tests/desktop/drive.sh
. "$SRC/tests/desktop/drive.sh"
desktop_session SESSION openbox 1600x900x24 "$SELF" "$@"

# ---- inside the display and the D-Bus session ----
shots="$BUILD/desktop-test"
mkdir -p "$shots" "$BUILD/desktop-cache"
failures=0
ok() { echo "ok - $*"; }
not_ok() { echo "not ok - $*"; failures=$((failures + 1)); }

# One profile for every run: the user signs in once, each later start finds the session stored.
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export XDG_CACHE_HOME="$BUILD/desktop-cache" GST_REGISTRY="$BUILD/desktop-cache/gstreamer-registry.bin"
export ZELVON_PAGE_PROBE=ui ZELVON_MOCK_CAPTURE=1 NO_AT_BRIDGE=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
chmod 700 "$XDG_RUNTIME_DIR"


email="session@zelvon.test" password="session-pass-1"
slog="$work/standin.log"
pid=""
finish() {
    kill $pid $standin 2>/dev/null
    wait $pid $standin 2>/dev/null
    echo "# $failures failed"
    [ $failures -eq 0 ]
    exit $?
}
user=""
standin_start "$slog" && user=$(standin_user "$email" "$password")
# The long note: over 64 KiB, its first line its title.
note_rows() {
    node -e '
        const [user] = process.argv.slice(1);
        const line = "<div>Baris panjang catatan uji akhir sesi, cukup untuk melewati batas tulis yang ditunda.</div>";
        const content = "<div>Catatan panjang</div>" + line.repeat(Math.ceil(80000 / line.length));
        const now = new Date().toISOString();
        console.log(JSON.stringify({ rows: { scratchpad_notes: [{ id: crypto.randomUUID(), user_id: user, title: "Catatan panjang",
          content, content_format: "html", pinned: false, created_at: now, updated_at: now }] } }));' "$1"
}
if [ -z "$user" ] || ! standin_call POST /__standin/seed "$(note_rows "$user")" >/dev/null; then
    not_ok "the stand-in starts with the user and a long note"; cat "$slog"; finish
fi

# The first start: the user signs in; the long note comes down from the stand-in.
out="$work/sign-in.log"
first_sign_in "$out" "$email" "$password" "Baris panjang catatan uji"
case $? in
    1) not_ok "the user signs in"; finish ;;
    2) not_ok "the long note comes down into local storage"; finish ;;
esac
ok "the user signs in and the long note is stored on the device"
tray_menu_click "$pid" "Keluar dari Zelvon AI" || kill "$pid"
wait_until 30 eval '! kill -0 "$pid" 2>/dev/null' || not_ok "the first run ends"
wait $pid 2>/dev/null

# type_then TAG MARK SIGNAL: a start that opens the scratchpad, a click into the long note, MARK
# typed at its start, and SIGNAL (or the tray's quit) 0.1 s after the last key.
type_then() {
    local tag=$1 mark=$2 how=$3 pad="" code
    out="$work/$tag.log"
    start_zelvon "$out" ZELVON_PROBE_CALL=dashboard:open_scratchpad
    if ! wait_for "$out" "[probe] dashboard called open_scratchpad" 90; then
        not_ok "$tag: the scratchpad opens"; show_page "$out" dashboard; kill $pid; wait $pid; return
    fi
    wait_until 30 eval 'pad=$(window_of "$pid" scratchpad) && [ "$(map_state "$pad")" = IsViewable ]'
    local pw ph focused=0
    # The note has its text once the sidebar lists it by its title.
    wait_control "$out" scratchpad button-button "Catatan panjang" 60 >/dev/null
    for _ in $(seq 1 5); do
        read -r _ _ pw ph < <(geometry "$pad")
        xdotool windowactivate --sync "$pad" 2>/dev/null
        xdotool mousemove --window "$pad" $((pw * 2 / 3)) $((ph * 2 / 3)) click 1
        if wait_until 10 eval 'grep -F "[probe] scratchpad focus " "$out" | tail -n 1 | grep -qF "[probe] scratchpad focus div"'; then
            focused=1
            break
        fi
    done
    if [ $focused = 0 ]; then
        not_ok "$tag: the long note takes the focus"; show_page "$out" scratchpad; kill $pid; wait $pid; return
    fi
    # The mark, until the page shows it (in its title, the note's first line); then a space, the
    # last key, whose write waits for a pause in typing that never comes.
    xdotool key ctrl+Home
    xdotool type --delay 40 "$mark"
    if ! wait_until 60 grep -qF -- "$mark" "$out"; then
        not_ok "$tag: the page shows what was typed"; show_page "$out" scratchpad
    fi
    [ "$how" = TERM ] && import -window root "$shots/session-end-typed.png" 2>/dev/null && echo "# screenshot: $shots/session-end-typed.png"
    xdotool key space
    sleep 0.1
    if [ "$how" = tray ]; then
        tray_menu_click "$pid" "Keluar dari Zelvon AI" || not_ok "$tag: the tray's quit item"
    else
        kill -s "$how" "$pid"
    fi
    wait_until 30 eval '! kill -0 "$pid" 2>/dev/null'
    wait $pid
    code=$?
    [ $code -eq 0 ] && ok "$tag: the program ends with 0" || { not_ok "$tag: the program ends with 0 (got $code)"; tail -n 5 "$out.err"; }
    local times
    times=$(stored_count "$mark ")
    [ "$times" -ge 1 ] && ok "$tag: what was typed 0.1 s before the end is in local storage" ||
        { not_ok "$tag: what was typed 0.1 s before the end is in local storage (found $times times)"; show_page "$out" scratchpad; }
}

type_then sigterm "TERMtyped" TERM
type_then sighup "HUPtyped" HUP
type_then sigint "INTtyped" INT
type_then tray "TRAYtyped" tray

# Every mark is still there after the last run: no run undid an earlier one.
all=1
for mark in TERMtyped HUPtyped INTtyped TRAYtyped; do
    [ "$(stored_count "$mark ")" -ge 1 ] || all=0
done
[ $all = 1 ] && ok "every run's text is kept" || not_ok "every run's text is kept"
pid=""
finish
