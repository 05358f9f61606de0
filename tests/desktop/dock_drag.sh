#!/usr/bin/env bash
# The pill's pixels on the screen, without and then with a compositing manager, over a window of
# one colour: around the idle and the expanded capsule the desktop shows (no black box of clear
# margins); mid-drag the screen shows the overlay's drop targets, the preview at the pointer and
# the desktop everywhere else, with nothing black and nothing left where the preview was. The
# screenshots stay in the build folder. Usage: dock_drag.sh BUILD_DIR [openbox|xfwm4]
set -u
BUILD=$(cd "$1" && pwd)
WM=${2:-openbox}
SRC=$(cd "$(dirname "$0")/../.." && pwd)
SELF="$SRC/tests/desktop/dock_drag.sh"

# shellcheck source=tests/desktop/drive.sh
. "$SRC/tests/desktop/drive.sh"
desktop_needs "$WM" xcompmgr xterm xdotool xwininfo xprop import convert python3 node
# xfwm4 is started inside, with its own compositor off.
if [ "$WM" = xfwm4 ]; then desktop_session DOCKDRAG none 1600x900x24 "$SELF" "$@"; else desktop_session DOCKDRAG "$WM" 1600x900x24 "$SELF" "$@"; fi

# ---- inside the display and the D-Bus session ----
shots="$BUILD/desktop-test"
mkdir -p "$shots" "$BUILD/desktop-cache" "$work/pixels"
failures=0
ok() { echo "ok - dock drag, $WM: $*"; }
not_ok() { echo "not ok - dock drag, $WM: $*"; failures=$((failures + 1)); }
pids=()
finish() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
}
trap finish EXIT
if [ "$WM" = xfwm4 ]; then
    xfwm4 --compositor=off >"$work/xfwm4.log" 2>&1 &
    pids+=($!)
    wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
    wait_until 60 wm_up || { not_ok "xfwm4 starts"; cat "$work/xfwm4.log"; exit 1; }
fi

# shape_box WINDOW: "x y width height" of the window's shape, relative to the window.
shape_box() {
    xwininfo -shape -id "$1" 2>/dev/null |
        sed -n 's/.*Window shape extents: *\([0-9]*\)x\([0-9]*\)+\(-\{0,1\}[0-9]*\)+\(-\{0,1\}[0-9]*\).*/\3 \4 \1 \2/p'
}
read -r screen_w screen_h < <(xwininfo -root | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w, h}')

# The desktop under the pill: a window of one known colour over the whole screen.
BACKDROP="#2f6f4f"
xterm -bg "$BACKDROP" -fg "$BACKDROP" -cr "$BACKDROP" -b 0 +sb -geometry 80x24+0+0 -title "zelvon backdrop" -e sleep 3600 &
pids+=($!)
backdrop=""
for _ in $(seq 1 100); do backdrop=$(xdotool search --name "zelvon backdrop" 2>/dev/null | head -n1) && [ -n "$backdrop" ] && break; sleep 0.1; done
[ -n "$backdrop" ] || { not_ok "the backdrop window shows"; exit 1; }
xdotool windowmove "$backdrop" 0 0 windowsize "$backdrop" "$screen_w" "$screen_h"
sleep 1
# The pictures are checked where the backdrop's own pixels are (not its frame), on the screen.
read -r bx by bw bh < <(geometry "$backdrop")
CHECK_AREA="$((bx > 0 ? bx + 2 : 2)) $((by > 0 ? by + 2 : 2)) $((bx + bw < screen_w ? bx + bw - 2 : screen_w - 2)) $((by + bh < screen_h ? by + bh - 2 : screen_h - 2))"
export CHECK_AREA

# shot NAME: the screen as it is shown (with a compositing manager, what it composed).
grab() { import -window root -depth 8 "$work/pixels/$1.ppm" 2>/dev/null; }
shot() { grab "$1" && convert "$work/pixels/$1.ppm" "$shots/dock-drag-$WM-$1.png" 2>/dev/null; }

