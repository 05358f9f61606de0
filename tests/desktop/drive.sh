# The desktop scripts' ways of finding the program's windows and driving its pages,
# sourced by run.sh and perf.sh.

# wait_for FILE PATTERN SECONDS: the fixed string appears in the file.
wait_for() {
    local end=$((SECONDS + $3))
    while [ $SECONDS -lt $end ]; do
        grep -qF -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.2
    done
    return 1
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
