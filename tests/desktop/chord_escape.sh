# A modifier-only shortcut, recorded in the settings with the keyboard held as a user holds
# it, dictates in push-to-talk; Escape pressed while the chord is held cancels that
# dictation: nothing is sent to the service and nothing is pasted. Sourced by run.sh; uses
# the journey's state (j_*) and leaves its shortcut changed, so it runs last.

# chord_shortcut_saved: the settings' general section records Ctrl+Alt and saves it.
chord_shortcut_saved() {
    local dash
    dash=$(window_of "$j_pid" dashboard) || return 1
    if [ "$(map_state "$dash")" != IsViewable ]; then
        local name path
        read -r name path < <(tray_item "$j_pid") &&
            gdbus call --session --dest "$name" --object-path "$path" --method org.kde.StatusNotifierItem.Activate -- 0 0 >/dev/null
        wait_map_state "$dash" IsViewable || { echo "# the dashboard did not open"; return 1; }
    fi
    wait_screen "$j_out" dashboard "DashboardWindow" 30 &&
        click_control "$j_out" dashboard "$dash" button-button "Pengaturan Akun & Profil" &&
        click_control "$j_out" dashboard "$dash" button-button "Umum" &&
        click_control "$j_out" dashboard "$dash" button-submit "Pintasan custom" || return 1
    xdotool keydown ctrl alt
    if ! wait_notice "$j_out" dashboard "Ctrl + Alt" 20; then
        xdotool keyup alt ctrl
        return 1
    fi
    xdotool keyup alt ctrl
    click_control "$j_out" dashboard "$dash" button-submit "Simpan pintasan" &&
        wait_notice "$j_out" dashboard "Pengaturan disimpan" 30 || return 1
    import -window root "$shots/journey-chord-saved.png" 2>/dev/null && echo "# screenshot: $shots/journey-chord-saved.png"
    xdotool key Escape
    xdotool windowactivate --sync "$dash" 2>/dev/null
    xdotool key alt+F4
    wait_map_state "$dash" IsUnMapped
}

step_chord_escape_cancels() {
    local tag=$1 mark pasted
    if ! chord_shortcut_saved; then
        not_ok "$tag: a modifier-only shortcut is recorded and saved from the settings"
        return 1
    fi
    ok "$tag: a modifier-only shortcut is recorded and saved from the settings"

    pasted=$(count "$j_tout" "text: $j_transcript")
    standin_call DELETE /__standin/requests >/dev/null
    xdotool windowactivate --sync "$j_twid" 2>/dev/null
    wait_screen "$j_out" main "status=idle" 30 || return 1
    mark=$(wc -l <"$j_out")
    xdotool keydown ctrl alt
    if ! wait_until 60 screen_since "$mark" main "status=recording"; then
        xdotool keyup alt ctrl
        not_ok "$tag: holding the chord starts a recording"
        show_page "$j_out" main
        return 1
    fi
    sleep 1  # some of the mock microphone's sound
    # Held as a finger holds it: the shell reads the keyboard's state every 15 ms, and
    # xdotool's own press lasts a few milliseconds, shorter than any a hand makes.
    xdotool keydown Escape
    sleep 0.15
    xdotool keyup Escape
    xdotool keyup alt ctrl
    wait_until 30 screen_since "$mark" main "status=idle"
    local sent
    sent=$(standin_call GET /__standin/requests | node -e '
        let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () =>
          console.log(JSON.parse(s).filter((r) => r.method === "POST" && r.path === "/api/dictate").length));')
    if ! since "$mark" "status=processing" && [ "$sent" = 0 ] && [ "$(count "$j_tout" "text: $j_transcript")" = "$pasted" ]; then
        ok "$tag: Escape while the chord is held cancels the dictation; nothing is sent or pasted"
    else
        not_ok "$tag: Escape while the chord is held cancels the dictation (dictations sent: $sent; pasted before $pasted, now $(count "$j_tout" "text: $j_transcript"))"
        tail -n +"$((mark + 1))" "$j_out" | grep -F "[probe] main screen" | tail -n 5
    fi
}
