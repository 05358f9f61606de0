#!/usr/bin/env bash
# The global shortcut and the paste on several keyboard layouts, on a real X server: the
# shortcut stays on the key it was recorded on (its place on a US keyboard), in every state of
# Caps, Num and Scroll Lock, also after the lock keys move to other modifiers; Ctrl+V reaches a
# GTK entry, a browser and a terminal on every layout. Usage: layouts.sh BUILD_DIR
set -u
BUILD=$(cd "$1" && pwd)
SRC=$(cd "$(dirname "$0")/../.." && pwd)
SELF="$SRC/tests/desktop/layouts.sh"

# shellcheck source=tests/desktop/drive.sh
. "$SRC/tests/desktop/drive.sh"
desktop_needs openbox xdotool xprop setxkbmap xkbcomp xterm chromium
desktop_session LAYOUTS openbox 1280x800x24 "$SELF" "$@"

# ---- inside the display and the D-Bus session ----
failures=0
ok() { echo "ok - $*"; }
not_ok() { echo "not ok - $*"; failures=$((failures + 1)); }
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; }
trap cleanup EXIT

lines() { wc -l <"$1"; }
# seen_since FILE MARK TEXT: the fixed text is in the file after its first MARK lines.
seen_since() { tail -n +"$(($2 + 1))" "$1" | grep -qF -- "$3"; }

# Keycodes of the evdev keymap Xvfb starts with: places on the keyboard, not letters.
KC_CTRL=37 KC_SHIFT=50 KC_CAPS=66 KC_NUM=77 KC_SCROLL=78
KC_D=40 KC_Y=29 KC_Z=52 KC_H=43

probe_out="$work/probe.out"
mkfifo "$work/probe.in"
"$BUILD/zelvon_layout_probe" "CommandOrControl+Shift+D" "CommandOrControl+Shift+Y" \
    <"$work/probe.in" >"$probe_out" 2>"$work/probe.err" &
pids+=($!)
exec 6>"$work/probe.in"
ask() {  # ask SECONDS ANSWER COMMAND...: sends the command, waits for an answer line starting so
    local secs=$1 answer=$2 mark
    shift 2
    mark=$(lines "$probe_out")
    echo "$*" >&6
    wait_until "$secs" seen_since "$probe_out" "$mark" "$answer" || return 1
    tail -n +"$((mark + 1))" "$probe_out" | grep -F -- "$answer" | head -n1
}
if ! wait_until 30 grep -q "registered CommandOrControl+Shift+Y\|refused" "$probe_out"; then
    echo "# the probe did not start:"; cat "$probe_out" "$work/probe.err"; exit 1
fi

# fires NAME KEYCODES...: pressing the keys reports NAME pressed and released.
fires() {
    local name=$1 mark
    shift
    mark=$(lines "$probe_out")
    ask 10 "keys sent" keys "$@" >/dev/null || return 1
    wait_until 5 seen_since "$probe_out" "$mark" "shortcut Released $name" &&
        seen_since "$probe_out" "$mark" "shortcut Pressed $name"
}
# stays_quiet KEYCODES...: pressing the keys reports no shortcut.
stays_quiet() {
    local mark
    mark=$(lines "$probe_out")
    ask 10 "keys sent" keys "$@" >/dev/null || return 1
    sleep 0.5  # what would come has come by now: the press went through the server already
    ! seen_since "$probe_out" "$mark" "shortcut "
}
toggle() { ask 10 "keys sent" keys "$1" >/dev/null; }

# ---- the targets ----
"$BUILD/zelvon_text_target" >"$work/gtk.out" 2>"$work/gtk.err" &
pids+=($!)
wait_until 20 grep -q ready "$work/gtk.out" || { echo "# the GTK target did not start"; exit 1; }
gtk_win=$(xdotool search --sync --name "zelvon paste target" | head -n1)

cat >"$work/page.html" <<'HTML'
<!doctype html><html><head><meta charset="utf-8"><title>browser target</title></head>
<body><textarea id="t" autofocus style="width:90%;height:200px"></textarea>
<script>
const t = document.getElementById('t');
t.addEventListener('input', () => { document.title = 'pasted:' + t.value.slice(-300); });
</script></body></html>
HTML
chromium --no-sandbox --disable-gpu --no-first-run --no-default-browser-check --password-store=basic \
    --user-data-dir="$work/chromium" --window-position=420,40 --window-size=600,400 \
    --app="file://$work/page.html" >"$work/chromium.log" 2>&1 &
pids+=($!)
browser_win=""
wait_until 60 xdotool search --name "browser target" >/dev/null && browser_win=$(xdotool search --name "browser target" | head -n1)
[ -n "$browser_win" ] || { echo "# the browser did not open its page"; tail -n 20 "$work/chromium.log"; exit 1; }

: >"$work/xterm.out"
xterm -geometry 60x10+40+500 -T "terminal target" -e sh -c "stty -icanon -echo; exec cat >'$work/xterm.out'" &
pids+=($!)
term_win=$(xdotool search --sync --name "terminal target" | head -n1)

browser_text() { xprop -id "$browser_win" _NET_WM_NAME 2>/dev/null; }

