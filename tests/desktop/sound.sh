# The desktop scripts' real microphone: a private PulseAudio server whose default source is the
# monitor of a null sink, into which a known signal is played, and the comparison of what a
# dictation sent to the stand-in with that signal. Sourced by run.sh and perf.sh after drive.sh;
# the program's HOME and XDG_RUNTIME_DIR must be set first (the server lives in that runtime
# folder, where the program's web engine finds it).

SOUND_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/../signal" && pwd)"
sound_pulse="" sound_player="" sound_listener="" sound_t0=""

# sound_start DIR: the server, with the null sink "zelvon_mic" (played into), its monitor
# remapped as the source "zelvon_microphone" (the default source: web engines list no monitor
# as a microphone) and the null sink "zelvon_speakers" (the default sink, so that the
# program's own sounds do not reach the microphone).
sound_start() {
    local dir=$1 i
    for tool in pulseaudio pactl pacat parec; do
        command -v "$tool" >/dev/null || { echo "# the sound check needs $tool (make setup installs it)"; return 1; }
    done
    mkdir -p "$dir"
    cat >"$dir/pulse.pa" <<'EOF'
load-module module-native-protocol-unix
load-module module-null-sink sink_name=zelvon_mic rate=48000 channels=1 sink_properties=device.description=Microphone
load-module module-remap-source source_name=zelvon_microphone master=zelvon_mic.monitor channels=1 source_properties=device.description=Microphone
load-module module-null-sink sink_name=zelvon_speakers rate=48000 sink_properties=device.description=Speakers
set-default-sink zelvon_speakers
set-default-source zelvon_microphone
EOF
    pulseaudio -n -F "$dir/pulse.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        --log-target=file:"$dir/pulse.log" >/dev/null 2>&1 &
    sound_pulse=$!
    for i in $(seq 1 100); do
        pactl info 2>/dev/null | grep -q "Default Source: zelvon_microphone" && return 0
        kill -0 "$sound_pulse" 2>/dev/null || break
        sleep 0.1
    done
    echo "# PulseAudio did not start:"
    tail -n 5 "$dir/pulse.log"
    return 1
}

