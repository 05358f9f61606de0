#!/usr/bin/env bash
# The program's files are its user's alone: run as a fresh account with a home open to
# others (useradd's default here), without HOME and without XDG_RUNTIME_DIR (as under
# `su -c` or ssh without a login manager), a second account can read nothing the program
# wrote and plant nothing where it writes; nothing lands in /tmp; a profile folder of another
# owner is refused, and one of the user's own left open by an earlier version is closed.
# Usage: private_profile.sh BUILD_DIR. Needs root (it makes the two accounts); skips (77)
# otherwise.
set -u
BUILD=$(cd "$1" && pwd)
SRC=$(cd "$(dirname "$0")/../.." && pwd)
SELF="$SRC/tests/desktop/private_profile.sh"

[ "$(id -u)" = 0 ] || { echo "skipped: making the second account needs root"; exit 77; }
for tool in useradd userdel runuser Xvfb dbus-run-session xdotool xprop; do
    command -v "$tool" >/dev/null || { echo "skipped: needs $tool"; exit 77; }
done
# The program talks to the stand-in's loopback address: a private network namespace.
if [ -z "${ZELVON_PRIVATE_NETNS:-}" ] && command -v ip >/dev/null && unshare --net true 2>/dev/null; then
    export ZELVON_PRIVATE_NETNS=1
    exec unshare --net -- sh -c 'ip link set lo up && exec "$0" "$@"' "$SELF" "$1"
fi

# shellcheck source=tests/desktop/drive.sh
. "$SRC/tests/desktop/drive.sh"
failures=0
ok() { echo "ok - $*"; }
not_ok() { echo "not ok - $*"; failures=$((failures + 1)); }

id=$(sed -n 's/.*IDENTIFIER = "\(.*\)";/\1/p' "$SRC/shell/context/config.hpp")
[ -n "$id" ] || { echo "not ok - the program's identifier is read from its configuration"; exit 1; }

work=$(mktemp -d /tmp/zelvon-private.XXXXXX)
chmod 755 "$work"
owner="zvown$$" other="zvoth$$"
xvfb="" group=""
cleanup() {
    stop_owner
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    userdel "$owner" 2>/dev/null
    userdel "$other" 2>/dev/null
    if [ $failures -eq 0 ]; then rm -rf "$work"; else echo "# files kept in $work"; fi
}
trap cleanup EXIT
trap 'exit 1' TERM INT
ohome="$work/owner" xhome="$work/other"
useradd -M -d "$ohome" -s /bin/sh "$owner" || { echo "not ok - the owner's account is made"; exit 1; }
useradd -M -d "$xhome" -s /bin/sh "$other" || { echo "not ok - the second account is made"; exit 1; }
mkdir -p "$ohome" "$xhome"
chown "$owner:" "$ohome"
chown "$other:" "$xhome"
chmod 755 "$ohome" "$xhome"
# An earlier version left the profile folder open to everybody.
mkdir -p "$ohome/.local/share/$id"
chown -R "$owner:" "$ohome/.local"
chmod 755 "$ohome/.local/share/$id"

xvfb_start 1280x800x24 "$work/xvfb.log"
xvfb=$xvfb_pid display=$DISPLAY

# as_owner LOG [VAR=VALUE...]: the program as the owner, with a bare environment (no HOME,
# no XDG_RUNTIME_DIR) plus the settings given, in a process group of its own ($group).
as_owner() {
    local log=$1
    shift
    setsid runuser -u "$owner" -- env -i PATH="$PATH" DISPLAY="$display" ZELVON_PAGE_PROBE=1 ZELVON_MOCK_CAPTURE=1 \
        NO_AT_BRIDGE=1 "$@" dbus-run-session -- "$BUILD/zelvon" >"$log.out" 2>"$log.err" &
    group=$!
}
as_other() { runuser -u "$other" -- "$@"; }
running() { [ -n "$group" ] && kill -0 -- "-$group" 2>/dev/null; }
stop_owner() {
    [ -n "$group" ] || return 0
    kill -- "-$group" 2>/dev/null
    for _ in $(seq 1 50); do running || break; sleep 0.2; done
    kill -9 -- "-$group" 2>/dev/null
    wait "$group" 2>/dev/null
    group=""
}

before_tmp=$(find /tmp -maxdepth 2 -user "$owner" 2>/dev/null)
as_owner "$work/run1"
if wait_for "$work/run1.out" "[probe] main loaded" 120; then
    ok "the program starts without HOME and without XDG_RUNTIME_DIR"
else
    not_ok "the program starts without HOME and without XDG_RUNTIME_DIR"
    tail -n 20 "$work/run1.err"
fi
icon=""
for _ in $(seq 1 100); do
    icon=$(find "$ohome" -name tray-icon.png 2>/dev/null | head -n1)
    [ -n "$icon" ] && break
    sleep 0.2
done
case "$icon" in
    "$ohome/.cache/$id-runtime/"*) ok "the tray icon is written in the runtime folder inside the home" ;;
    *) not_ok "the tray icon is written in the runtime folder inside the home (found: ${icon:-nothing})" ;;
