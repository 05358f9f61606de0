#!/usr/bin/env bash
# The user is told the truth about the device's storage. The profile lives on a small
# filesystem of its own: a signed-in user types into a note, the disk fills, the scratchpad
# says so (in the user's language, with what to do) and keeps the text; once space is freed
# the next keys store the whole note again. A read-only profile shows that the storage cannot
# be used instead of a sign-in. A truncated storage file is set aside (kept under a new name)
# and the user is told.
# Usage: storage_faults.sh BUILD_DIR
set -u
BUILD=$(cd "$1" && pwd)
SRC=$(cd "$(dirname "$0")/../.." && pwd)
SELF="$SRC/tests/desktop/storage_faults.sh"

# The profile's filesystem is mounted in a mount namespace of this run alone.
if [ -z "${ZELVON_STORAGE_MOUNTNS:-}" ]; then
    if ! unshare --mount --propagation private true 2>/dev/null; then
        echo "# skipped: no mount namespace can be made here"
        exit 77
    fi
    export ZELVON_STORAGE_MOUNTNS=1
    exec unshare --mount --propagation private -- "$SELF" "$1"
fi
# shellcheck source=tests/desktop/drive.sh
. "$SRC/tests/desktop/drive.sh"
desktop_session STORAGE openbox 1600x900x24 "$SELF" "$@"

# ---- inside the display and the D-Bus session ----
shots="$BUILD/desktop-test"
mkdir -p "$shots" "$BUILD/desktop-cache"
failures=0
ok() { echo "ok - $*"; }
not_ok() { echo "not ok - $*"; failures=$((failures + 1)); }
shot() { import -window root "$shots/storage-$1.png" 2>/dev/null && echo "# screenshot: $shots/storage-$1.png"; }

export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export XDG_CACHE_HOME="$BUILD/desktop-cache" GST_REGISTRY="$BUILD/desktop-cache/gstreamer-registry.bin"
export ZELVON_PAGE_PROBE=ui ZELVON_MOCK_CAPTURE=1 NO_AT_BRIDGE=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
# The profile's own small filesystem.
if ! mount -t tmpfs -o size=40m,mode=0700 zelvon-profile "$XDG_DATA_HOME"; then
    echo "# skipped: a tmpfs cannot be mounted here"
    exit 77
fi
lsdir="$XDG_DATA_HOME/example.zelvon.desktop/localstorage"


email="storage@zelvon.test" password="storage-pass-1"
slog="$work/standin.log"
pid=""
finish() {
    kill $pid $standin 2>/dev/null
    wait $pid $standin 2>/dev/null
    # The profile's filesystem goes with this run: a failed run keeps a copy of it.
    [ $failures -eq 0 ] || cp -a "$XDG_DATA_HOME" "$work/profile-kept"
    umount "$XDG_DATA_HOME"
    echo "# $failures failed"
    [ $failures -eq 0 ]
    exit $?
}
user=""
standin_start "$slog" && user=$(standin_user "$email" "$password")
note_rows() {
    node -e '
        const [user] = process.argv.slice(1);
        const now = new Date().toISOString();
        console.log(JSON.stringify({ rows: { scratchpad_notes: [{ id: crypto.randomUUID(), user_id: user, title: "Catatan disk",
          content: "<div>Catatan disk</div><div>Baris catatan uji penyimpanan.</div>", content_format: "html", pinned: false,
          created_at: now, updated_at: now }] } }));' "$1"
}
if [ -z "$user" ] || ! standin_call POST /__standin/seed "$(note_rows "$user")" >/dev/null; then
    not_ok "the stand-in starts with the user and a note"; cat "$slog"; finish
fi

quit_program() {
    tray_menu_click "$pid" "Keluar dari Zelvon AI" || kill "$pid"
    wait_until 30 eval '! kill -0 "$pid" 2>/dev/null' || { not_ok "$1: the program ends"; kill -9 "$pid"; }
    wait $pid 2>/dev/null
    pid=""
}

# ---- the first start: the user signs in; the note comes down into the small profile ----
out="$work/sign-in.log"
first_sign_in "$out" "$email" "$password" "Baris catatan uji penyimpanan"
case $? in
    1) not_ok "the user signs in"; finish ;;
    2) not_ok "the note comes down into local storage"; finish ;;
esac
ok "the user signs in and the note is stored in the small profile"
quit_program "the first run"

# ---- the disk fills while the user types ----
out="$work/full.log"
start_zelvon "$out" ZELVON_PROBE_CALL=dashboard:open_scratchpad
if ! wait_for "$out" "[probe] dashboard called open_scratchpad" 90; then
    not_ok "the scratchpad opens"; show_page "$out" dashboard; finish
