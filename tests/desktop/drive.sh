# The desktop scripts' ways of finding the program's windows and driving its pages,
# sourced by each of them.

# desktop_needs TOOL...: every tool is installed (make setup installs them all), or the test fails.
desktop_needs() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "not ok - the test needs $tool (make setup installs it)"; exit 1; }
    done
}

# xvfb_start SCREEN LOG: an X server of that screen size on a display number of its own;
# sets $xvfb_pid and exports DISPLAY.
# A server that picks its own number (-displayfd) finds :0 free in every network namespace and
# takes no lock, and servers of one number share their files in /tmp (the compiled keymap):
# tests side by side then broke each other's keyboards and displays. An explicit number is
# locked across namespaces; a taken one makes the server end at once.
xvfb_pid=""
xvfb_start() {
    local n=$((100 + RANDOM % 800))
    for _ in $(seq 1 30); do
        Xvfb ":$n" -screen 0 "$1" -nolisten tcp >"$2" 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 1 300); do
            xprop -display ":$n" -root >/dev/null 2>&1 && { export DISPLAY=":$n"; return 0; }
            kill -0 "$xvfb_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
        xvfb_pid="" n=$((n + 1))
    done
    echo "not ok - an X server starts"
    cat "$2"
    exit 1
}

# desktop_session NAME WM SCREEN SCRIPT ARGS...: runs SCRIPT ARGS again inside a private network
# namespace (the stand-in listens on a fixed loopback port, and another run's must not answer),
# a fresh Xvfb of that SCREEN size with the window manager WM ("none" for a script that starts
# its own) and a D-Bus session of its own, and ends with the script's status, keeping the files
# of a run that failed. Called again inside, it returns with $work set to the run's folder.
desktop_session() {
    local name=$1 wm=$2 screen=$3 script=$4
    shift 4
    local inner="ZELVON_${name}_INNER" netns="ZELVON_${name}_NETNS"
    if [ -n "${!inner:-}" ]; then
        work=${!inner}
        return 0
    fi
    if [ -z "${!netns:-}" ] && command -v ip >/dev/null && unshare --net true 2>/dev/null; then
        export "$netns=1"
        exec unshare --net -- sh -c 'ip link set lo up && exec "$0" "$@"' "$script" "$@"
    fi
    desktop_needs Xvfb dbus-run-session xprop
    [ "$wm" = none ] || desktop_needs "$wm"
    work=$(mktemp -d "/tmp/zelvon-$name.XXXXXX")
    local xvfb wm_pid="" rc
    xvfb_start "$screen" "$work/xvfb.log"
    xvfb=$xvfb_pid
    if [ "$wm" != none ]; then
        "$wm" >"$work/$wm.log" 2>&1 &
        wm_pid=$!
        # Windows mapped before the manager owns the screen would go unmanaged, and placed
        # before it publishes the work area, by the whole screen.
        wm_ready() {
            xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" || return 1
            xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_WORKAREA || return 0
            xprop -root _NET_WORKAREA 2>/dev/null | grep -q " = "
        }
        wait_until 30 wm_ready || { echo "not ok - the window manager $wm starts"; cat "$work/$wm.log"; }
    fi
    env "$inner=$work" dbus-run-session -- "$script" "$@"
    rc=$?
    kill $wm_pid "$xvfb" 2>/dev/null
    wait $wm_pid "$xvfb" 2>/dev/null
    if [ $rc -eq 0 ]; then
        rm -rf "$work"
    else
        [ -s "$work/stderr.log" ] && tail -n 20 "$work/stderr.log"
        echo "# $name test files kept in $work"
    fi
    exit $rc
}

# wait_for FILE PATTERN SECONDS: the fixed string appears in the file.
wait_for() {
    local end=$((SECONDS + $3))
    while [ $SECONDS -lt $end ]; do
        grep -qF -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.2
    done
    return 1
}
# wait_until SECONDS COMMAND...: the command succeeds within that time.
wait_until() {
    local end=$((SECONDS + $1))
    shift
    while [ $SECONDS -lt $end ]; do
        "$@" && return 0
        sleep 0.2
    done
    return 1
}
# geometry WINDOW: x y width height
geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}
# The program's window with the given role (its label).
window_of() {
    local pid=$1 role=$2 w
    for w in $(xdotool search --all --pid "$pid" 2>/dev/null); do
        if xprop -id "$w" WM_WINDOW_ROLE 2>/dev/null | grep -q "\"$role\""; then echo "$w"; return 0; fi
    done
    return 1
}
map_state() { xwininfo -id "$1" 2>/dev/null | sed -n 's/.*Map State: //p'; }
# tray_item PID: "bus-name object-path" of the process's StatusNotifierItem.
tray_item() {
    local pid=$1 name path owner
    for name in $(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.ListNames | grep -o "':1\.[0-9]*'" | tr -d "'"); do
        owner=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
            --method org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null | grep -o '[0-9]\+' | tail -n1)
        [ "$owner" = "$pid" ] || continue
        path=$(gdbus introspect --session --dest "$name" --object-path /org/ayatana/NotificationItem 2>/dev/null |
            sed -n 's/^ *node \([^ ]*\) {.*/\1/p' | grep -v '^/org/ayatana/NotificationItem$' | head -n1)
        [ -n "$path" ] || continue
        echo "$name /org/ayatana/NotificationItem/${path##*/}"
        return 0
    done
    return 1
}