# sound_play DIR SECONDS: plays that much of the signal into the microphone from now on, and
# sets $sound_t0, the date +%s%N when its first sample reached the microphone's source.
# The player keeps the server's default two seconds of it buffered: on a loaded machine a short
# buffer runs dry, and the silence would be in the microphone's sound as a gap. A listener on the
# source that asks for 10 ms keeps the null sink rendering in steps that small (by default it
# renders as much as its players buffer at once), so the sound flows as evenly as a real one's;
# what it hears tells when the signal began (the player's own start takes up to a second here).
sound_play() {
    local dir=$1 seconds=$2 i
    node -e '
        import(process.argv[1] + "/known-signal.mjs").then(({ signalRun }) => {
          const v = signalRun(0, 48000, new Float64Array(48000 * Number(process.argv[2])));
          const out = Buffer.alloc(2 * v.length);
          for (let i = 0; i < v.length; i += 1) out.writeInt16LE(Math.max(-32768, Math.min(32767, Math.round(32767 * v[i]))), 2 * i);
          process.stdout.write(out);
        });' "$SOUND_DIR" "$seconds" >"$dir/signal.raw" || return 1
    parec --device=zelvon_microphone --latency-msec=10 --rate=48000 --channels=1 --format=s16le --raw \
        >"$dir/listener.raw" 2>"$dir/listener.log" &
    sound_listener=$!
    # The listener first, or the sink takes the player's whole buffer at once.
    for i in $(seq 1 100); do
        [ -n "$(pactl list short source-outputs 2>/dev/null)" ] && break
        sleep 0.05
    done
    pacat --playback --device=zelvon_mic --rate=48000 --channels=1 --format=s16le \
        "$dir/signal.raw" >"$dir/player.log" 2>&1 &
    sound_player=$!
    sleep 3
    # The listener's last second, located in the signal: its end was heard just before now.
    local now size
    now=$(date +%s%N)
    size=$(stat -c %s "$dir/listener.raw")
    sound_t0=$(node -e '
        import(process.argv[1] + "/known-signal.mjs").then(({ compareWithSignal }) => {
          const [file, size, now] = process.argv.slice(2);
          const fd = require("node:fs").openSync(file, "r");
          const n = 48000;
          const b = Buffer.alloc(2 * n);
          require("node:fs").readSync(fd, b, 0, 2 * n, Number(size) - 2 * n);
          const d = Float32Array.from({ length: n / 3 }, (_, i) => b.readInt16LE(6 * i) / 32768);
          const r = compareWithSignal(d.subarray(0, 2048), 16000, [0, 10]);
          if (!r.ok) process.exit(1);
          console.log((BigInt(now) - BigInt(Math.round((1 + r.first) * 1e9))).toString());
        });' "$SOUND_DIR" "$dir/listener.raw" "$size" "$now") ||
        { echo "# the listener does not hear the signal"; return 1; }
}

sound_stop() {
    kill $sound_player $sound_listener $sound_pulse 2>/dev/null
    wait $sound_player $sound_listener $sound_pulse 2>/dev/null
    sound_player="" sound_listener="" sound_pulse=""
}

# sound_fetch_recording ID FILE: the bytes of the recording the stand-in kept for that request.
sound_fetch_recording() {
    node -e '
        const headers = { "X-Standin-Secret": process.env.STANDIN_TEST_SECRET };
        fetch("http://127.0.0.1:8787/__standin/audio/" + process.argv[1], { headers, signal: AbortSignal.timeout(30000) })
          .then(async (r) => { if (!r.ok) process.exit(1); require("node:fs").writeFileSync(process.argv[2], Buffer.from(await r.arrayBuffer())); },
                () => process.exit(2));' "$1" "$2"
}

# sound_source_check DIR FROM TO: what the listener heard of the signal from FROM to TO seconds,
# compared with it like a recording: tells a fault of the source from one after it.
sound_source_check() {
    node -e '
        import(process.argv[1] + "/known-signal.mjs").then(({ compareWithSignal, describeComparison }) => {
          const [file, from, to] = process.argv.slice(2);
          const b = require("node:fs").readFileSync(file);
          let lead = 0;
          while (2 * lead < b.length && b.readInt16LE(2 * lead) === 0) lead += 1;
          const first = lead + Math.max(0, Math.round(48000 * Number(from)));
          const n = Math.max(0, Math.min(b.length / 2, lead + Math.round(48000 * Number(to))) - first);
          const d = Float32Array.from({ length: Math.floor(n / 3) }, (_, i) => b.readInt16LE(2 * (first + 3 * i)) / 32768);
          console.log(describeComparison(compareWithSignal(d, 16000, [Math.max(0, Number(from) - 5), Number(to) + 5]), 16000));
        });' "$SOUND_DIR" "$1/listener.raw" "$2" "$3"
}

# Seconds since the signal's first sample, of a date +%s%N reading.
sound_at() { awk -v t="$1" -v z="$sound_t0" 'BEGIN { printf "%.4f", (t - z) / 1e9 }'; }

# sound_dictate OUT TARGET_LOG TARGET_WINDOW TEXT HOLD DIR NAME: a dictation of HOLD seconds
# into the target window, begun and ended with the shortcut (the "toggle" mode, a new account's);
# the text must land there and the WAV the stand-in received must follow the signal. Prints what
# it compared; sets $sound_first_ms (the first press to the first captured sample) and
# $sound_text_ms (the second press's release to the text in the target).
sound_dictate() {
    local out=$1 tlog=$2 twid=$3 text=$4 hold=$5 dir=$6 name=$7 before press release landed id end
    sound_first_ms="" sound_text_ms=""
    before=$(grep -cF -- "text: $text" "$tlog")
    xdotool windowactivate --sync "$twid" 2>/dev/null
    wait_screen "$out" main "status=idle" 30 || return 1
    standin_call DELETE /__standin/requests >/dev/null
    # The chord's keys go down together: by default xdotool spaces them 12 ms apart, so the
    # shortcut was pressed some 25 ms after the time taken here.
    press=$(date +%s%N)
    xdotool keydown --delay 0 ctrl+shift+d
    xdotool keyup --delay 0 ctrl+shift+d
    if ! wait_screen "$out" main "status=recording" 60; then
        echo "# $name: the shortcut did not start a recording"
        return 1
    fi
    sleep "$hold"
    xdotool keydown --delay 0 ctrl+shift+d
    release=$(date +%s%N)
    xdotool keyup --delay 0 ctrl+shift+d
    end=$((SECONDS + 60))
    landed=""
    while [ $SECONDS -lt $end ]; do
        [ "$(grep -cF -- "text: $text" "$tlog")" -gt "$before" ] && { landed=$(date +%s%N); break; }
        sleep 0.01
    done
    if [ -z "$landed" ]; then
        echo "# $name: the text did not land in the target; it shows: $(tail -n 1 "$tlog")"
        show_page "$out" main
        return 1
    fi
    sound_text_ms=$(((landed - release) / 1000000))
    id=$(standin_call GET /__standin/requests | node -e '
        let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () => {
          const calls = JSON.parse(s).filter((r) => r.method === "POST" && r.path === "/api/dictate" && r.status === 200);
          if (calls.length === 1) console.log(calls[0].requestId);
        });')
    [ -n "$id" ] || { echo "# $name: the stand-in did not get one dictation"; return 1; }
    sound_fetch_recording "$id" "$dir/$name.wav" || { echo "# $name: no recording kept"; return 1; }
    local said rc
    said=$(node "$SOUND_DIR/compare-wav.mjs" "$dir/$name.wav" "$(sound_at "$press")" "$(sound_at "$release")" "$(sound_at "$landed")")
    rc=$?
    echo "# $name: $(echo "$said" | head -n 1)"
    [ $rc -eq 0 ] || echo "# $name: at the microphone's source (the listener): $(sound_source_check "$dir" "$(sound_at "$press")" "$(sound_at "$landed")")"
    echo "# $name: release to the text in the target $sound_text_ms ms"
    sound_first_ms=$(echo "$said" | sed -n 's/^first-sample-ms //p')
    return $rc
}

# sound_focus_note OUT PAD: a click into the scratchpad's note, whose text area fills the window
# below its toolbar; succeeds once the last focus the page reported is the note's text (it may
# have had it before).
sound_focus_note() {
    local pw ph
    read -r _ _ pw ph < <(geometry "$2")
    xdotool windowactivate --sync "$2" 2>/dev/null
    xdotool mousemove --window "$2" $((pw / 2)) $((ph * 2 / 3)) click 1
    for _ in $(seq 1 50); do
        grep -F "[probe] scratchpad focus " "$1" | tail -n 1 | grep -qF "[probe] scratchpad focus div" && return 0
        sleep 0.2
    done
    return 1
}

# sound_user_rows EMAIL PASSWORD: what the stand-in holds of the user, as the user reads it
# through its REST interface: "history ID APP_ID" lines for the dictations, then "notes N" with
# N the number of times TEXT (the third argument) stands in the user's notes.
sound_user_rows() {
    node -e '
        const [email, password, text] = process.argv.slice(1);
        const base = "http://127.0.0.1:8787";
        const json = (r) => (r.ok ? r.json() : r.text().then((t) => Promise.reject(new Error(r.status + " " + t))));
        (async () => {
          const session = await fetch(base + "/auth/v1/token?grant_type=password", {
            method: "POST", headers: { apikey: "test", "Content-Type": "application/json" },
            body: JSON.stringify({ email, password }), signal: AbortSignal.timeout(30000) }).then(json);
          const read = (path) => fetch(base + "/rest/v1/" + path, {
            headers: { apikey: "test", Authorization: "Bearer " + session.access_token }, signal: AbortSignal.timeout(30000) }).then(json);
          for (const row of await read("dictation_history?select=id,app_id")) console.log("history", row.id, row.app_id ?? "-");
          let times = 0;
          for (const note of await read("scratchpad_notes?select=content")) times += String(note.content ?? "").split(text).length - 1;
          console.log("notes", times);
        })().catch((e) => { console.error(String(e)); process.exit(1); });' "$@"
}

# sound_scratchpad_target OUT PID DASH TOUT TRANSCRIPT EMAIL PASSWORD: a dictation started while
# a new note has the focus goes into that note and is recorded as the program's own; the ones
# before it, started in the paste target while the scratchpad was open, went into the target.
sound_scratchpad_target() {
    local out=$1 pid=$2 dash=$3 tout=$4 text=$5 email=$6 password=$7 tag="sound-scratchpad"
    local before rows pad="" landed=0
    before=$(grep -cF -- "text: $text" "$tout")
    rows=$(sound_user_rows "$email" "$password" "$text") || { not_ok "$tag: the stand-in answers the user's rows"; return; }
    # Every dictation so far began in the paste target: none is the program's own, none in a note.
    if echo "$rows" | grep -q "^history .* zelvon$" || ! echo "$rows" | grep -qx "notes 0"; then
        not_ok "$tag: dictations started in another window stay out of the notes ($(echo "$rows" | grep -v "^history .* -$" | tr '\n' ' '))"
    else
        ok "$tag: dictations started in another window stay out of the notes"
    fi
    if ! { tray_menu_click "$pid" "Buka Dashboard Utama" && wait_map_state "$dash" IsViewable &&
        click_control "$out" dashboard "$dash" button-button "Buat catatan baru"; }; then
        not_ok "$tag: a new note opens from the dashboard"; show_page "$out" dashboard; return
    fi
    pad=$(window_of "$pid" scratchpad)
    sound_focus_note "$out" "$pad" || { not_ok "$tag: the new note takes the focus"; show_page "$out" scratchpad; return; }
    wait_screen "$out" main "status=idle" 30
    xdotool keydown --delay 0 ctrl+shift+d
    xdotool keyup --delay 0 ctrl+shift+d
    if ! wait_screen "$out" main "status=recording" 60; then
        not_ok "$tag: the shortcut starts a recording in the scratchpad"; show_page "$out" main; return
    fi
    sleep 2
    xdotool keydown --delay 0 ctrl+shift+d
    xdotool keyup --delay 0 ctrl+shift+d
    # The note is written to the stand-in once its text settles.
    for _ in $(seq 1 60); do
        rows=$(sound_user_rows "$email" "$password" "$text") && echo "$rows" | grep -qx "notes 1" &&
            echo "$rows" | grep -q "^history .* zelvon$" && { landed=1; break; }
        sleep 0.5
    done
    import -window root "$shots/$tag.png" 2>/dev/null && echo "# screenshot: $shots/$tag.png"
    if [ $landed = 1 ] && [ "$(grep -cF -- "text: $text" "$tout")" -eq "$before" ]; then
        ok "$tag: a dictation started in a focused note lands once in that note, recorded as the program's own"
    else
        not_ok "$tag: a dictation started in a focused note lands once in that note, recorded as the program's own (the stand-in holds: $(echo "$rows" | grep -v "^history .* -$" | tr '\n' ' '); the target got $(($(grep -cF -- "text: $text" "$tout") - before)) more)"
        show_page "$out" main
        show_page "$out" scratchpad
    fi
}

# ---- the desktop test's sound check (run.sh) ----

# sound_history_rows USER_ID: 100 dictations of that user, as the stand-in's seed rows.
sound_history_rows() {
    node -e '
        const user = process.argv[1];
        const rows = Array.from({ length: 100 }, (_, i) => {
          const n = String(i).padStart(12, "0");
          const text = `Catatan rapat nomor ${i + 1}: kita bahas anggaran, jadwal rilis, dan siapa yang menyiapkan laporan minggu depan.`;
          return { id: `00000000-0000-4000-8000-${n}`, user_id: user, created_at: new Date(Date.now() - (i + 1) * 3600e3).toISOString(),
                   raw_text: text, clean_text: text, duration_ms: 4000 + 37 * i, word_count: text.split(" ").length, paste_status: "pasted" };
        });
        console.log(JSON.stringify({ rows: { dictation_history: rows } }));' "$1"
}

# The real program with the PulseAudio microphone: a signed-in user with 100 dictations in the
# history dictates with the dashboard shown, with it closed to the tray, and while a note takes a
# 1 MB paste; each time the text lands in the target and the WAV follows the signal block by block.
sound_suite() {
    local exe=$1 tag=sound
    echo "# $tag: $exe"
    # Every gap, repeat, shift or inserted silence longer than a render quantum fails here.
    unset SOUND_ENGINE_FAULTS
    use_home "$tag" ui
    unset ZELVON_MOCK_CAPTURE
    local dir="$work/$tag" out="$work/$tag/out.log" err="$work/$tag/err.log" tout="$work/$tag/target.log"
    local slog="$work/$tag/standin.log" email="sound@zelvon.test" password="sound-pass-1"
    local transcript="Ini dikte dengan mikrofon sungguhan."
    local standin_pid="" target_pid="" clip_pid="" pid=""
    stop_sound_suite() {
        kill $pid $target_pid $clip_pid $standin_pid 2>/dev/null
        wait $pid $target_pid $clip_pid $standin_pid 2>/dev/null
        sound_stop
    }
    sound_start "$dir" || { not_ok "$tag: a PulseAudio server with a null-sink microphone starts"; return; }
    standin_call GET /__standin/health >/dev/null 2>&1
    if [ $? -ne 2 ]; then
        not_ok "$tag: the stand-in's port 8787 is free (another server answers there)"
        sound_stop
        return
    fi
    HOST=127.0.0.1 PORT=8787 STANDIN_DB=":memory:" node "$SRC/tools/standin/src/main.js" >"$slog" 2>&1 &
    standin_pid=$!
    local user=""
    if wait_for "$slog" "standin listening" 30; then
        user=$(standin_call POST /__standin/seed "{\"users\":[{\"email\":\"$email\",\"password\":\"$password\"}]}" |
            node -e 'let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () => console.log(JSON.parse(s).users[0].id));')
    fi
    if [ -z "$user" ] || ! standin_call POST /__standin/seed "$(sound_history_rows "$user")" >/dev/null ||
        ! standin_call POST /__standin/config "{\"dictationTranscript\":\"$transcript\"}" >/dev/null; then
        not_ok "$tag: the stand-in starts with the user and 100 dictations"; cat "$slog"; stop_sound_suite; return
    fi
    "$BUILD/zelvon_text_target" >"$tout" 2>&1 &
    target_pid=$!
    wait_for "$tout" ready 20 || not_ok "$tag: the paste target starts"
    local twid
    twid=$(xdotool search --all --pid "$target_pid" --name "zelvon paste target" | head -n1)
    sound_play "$dir" 600 || { not_ok "$tag: the signal plays into the microphone"; stop_sound_suite; return; }

    "$exe" >"$out" 2>"$err" &
    pid=$!
    local dash="" pill=""
    for _ in $(seq 1 150); do dash=$(window_of "$pid" dashboard) && break; sleep 0.2; done
    if [ -z "$dash" ] || ! sign_in_through_dashboard "$out" "$dash" "$email" "$password"; then
        not_ok "$tag: the user signs in"; stop_sound_suite; return
    fi
    pill=$(window_of "$pid" main)
    wait_map_state "$pill" IsViewable || not_ok "$tag: the pill shows for the signed-in user"
    # The feed shows the user's dictations before the first one is measured.
    local feed=0
    for _ in $(seq 1 150); do
        [ "$(grep -cF "button-button Salin Teks" "$out")" -ge 8 ] && { feed=1; break; }
        sleep 0.2
    done
    [ $feed = 1 ] || echo "# the dashboard's feed did not show the seeded dictations"
    import -window root "$shots/$tag-dashboard.png" 2>/dev/null && echo "# screenshot: $shots/$tag-dashboard.png"

    sound_dictate "$out" "$tout" "$twid" "$transcript" 6 "$dir" "dashboard-shown" &&
        ok "$tag: a dictation with the dashboard shown (100 entries) lands whole, its audio gapless" ||
        not_ok "$tag: a dictation with the dashboard shown (100 entries) lands whole, its audio gapless"

    xdotool windowactivate --sync "$dash" 2>/dev/null
    xdotool key alt+F4
    wait_map_state "$dash" IsUnMapped || not_ok "$tag: closing the dashboard hides it"
    sound_dictate "$out" "$tout" "$twid" "$transcript" 6 "$dir" "dashboard-closed" &&
        ok "$tag: a dictation with the dashboard closed to the tray lands whole, its audio gapless" ||
        not_ok "$tag: a dictation with the dashboard closed to the tray lands whole, its audio gapless"

    # A new note in the scratchpad takes a paste of 1 MB of plain text, and a dictation into the
    # target begins while it is handled.
    node -e '
        const line = "Paragraf uji tempel: teks biasa tanpa format, cukup panjang untuk mengisi satu megabita. ";
        process.stdout.write(line.repeat(Math.ceil(1048576 / line.length)).slice(0, 1048576));' >"$dir/paste.txt"
    "$BUILD/zelvon_text_target" --clipboard "$dir/paste.txt" >"$dir/clipboard.log" 2>&1 &
    clip_pid=$!
    local pad="" noted=0
    if wait_for "$dir/clipboard.log" ready 20 && tray_menu_click "$pid" "Buka Dashboard Utama" &&
        wait_map_state "$dash" IsViewable &&
        click_control "$out" dashboard "$dash" button-button "Catatan Cepat" &&
        click_control "$out" dashboard "$dash" button-button "Buat catatan baru"; then
        for _ in $(seq 1 100); do
            pad=$(window_of "$pid" scratchpad) && [ "$(map_state "$pad")" = IsViewable ] && break
            sleep 0.2
        done
        if [ -n "$pad" ] && wait_control "$out" scratchpad button-button "Batalkan" 30; then
            sound_focus_note "$out" "$pad" && noted=1
        fi
    fi
    if [ $noted = 1 ]; then
        xdotool key ctrl+v
        sound_dictate "$out" "$tout" "$twid" "$transcript" 6 "$dir" "during-paste" &&
            ok "$tag: a dictation during a 1 MB paste into a note lands whole, its audio gapless" ||
            not_ok "$tag: a dictation during a 1 MB paste into a note lands whole, its audio gapless"
        import -window root "$shots/$tag-after-paste.png" 2>/dev/null && echo "# screenshot: $shots/$tag-after-paste.png"
        sound_scratchpad_target "$out" "$pid" "$dash" "$tout" "$transcript" "$email" "$password"
    else
        not_ok "$tag: a new note in the scratchpad takes the focus for the paste"
        show_page "$out" scratchpad
    fi
    local others
    others=$(grep -F "csp-violation" "$out" | grep -vF "https://foreign.invalid/probe")
    [ -z "$others" ] && ok "$tag: recording from the microphone causes no policy violation" ||
        { not_ok "$tag: recording from the microphone causes no policy violation"; echo "$others" | head -n 5; }
    stop_sound_suite
    if [ $failures -gt 0 ]; then
        echo "# $tag standard error (last lines):"
        tail -n 30 "$err"
    fi
}

# ---- perf.sh's dictation figures ----

# sound_figure TITLE "VALUES": the median and range of the millisecond values.
sound_figure() {
    [ -n "$2" ] || { echo "$1: not measured"; return; }
    echo "$2" | tr ' ' '\n' | grep . | sort -n | awk -v t="$1" '{ v[NR] = $1 } END {
        printf "%s, %d dictations: median %d ms (%d to %d ms)\n", t, NR, v[int((NR + 1) / 2)], v[1], v[NR] }'
}