# check_picture NAME MODE ARGS...: compares the screenshot with the picture the page should
# give (see the modes below); prints what differs; fails when anything does.
check_picture() {
    python3 - "$work/pixels/$1.ppm" "$BACKDROP" "${@:2}" <<'PY'
import sys
import os
path, backdrop_hex, mode, *args = sys.argv[1:]
data = open(path, "rb").read()
# P6 header: magic, width, height, maxval, one whitespace byte, then the pixels.
fields, pos = [], 0
while len(fields) < 4:
    while data[pos:pos + 1].isspace(): pos += 1
    if data[pos:pos + 1] == b"#":
        pos = data.index(b"\n", pos)
        continue
    end = pos
    while not data[end:end + 1].isspace(): end += 1
    fields.append(data[pos:end]); pos = end
pos += 1
W, H = int(fields[1]), int(fields[2])
px = lambda x, y: tuple(data[pos + 3 * (y * W + x):pos + 3 * (y * W + x) + 3])
hexc = lambda h: (int(h[1:3], 16), int(h[3:5], 16), int(h[5:7], 16))
backdrop = hexc(backdrop_hex)
near = lambda c, e, tol: all(abs(a - b) <= tol for a, b in zip(c, e))
black = lambda c: max(c) < 40

def inside(box, x, y, m):  # box (l, t, r, b) shrunk by m (grown when negative)
    return box[0] + m <= x < box[2] - m and box[1] + m <= y < box[3] - m

if mode == "drag":
    # The overlay over the monitor: the three drop targets (the active one lighter), the
    # preview at the cursor, and the desktop everywhere else: nothing black, no preview left
    # where the cursor was before.
    cx, cy = int(args[0]), int(args[1])
    active = args[2]
    ghosts = [tuple(map(int, g.split(","))) for g in args[3:]]
    gap = 18
    targets = {
        "bottom-center": ((W - 92) // 2, H - gap - 42, (W - 92) // 2 + 92, H - gap),
        "left-center": (gap, (H - 92) // 2, gap + 42, (H - 92) // 2 + 92),
        "right-center": (W - gap - 42, (H - 92) // 2, W - gap, (H - 92) // 2 + 92),
    }
    pw, ph = (30, 54) if active in ("left-center", "right-center") else (54, 30)
    preview = (cx - pw // 2, cy - ph // 2, cx + pw // 2, cy + ph // 2)
    expect = {"preview": hexc("#171717"), "active target": hexc("#737373"), "target": hexc("#262626"), "desktop": backdrop}
    counts = {k: [0, 0] for k in expect}
    black_desktop = 0
    ax0, ay0, ax1, ay1 = map(int, os.environ["CHECK_AREA"].split())
    for y in range(ay0, ay1, 2):
        for x in range(ax0, ax1, 2):
            boxes = [preview] + list(targets.values())
            if any(inside(b, x, y, -3) and not inside(b, x, y, 6) for b in boxes):
                continue  # edges, corners and borders: left out
            if inside(preview, x, y, 6): kind = "preview"
            elif any(inside(b, x, y, 6) for b in targets.values()):
                kind = "active target" if inside(targets[active], x, y, 6) else "target"
            else: kind = "desktop"
            c = px(x, y)
            counts[kind][0] += 1
            if not near(c, expect[kind], 28):
                counts[kind][1] += 1
                if kind == "desktop" and black(c): black_desktop += 1
    ghost_left = []
    for gx, gy in ghosts:
        if not inside(preview, gx, gy, -40) and not near(px(gx, gy), backdrop, 28):
            ghost_left.append(f"{gx},{gy}={px(gx, gy)}")
    print("; ".join(f"{k}: {v[1]} of {v[0]} differ" for k, v in counts.items()),
          f"; black where the desktop shows: {black_desktop}; left behind at the old positions: {ghost_left or 'nothing'}")
    bad = sum(v[1] for v in counts.values())
    sys.exit(0 if bad <= 20 and not ghost_left and counts["preview"][0] > 0 else 1)

if mode == "ring":
    # Around a painted box: from 2 to 8 pixels out, the desktop (a shadow may darken it a little).
    l, t, r, b, tol = map(int, args)
    box = (l, t, r, b)
    total = differ = dark = 0
    for y in range(t - 8, b + 8):
        for x in range(l - 8, r + 8):
            if inside(box, x, y, -2) or not (0 <= x < W and 0 <= y < H): continue
            c = px(x, y); total += 1
            if not near(c, backdrop, tol):
                differ += 1
                dark += black(c)
    print(f"{differ} of {total} pixels around it are not the desktop's, {dark} of them black")
    sys.exit(0 if differ <= total // 50 else 1)
PY
}

# ---- the program, signed in, its pill shown ----
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$BUILD/desktop-cache/dock-drag"
export GST_REGISTRY="$BUILD/desktop-cache/gstreamer-registry.bin"
export ZELVON_MOCK_CAPTURE=1 NO_AT_BRIDGE=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
email="drag@zelvon.test" password="drag-pass-1"
HOST=127.0.0.1 PORT=8787 STANDIN_DB=":memory:" node "$SRC/tools/standin/src/main.js" >"$work/standin.log" 2>&1 &
pids+=($!)
if ! wait_for "$work/standin.log" "standin listening" 30 ||
    ! standin_call POST /__standin/seed "{\"users\":[{\"email\":\"$email\",\"password\":\"$password\"}]}" >/dev/null; then
    not_ok "the stand-in starts"
    cat "$work/standin.log"
    exit 1
fi
out="$work/sign-in.log"
ZELVON_PAGE_PROBE=ui "$BUILD/zelvon" >"$out" 2>"$work/sign-in.err" &
pid=$!
pids+=($pid)
dash=""
for _ in $(seq 1 300); do dash=$(window_of "$pid" dashboard) && break; sleep 0.2; done
if [ -z "$dash" ] || ! sign_in_through_dashboard "$out" "$dash" "$email" "$password"; then
    not_ok "the user signs in"
    tail -n 20 "$work/sign-in.err"
    exit 1
fi
sleep 3  # the session reaches the web engine's storage
tray_menu_click "$pid" "Keluar dari Zelvon AI" || kill "$pid"
wait "$pid" 2>/dev/null

out="$work/out.log"
ZELVON_PAGE_PROBE=1 "$BUILD/zelvon" >"$out" 2>"$work/err.log" &
pid=$!
pids+=($pid)
pill=""
for _ in $(seq 1 300); do pill=$(window_of "$pid" main) && break; sleep 0.2; done
pill_shown() { [ "$(map_state "$pill")" = IsViewable ] && [ -n "$(shape_box "$pill")" ]; }
if [ -z "$pill" ] || ! wait_for "$out" "[probe] main loaded" 120 || ! wait_until 60 pill_shown; then
    not_ok "the signed-in program shows its pill"
    tail -n 20 "$work/err.log"
    exit 1
fi
# The dashboard out of the way.
dash=$(window_of "$pid" dashboard) && xdotool windowunmap "$dash" 2>/dev/null

pill_box() {  # on the screen
    local gx gy gw gh x y w h
    read -r gx gy gw gh < <(geometry "$pill")
    read -r x y w h < <(shape_box "$pill")
    [ -n "$h" ] && echo "$((gx + x)) $((gy + y)) $w $h"
}
shape_at_most() { local x y w h; read -r x y w h < <(shape_box "$pill"); [ -n "$h" ] && [ "$w" -le "$1" ] && [ "$h" -le "$1" ]; }
collapsed() { [ "$(map_state "$pill")" = IsViewable ] && shape_at_most 80; }
expanded() { [ "$(map_state "$pill")" = IsViewable ] && ! shape_at_most 80; }
stretched() { local x y w h; read -r x y w h < <(geometry "$pill"); [ "${w:-0}" -gt 480 ]; }
since() { tail -n +"$(($1 + 1))" "$out" | grep -qF -- "$2"; }
# shows_preview X Y: the screen shows the preview's colour at the point.
shows_preview() {
    grab probe
    python3 - "$work/pixels/probe.ppm" "$1" "$2" <<'PY'
import sys
d = open(sys.argv[1], "rb").read()
parts = d.split(b"\n", 3)
w = int(parts[1].split()[0])
x, y = int(sys.argv[2]), int(sys.argv[3])
c = d[len(b"\n".join(parts[:3])) + 1 + 3 * (y * w + x):][:3]
sys.exit(0 if max(abs(a - 0x17) for a in c) <= 28 else 1)
PY
}
# settled NAME: two screenshots half a second apart are the same; the last is kept as NAME.
settled() {
    grab "$1.a" && sleep 0.5 && shot "$1" && cmp -s "$work/pixels/$1.a.ppm" "$work/pixels/$1.ppm"
}

# one_round NAME MARGIN TOLERANCE: the idle and the expanded pill, then a drag across the
# monitor, pictures of it mid-drag, and the drop at the bottom.
one_round() {
    local round=$1 margin=$2 tol=$3 x y w h px py mark cy verdict
    wait_until 30 collapsed || { not_ok "$round: the pill is collapsed ($(shape_box "$pill"))"; return 1; }
    sleep 2  # its animations end
    # The collapsed capsule's bar (42 x 12) sits in the middle of its box.
    read -r x y w h < <(pill_box)
    shot "$round-idle"
    if verdict=$(check_picture "$round-idle" ring $((x + w / 2 - 21)) $((y + h / 2 - 6)) $((x + w / 2 + 21)) $((y + h / 2 + 6)) "$tol"); then
        ok "$round: around the idle pill the desktop shows: $verdict"
    else
        not_ok "$round: around the idle pill the desktop shows: $verdict (screenshot $shots/dock-drag-$WM-$round-idle.png)"
    fi
    pointer_to $((x + w / 2)) $((y + h / 2))
    wait_until 20 expanded || { not_ok "$round: the pointer over the pill expands it"; return 1; }
    # Its box once it has grown, before the pointer moves onto a button (whose tooltip would
    # add to it); then the pointer rests on the capsule's bare rim, where a drag starts.
    sleep 1
    read -r x y w h < <(pill_box)
    px=$((x + margin + 3)) py=$((y + h / 2))
    pointer_to "$px" "$py"
    sleep 1.5
    shot "$round-expanded"
    if verdict=$(check_picture "$round-expanded" ring $((x + margin)) $((y + margin)) $((x + w - margin)) $((y + h - margin)) "$tol"); then
        ok "$round: around the expanded pill the desktop shows: $verdict"
    else
        not_ok "$round: around the expanded pill the desktop shows: $verdict (screenshot $shots/dock-drag-$WM-$round-expanded.png)"
    fi

    # A press on the rim, and away: the drag.
    mark=$(wc -l <"$out")
    xdotool mousedown 1 mousemove $((px + 10)) $((py - 10))
    if ! wait_until 20 stretched; then
        xdotool mouseup 1
        not_ok "$round: pressing and moving on the pill starts a dock drag ($(geometry "$pill"))"
        return 1
    fi
    local ax=$((screen_w / 5)) bx=$((screen_w * 4 / 5)) cx=$((screen_w / 2)) ay=$((screen_h / 2 - 100)) by=$((screen_h / 2 + 100))
    cy=$((screen_h / 3))
    pointer_to "$ax" "$ay"
    wait_until 20 shows_preview "$ax" "$ay" || not_ok "$round: the preview follows the pointer to the left"
    pointer_to "$bx" "$by"
    wait_until 20 shows_preview "$bx" "$by" || not_ok "$round: the preview follows the pointer to the right"
    pointer_to "$cx" "$cy"
    if wait_until 20 shows_preview "$cx" "$cy" && wait_until 20 settled "$round-mid-drag"; then
        if verdict=$(check_picture "$round-mid-drag" drag "$cx" "$cy" bottom-center "$ax,$ay" "$bx,$by"); then
            ok "$round: mid-drag the screen shows the overlay's targets, the preview and the desktop: $verdict"
        else
            not_ok "$round: mid-drag the screen shows the overlay's targets, the preview and the desktop: $verdict (screenshot $shots/dock-drag-$WM-$round-mid-drag.png)"
        fi
    else
        shot "$round-mid-drag"
        not_ok "$round: the preview stands at the pointer mid-drag (screenshot $shots/dock-drag-$WM-$round-mid-drag.png)"
    fi
    pointer_to "$cx" $((screen_h - 100))
    wait_until 20 since "$mark" '"preset":"bottom-center"'
    xdotool mouseup 1
    if wait_until 30 since "$mark" '"finished":true' && wait_until 30 collapsed; then
        ok "$round: the drop docks the pill at the bottom"
    else
        not_ok "$round: the drop docks the pill at the bottom ($(geometry "$pill"), shape $(shape_box "$pill"))"
        return 1
    fi
    pointer_to 5 $((screen_h / 2))
}

one_round plain 0 28

xcompmgr >"$work/xcompmgr.log" 2>&1 &
pids+=($!)
composited() { "$BUILD/zelvon_window_shot" "$pill" "$work/pixels/cm.pam" 2>/dev/null | grep -q "composited 1"; }
# Composited, the idle pill's shape is its visible box again: the capsule and 8 pixels around it.
wider() { local x y w h; read -r x y w h < <(shape_box "$pill"); [ "${w:-0}" -ge 60 ]; }
if wait_until 30 composited && wait_until 30 wider; then
    one_round composited 8 40
else
    not_ok "a compositing manager runs and the pill's shape is its visible box again ($(shape_box "$pill"))"
fi

[ $failures -eq 0 ] || { echo "# $failures failed; screenshots in $shots"; exit 1; }