# The tray menu item with this label, clicked through the indicator's D-Bus menu.
tray_menu_click() {  # pid label
    local name path layout id
    read -r name path < <(tray_item "$1") || return 1
    layout=$(gdbus call --session --dest "$name" --object-path "$path/Menu" \
        --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]' 2>/dev/null) || return 1
    id=$(echo "$layout" | grep -o "<([0-9]*, {'label': <'$2'>" | grep -o '[0-9]\+' | head -n1)
    [ -n "$id" ] || return 1
    gdbus call --session --dest "$name" --object-path "$path/Menu" --method com.canonical.dbusmenu.Event -- \
        "$id" clicked '<int32 0>' 0 >/dev/null
}

# ---- driving the pages (ZELVON_PAGE_PROBE=ui) ----

# The latest "[probe] LABEL screen ..." of the output file.
screen_of() { grep -F "[probe] $2 screen " "$1" 2>/dev/null | tail -n1 | cut -d' ' -f4-; }
notices_of() { grep -F "[probe] $2 notices " "$1" 2>/dev/null | tail -n1 | cut -d' ' -f4-; }

# What a page showed when a step failed: its screen, its alert and status texts, its
# latest reports other than controls.
show_page() {
    echo "# $2 shows \"$(screen_of "$1" "$2")\"; its notices: \"$(notices_of "$1" "$2")\""
    grep -F "[probe] $2 " "$1" | grep -vF -e "[probe] $2 control" -e "[probe] $2 focus" | tail -n 8 | sed 's/^/#   /'
}

# wait_screen FILE LABEL TEXT SECONDS: the page's current screen contains TEXT.
wait_screen() {
    local end=$((SECONDS + $4))
    while [ $SECONDS -lt $end ]; do
        case " $(screen_of "$1" "$2") " in *"$3"*) return 0 ;; esac
        sleep 0.2
    done
    echo "# waited for the screen \"$3\""
    show_page "$1" "$2"
    return 1
}

# wait_notice FILE LABEL TEXT SECONDS: the page's alerts or status lines contain TEXT.
wait_notice() {
    local end=$((SECONDS + $4))
    while [ $SECONDS -lt $end ]; do
        case "$(notices_of "$1" "$2")" in *"$3"*) return 0 ;; esac
        sleep 0.2
    done
    echo "# waited for the notice \"$3\""
    show_page "$1" "$2"
    return 1
}

# control_at FILE LABEL KIND TEXT: "x y", the centre of the first control of that kind whose
# text starts with TEXT (any text when TEXT is empty), in the page's latest complete report.
control_at() {
    awk -v label="$2" -v kind="$3" -v text="$4" '
        $1 == "[probe]" && $2 == label && $3 == "control" {
            if ($4 != report) { report = $4; n = 0 }
            t = $0; for (i = 0; i < 7; i++) sub(/^[^ ]* /, "", t)
            x[n] = $5; y[n] = $6; k[n] = $7; tx[n] = t; n++
        }
        $1 == "[probe]" && $2 == label && $3 == "controls" && $4 == report {
            found = ""
            for (i = 0; i < n; i++) if (k[i] == kind && (text == "" || index(tx[i], text) == 1)) { found = x[i] " " y[i]; break }
        }
        END { if (found == "") exit 1; print found }' "$1"
}

# wait_control FILE LABEL KIND TEXT SECONDS: that control is on the page and enabled.
wait_control() {
    local end=$((SECONDS + $5))
    while [ $SECONDS -lt $end ]; do
        control_at "$1" "$2" "$3" "$4" >/dev/null && return 0
        sleep 0.2
    done
    echo "# $2 shows no enabled $3 \"$4\""
    show_page "$1" "$2"
    return 1
}

# last_report FILE LABEL: the number of the page's latest complete report of controls.
last_report() { grep -F "[probe] $2 controls " "$1" | tail -n1 | cut -d' ' -f4; }

# click_control FILE LABEL WINDOW KIND TEXT: a real pointer click on that control, once it
# stands still (a page sliding in takes no clicks).
click_control() {
    local end=$((SECONDS + 30)) at="" was="" report="" now
    while [ $SECONDS -lt $end ]; do
        wait_control "$1" "$2" "$4" "$5" 30 || return 1
        at=$(control_at "$1" "$2" "$4" "$5") || continue
        now="$at $(last_report "$1" "$2")"
        [ "$now" = "$was" ] && break
        was=$now
        sleep 0.7
    done
    xdotool windowactivate --sync "$3" 2>/dev/null
    # shellcheck disable=SC2086
    xdotool mousemove --window "$3" $at click 1
}

# pointer_to X Y: moves the pointer there as a mouse does. xdotool's absolute move is a
# warp, which sends no raw input event, so the last pixel is a move of the XTest device.
pointer_to() { xdotool mousemove $(($1 - 1)) "$2" mousemove_relative 1 0; }