# pasted_into TARGET TOKEN: the paste of TOKEN into the target arrives there.
pasted_into() {
    local target=$1 token=$2 win answer
    case $target in
        gtk) win=$gtk_win ;;
        browser) win=$browser_win ;;
        terminal) win=$term_win ;;
    esac
    xdotool windowactivate --sync "$win" 2>/dev/null
    wait_until 10 sh -c "[ \"\$(xdotool getactivewindow 2>/dev/null)\" = $win ]" || { echo "# $target did not take the focus"; return 1; }
    [ "$target" = browser ] && { xdotool mousemove --window "$win" 200 100 click 1; sleep 0.3; }
    answer=$(ask 15 "paste " paste "$token") || { echo "# the probe did not answer the paste"; return 1; }
    [ "$answer" = "paste ok" ] || { echo "# the paste answered: $answer"; return 1; }
    case $target in
        gtk) wait_until 10 grep -qF -- "$token" "$work/gtk.out" ;;
        browser) wait_until 10 sh -c "xprop -id $win _NET_WM_NAME | grep -qF -- '$token'" ;;
        terminal) wait_until 10 grep -qF -- "$token" "$work/xterm.out" ;;
    esac || {
        case $target in
            gtk) echo "# the GTK entry shows: $(tail -n1 "$work/gtk.out")" ;;
            browser) echo "# the browser's title: $(browser_text)" ;;
            terminal) echo "# the terminal read: $(tail -c 200 "$work/xterm.out")" ;;
        esac
        return 1
    }
}

# ---- each layout: the shortcut on its key, the paste into each target ----
# name | setxkbmap arguments | group to lock | keycode of the key labelled D (another place)
layouts=(
    "us|-layout us|0|"
    "de|-layout de|0|"
    "fr|-layout fr|0|"
    "ru|-layout ru|0|"
    "us+ru, ru locked|-layout us,ru|1|"
    "dvorak|-layout us -variant dvorak|0|$KC_H"
)
for entry in "${layouts[@]}"; do
    IFS='|' read -r name args group labelled_d <<<"$entry"
    # shellcheck disable=SC2086
    setxkbmap $args || { not_ok "$name: setxkbmap $args"; continue; }
    ask 10 "group " group "$group" >/dev/null
    sleep 0.3  # the probe's grabs follow the new keymap on its next pass of the main loop
    if fires KeyD $KC_CTRL $KC_SHIFT $KC_D; then
        ok "$name: Ctrl+Shift and the key at D's place start the shortcut"
    else
        not_ok "$name: Ctrl+Shift and the key at D's place start the shortcut"; tail -n 5 "$probe_out"
    fi
    if [ -n "$labelled_d" ]; then
        if stays_quiet $KC_CTRL $KC_SHIFT "$labelled_d"; then
            ok "$name: the key labelled D elsewhere does not"
        else
            not_ok "$name: the key labelled D elsewhere does not"; tail -n 5 "$probe_out"
        fi
    fi
    xkbcomp -xkb "$DISPLAY" "$work/keymap-before.xkb" 2>/dev/null
    for target in gtk browser terminal; do
        token="zelvon-$(echo "$name" | tr -c 'a-z' '-')-$target"
        if pasted_into "$target" "$token"; then ok "$name: Ctrl+V pastes into the $target target"
        else not_ok "$name: Ctrl+V pastes into the $target target"; fi
    done
    # A layout without a Latin V lends its key a group for the press: it is given back.
    xkbcomp -xkb "$DISPLAY" "$work/keymap-after.xkb" 2>/dev/null
    if cmp -s "$work/keymap-before.xkb" "$work/keymap-after.xkb"; then ok "$name: the keymap is as it was after the pastes"
    else not_ok "$name: the keymap is as it was after the pastes"; diff "$work/keymap-before.xkb" "$work/keymap-after.xkb" | head -n 10; fi
done

# ---- German: the key labelled Z is the one at Y's place ----
setxkbmap -layout de
sleep 0.3
if fires KeyY $KC_CTRL $KC_SHIFT $KC_Y && stays_quiet $KC_CTRL $KC_SHIFT $KC_Z; then
    ok "de: a shortcut recorded on the key at Y's place (labelled Z) fires there, not on the key labelled Y"
else
    not_ok "de: a shortcut recorded on the key at Y's place (labelled Z) fires there, not on the key labelled Y"
    tail -n 5 "$probe_out"
fi

# ---- the lock keys, where the keymap puts them ----
setxkbmap -layout us
sleep 0.3
lock_case() {  # lock_case DESCRIPTION LOCK_KEYCODES...
    local what=$1 kc
    shift
    for kc in "$@"; do toggle "$kc"; done
    if fires KeyD $KC_CTRL $KC_SHIFT $KC_D; then ok "shortcut with $what on"
    else not_ok "shortcut with $what on"; tail -n 5 "$probe_out"; fi
    for kc in "$@"; do toggle "$kc"; done
}
lock_case "Caps Lock" $KC_CAPS
lock_case "Num Lock" $KC_NUM
lock_case "Caps Lock and Num Lock" $KC_CAPS $KC_NUM
ask 10 "bound" scroll-mod 5 >/dev/null || not_ok "Scroll Lock bound to Mod5"
sleep 0.3
lock_case "Scroll Lock (on Mod5)" $KC_SCROLL
ask 10 "bound" numlock-mod 3 >/dev/null || not_ok "Num Lock moved to Mod3"
sleep 0.3
lock_case "Num Lock moved to Mod3" $KC_NUM
lock_case "Caps, Num (Mod3) and Scroll Lock" $KC_CAPS $KC_NUM $KC_SCROLL

echo "quit" >&6
echo "# probe output:"; sed 's/^/#   /' "$probe_out" | tail -n 8
[ "$failures" -eq 0 ]