fi
wait_until 30 eval 'pad=$(window_of "$pid" scratchpad) && [ "$(map_state "$pad")" = IsViewable ]'
wait_control "$out" scratchpad button-button "Catatan disk" 60 >/dev/null
focused=0
for _ in $(seq 1 5); do
    read -r _ _ pw ph < <(geometry "$pad")
    xdotool windowactivate --sync "$pad" 2>/dev/null
    xdotool mousemove --window "$pad" $((pw * 2 / 3)) $((ph / 3)) click 1
    if wait_until 10 eval 'grep -F "[probe] scratchpad focus " "$out" | tail -n 1 | grep -qF "[probe] scratchpad focus div"'; then
        focused=1
        break
    fi
done
[ $focused = 1 ] || { not_ok "the note takes the focus"; show_page "$out" scratchpad; finish; }
xdotool key ctrl+Home
xdotool type --delay 40 "SPACEtyped "
if wait_until 30 eval '[ "$(stored_count "SPACEtyped ")" -ge 1 ]'; then
    ok "with space on the disk what is typed is stored"
else
    not_ok "with space on the disk what is typed is stored"
fi
# Fill the profile's filesystem to the last block.
dd if=/dev/zero of="$XDG_DATA_HOME/filler" bs=1M 2>/dev/null
xdotool type --delay 40 "FULLtyped "
if wait_notice "$out" scratchpad "Disk penuh" 30; then
    ok "a full disk is shown as a failed device save, with what to do"
else
    not_ok "a full disk is shown as a failed device save, with what to do"
fi
notices=$(notices_of "$out" scratchpad)
case "$notices" in *"Perubahan lokal tetap tersimpan"*) not_ok "no text claims local changes are saved: \"$notices\"" ;; *) ok "no text claims local changes are saved" ;; esac
case "$notices" in *"Kosongkan ruang disk"*) ok "the notice says to free disk space" ;; *) not_ok "the notice says to free disk space: \"$notices\"" ;; esac
wait_until 20 grep -qF -- "FULLtyped" "$out" && ok "the text typed on a full disk stays on screen" || not_ok "the text typed on a full disk stays on screen"
shot full
# Space is freed; the next keys store the whole note again, and the notice goes.
rm -f "$XDG_DATA_HOME/filler"
xdotool type --delay 40 "FREEDtyped "
if wait_until 30 eval 'case "$(notices_of "$out" scratchpad)" in *"Disk penuh"*) false ;; *) true ;; esac'; then
    ok "the notice goes once the disk takes writes again"
else
    not_ok "the notice goes once the disk takes writes again"; show_page "$out" scratchpad
fi
quit_program "the full-disk run"
for mark in "FULLtyped " "FREEDtyped " "SPACEtyped "; do
    [ "$(stored_count "$mark")" -ge 1 ] && ok "\"$mark\" is in local storage after the restart" ||
        not_ok "\"$mark\" is in local storage after the restart"
done

# ---- a read-only profile ----
mount -o remount,ro "$XDG_DATA_HOME"
out="$work/read-only.log"
start_zelvon "$out"
if wait_screen "$out" dashboard "storage-unusable" 90; then
    ok "a read-only profile is reported, not shown as signed out"
else
    not_ok "a read-only profile is reported, not shown as signed out"
fi
case "$(screen_of "$out" dashboard)" in *AuthScreen* | *SignedOutRoot*) not_ok "the read-only profile shows no sign-in" ;; esac
wait_until 30 eval 'dash=$(window_of "$pid" dashboard) && [ "$(map_state "$dash")" = IsViewable ]' &&
    ok "the dashboard with the report is on screen" || not_ok "the dashboard with the report is on screen"
shot read-only
quit_program "the read-only run"
mount -o remount,rw "$XDG_DATA_HOME"

# ---- a truncated storage file ----
file=$(ls "$lsdir"/*.localstorage | head -n1)
size=$(stat -c %s "$file")
truncate -s $((size / 2 + 100)) "$file"
out="$work/truncated.log"
start_zelvon "$out"
if wait_notice "$out" dashboard "disisihkan" 90; then
    ok "the set-aside storage file is reported"
else
    not_ok "the set-aside storage file is reported"
fi
wait_screen "$out" dashboard "AuthScreen" 60 >/dev/null || wait_screen "$out" dashboard "OnboardingSteps" 5 >/dev/null
kept=$(ls "$lsdir" | grep -c '\.localstorage\.damaged-[0-9]\{8\}T[0-9]\{6\}Z$')
[ "$kept" = 1 ] && ok "the damaged file is kept under a name with the time" || { not_ok "the damaged file is kept (found $kept)"; ls -l "$lsdir"; }
[ "$(stat -c %s "$lsdir"/*.damaged-* 2>/dev/null | head -n1)" = $((size / 2 + 100)) ] && ok "the kept file is the damaged one, untouched" ||
    not_ok "the kept file is the damaged one, untouched"
shot set-aside
quit_program "the truncated run"
# Reported once: the next start says nothing more.
out="$work/after.log"
start_zelvon "$out"
wait_screen "$out" dashboard "AuthScreen" 90 >/dev/null
case "$(notices_of "$out" dashboard)" in *disisihkan*) not_ok "the set-aside file is reported once" ;; *) ok "the set-aside file is reported once" ;; esac
quit_program "the last run"
finish