# type_into FILE LABEL WINDOW KIND TEXT STRING: clicks the field, waits until the page
# reports it focused (the last focus it reported: a field that took the focus by itself
# before the click reports nothing new), then types.
type_into() {
    local end
    click_control "$1" "$2" "$3" "$4" "$5" || return 1
    end=$((SECONDS + 20))
    while [ $SECONDS -lt $end ]; do
        if grep -F "[probe] $2 focus " "$1" | tail -n 1 | grep -qF "[probe] $2 focus $4 $5"; then
            xdotool type --delay 40 "$6"
            return 0
        fi
        sleep 0.2
    done
    echo "# $2 never reported the field $4 \"$5\" focused"
    show_page "$1" "$2"
    return 1
}

# The stand-in's test routes answer only requests with this run's secret.
STANDIN_TEST_SECRET=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
export STANDIN_TEST_SECRET

# standin_call METHOD PATH [JSON]: prints the answer; exits 1 on an error status, 2 when
# nothing answers.
standin_call() {
    node -e '
        const [method, path, body] = process.argv.slice(1);
        const headers = { "Content-Type": "application/json", "X-Standin-Secret": process.env.STANDIN_TEST_SECRET };
        fetch("http://127.0.0.1:8787" + path, { method, headers, body: body || undefined, signal: AbortSignal.timeout(30000) })
          .then(async (r) => {
            // Exit only once the answer has left: a pipe takes it in pieces of 64 KB.
            const text = await r.text();
            process.stdout.write(text, () => process.exit(r.ok ? 0 : 1));
          }, (e) => { console.error(String(e)); process.exit(2); });' "$@"
}

# standin_start LOG: the stand-in on its fixed port with a store in memory, once no other server
# answers there; sets $standin and answers whether it listens within 30 s.
standin=""
standin_start() {
    standin_call GET /__standin/health >/dev/null 2>&1
    if [ $? -ne 2 ]; then
        echo "# the stand-in's port 8787 is taken: another server answers there"
        return 1
    fi
    HOST=127.0.0.1 PORT=8787 STANDIN_DB=":memory:" node "$SRC/tools/standin/src/main.js" >"$1" 2>&1 &
    standin=$!
    wait_for "$1" "standin listening" 30
}
# standin_user EMAIL PASSWORD: the account, made at the stand-in; prints its id.
standin_user() {
    standin_call POST /__standin/seed "{\"users\":[{\"email\":\"$1\",\"password\":\"$2\"}]}" |
        node -e 'let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () => console.log(JSON.parse(s).users[0].id));'
}

# sign_in_through_dashboard OUT WINDOW EMAIL PASSWORD: from the signed-out dashboard's
# first onboarding step, through its sign-in link and form, to the signed-in dashboard.
sign_in_through_dashboard() {
    wait_screen "$1" dashboard "OnboardingSteps:welcome" 90 &&
        click_control "$1" dashboard "$2" button-button "Sudah punya akun? Masuk" &&
        wait_screen "$1" dashboard "AuthScreen" 30 &&
        type_into "$1" dashboard "$2" input-email "" "$3" &&
        type_into "$1" dashboard "$2" input-password "" "$4" &&
        click_control "$1" dashboard "$2" button-submit "" &&
        wait_screen "$1" dashboard "DashboardWindow" 60
}

# stored_count TEXT: how many times TEXT stands in the program's local storage on disk (the web
# start_zelvon LOG [ENV...]: the program, its output in LOG and LOG.err; sets $pid.
start_zelvon() {
    local log=$1
    shift
    env "$@" "$BUILD/zelvon" >"$log" 2>"$log.err" &
    pid=$!
}
# first_sign_in LOG EMAIL PASSWORD TEXT: a start in which the user signs in through the dashboard
# and TEXT comes down into local storage; answers 1 when the sign-in fails, 2 when TEXT never comes.
first_sign_in() {
    local dash="" text=$4
    start_zelvon "$1"
    for _ in $(seq 1 150); do dash=$(window_of "$pid" dashboard) && break; sleep 0.2; done
    [ -n "$dash" ] && sign_in_through_dashboard "$1" "$dash" "$2" "$3" || return 1
    wait_until 60 eval '[ "$(stored_count "$text")" -gt 0 ]' || return 2
}

# engine's SQLite files of the profile, values in UTF-16).
stored_count() {
    python3 - "$XDG_DATA_HOME" "$1" <<'EOF'
import os, sqlite3, sys
root, text = sys.argv[1], sys.argv[2]
found = 0
for folder, _, files in os.walk(root):
    for name in files:
        if not (name.endswith(".sqlite3") or name.endswith(".localstorage")):
            continue
        try:
            db = sqlite3.connect("file:" + os.path.join(folder, name) + "?mode=ro", uri=True)
            for (value,) in db.execute("SELECT value FROM ItemTable"):
                if isinstance(value, bytes):
                    value = value.decode("utf-16-le", "replace")
                found += str(value).count(text)
            db.close()
        except sqlite3.Error:
            pass
print(found)
EOF
}