esac
[ -S "$ohome/.cache/$id-runtime/$id.instance" ] && ok "the single-instance socket is in the same folder" ||
    not_ok "the single-instance socket is in the same folder"

# What the program keeps: its profile, its cache and its runtime folder.
ours=("$ohome/.local/share/$id" "$ohome/.cache/$id" "$ohome/.cache/$id-runtime")
closed=1
for d in "${ours[@]}"; do
    m=$(stat -c '%a %U' "$d" 2>/dev/null)
    [ "$m" = "700 $owner" ] || { closed=0; echo "# $d: ${m:-missing}"; }
done
[ $closed = 1 ] && ok "the profile, cache and runtime folders are 0700 and the owner's (the open profile was closed)" ||
    not_ok "the profile, cache and runtime folders are 0700 and the owner's"
wait_for "$work/run1.out" "[probe] dashboard loaded" 60
# Whatever the engine wrote by now (local storage, cookies, caches) is inside them.
readable=$(as_other find "$ohome" -readable \( -type f -o -type s \) 2>/dev/null)
writable=$(as_other find "$ohome" -mindepth 1 -writable 2>/dev/null)
[ -z "$readable" ] && ok "the second account can read no file in the owner's home" ||
    { not_ok "the second account can read no file in the owner's home"; echo "$readable" | head -n 20; }
[ -z "$writable" ] && ok "the second account can write nowhere in the owner's home" ||
    { not_ok "the second account can write nowhere in the owner's home"; echo "$writable" | head -n 20; }
planted=1
for d in "${ours[@]}"; do
    as_other ln -s "$xhome/x" "$d/planted" 2>/dev/null && { planted=0; echo "# planted a link in $d"; }
done
[ $planted = 1 ] && ok "the second account cannot plant a link in the program's folders" ||
    not_ok "the second account cannot plant a link in the program's folders"
after_tmp=$(find /tmp -maxdepth 2 -user "$owner" 2>/dev/null | grep -v '/tmp/dbus-')
[ "$after_tmp" = "$before_tmp" ] && ok "nothing of the owner is put in /tmp" ||
    { not_ok "nothing of the owner is put in /tmp"; echo "$after_tmp"; }
stop_owner

# A data folder in a shared place whose profile folder another account made first.
shared="$work/shared"
mkdir -p "$shared"
chmod 1777 "$shared"
as_other mkdir -m 777 "$shared/$id" || not_ok "the second account makes its folder in the shared place"
as_owner "$work/run2" XDG_DATA_HOME="$shared"
end=$((SECONDS + 60))
while [ $SECONDS -lt $end ] && ! grep -q "belongs to another user" "$work/run2.err"; do sleep 0.2; done
# The program has ended once only the session bus of its dbus-run-session is left.
sleep_until=$((SECONDS + 20))
while [ $SECONDS -lt $sleep_until ] && pgrep -g "$group" -x zelvon >/dev/null; do sleep 0.2; done
if pgrep -g "$group" -x zelvon >/dev/null; then
    not_ok "a profile folder of another account is refused (the program runs on)"
    stop_owner
elif grep -q "belongs to another user" "$work/run2.err"; then
    ok "a profile folder of another account is refused with the reason"
else
    not_ok "a profile folder of another account is refused with the reason"
    tail -n 5 "$work/run2.err"
fi
[ -z "$(find "$shared/$id" -user "$owner" 2>/dev/null)" ] && ok "nothing is written into the other account's folder" ||
    not_ok "nothing is written into the other account's folder"

# A runtime folder that is not the user's alone is not used.
mkdir -m 777 "$work/open-run"
chown "$other:" "$work/open-run"
chmod 777 "$work/open-run"
stop_owner
as_owner "$work/run3" XDG_RUNTIME_DIR="$work/open-run"
wait_for "$work/run3.out" "[probe] main loaded" 120
for _ in $(seq 1 50); do [ -S "$ohome/.cache/$id-runtime/$id.instance" ] && break; sleep 0.2; done
# (The session's own services, started by the bus with its environment, may still use it.)
[ -z "$(find "$work/open-run" -name "$id*" 2>/dev/null)" ] && [ -S "$ohome/.cache/$id-runtime/$id.instance" ] &&
    ok "an open runtime folder is passed over for the home's" ||
    not_ok "an open runtime folder is passed over for the home's"
# The first run was stopped without its clean-up: its icon folder goes at this start.
for _ in $(seq 1 50); do [ -n "$(find "$ohome/.cache/$id-runtime" -name tray-icon.png)" ] && break; sleep 0.2; done
n=$(find "$ohome/.cache/$id-runtime" -mindepth 1 -maxdepth 1 -name "$id-tray-*" | wc -l)
[ "$n" = 1 ] && ok "the icon folder a stopped run left is removed at the next start" ||
    not_ok "the icon folder a stopped run left is removed at the next start ($n folders)"
stop_owner

[ $failures -eq 0 ] || { echo "# $failures failed"; exit 1; }
