#!/usr/bin/env bash
# Microphone faults on the real program, with a PulseAudio microphone (tests/desktop/sound.sh):
# the microphone taken away while a dictation records (its module unloaded: the sound server
# moves the stream to another source, where it would record on), and no microphone at all when a
# dictation starts. Each time the pill names the fault in the user's language, what was recorded
# is kept for a retry, and the fault clears once the microphone is back.
# Usage: microphone.sh BUILD_DIR
set -u
BUILD=$(cd "$1" && pwd)
SRC=$(cd "$(dirname "$0")/../.." && pwd)
SELF="$SRC/tests/desktop/microphone.sh"

# shellcheck source=tests/desktop/drive.sh
. "$SRC/tests/desktop/drive.sh"
desktop_needs xdotool xwininfo import node pulseaudio pactl
desktop_session MIC openbox 1600x900x24 "$SELF" "$@"

# ---- inside the display and the D-Bus session ----
# shellcheck source=tests/desktop/sound.sh
. "$SRC/tests/desktop/sound.sh"
shots="$BUILD/desktop-test"
mkdir -p "$shots" "$BUILD/desktop-cache"
failures=0
ok() { echo "ok - $*"; }
not_ok() { echo "not ok - $*"; failures=$((failures + 1)); }
shot() { import -window root "$shots/$1.png" 2>/dev/null && echo "# screenshot: $shots/$1.png"; }

export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export XDG_CACHE_HOME="$BUILD/desktop-cache" GST_REGISTRY="$BUILD/desktop-cache/gstreamer-registry.bin"
export ZELVON_PAGE_PROBE=ui NO_AT_BRIDGE=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
chmod 700 "$XDG_RUNTIME_DIR"

tag=microphone
dir="$work/sound" out="$work/out.log" err="$work/err.log" tout="$work/target.log" slog="$work/standin.log"
email="mic@zelvon.test" password="mic-pass-1" transcript="Dikte dari rekaman yang dipulihkan."
standin_pid="" target_pid="" pid=""
finish() {
    kill $pid $target_pid $standin_pid 2>/dev/null
    wait $pid $target_pid $standin_pid 2>/dev/null
    sound_stop
    if [ $failures -gt 0 ]; then
        echo "# $tag standard error (last lines):"
        tail -n 20 "$err"
    fi
    exit $((failures > 0))
}

# The microphone's module, and the microphone made again as sound.sh makes it.
mic_module() { pactl list short modules | awk '/module-remap-source/ && /source_name=zelvon_microphone/ { print $1 }'; }
mic_away() { local m; m=$(mic_module) && [ -n "$m" ] && pactl unload-module "$m"; }
mic_back() {
    pactl load-module module-remap-source source_name=zelvon_microphone master=zelvon_mic.monitor channels=1 \
        source_properties=device.description=Microphone >/dev/null && pactl set-default-source zelvon_microphone
}
# Where the program's capture streams record from now: "source-output-id source-name" lines.
capture_streams() {
    pactl list short source-outputs | while read -r id source _; do
        echo "$id $(pactl list short sources | awk -v s="$source" '$1 == s { print $2 }')"
    done
}
dictations() {
    standin_call GET /__standin/requests | node -e '
        let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () => {
          for (const r of JSON.parse(s)) if (r.method === "POST" && r.path === "/api/dictate" && r.status === 200) console.log(r.requestId);
        });'
}
press_shortcut() {
    xdotool keydown --delay 0 ctrl+shift+d
    xdotool keyup --delay 0 ctrl+shift+d
}

sound_start "$dir" || { not_ok "$tag: a PulseAudio server with a null-sink microphone starts"; finish; }
HOST=127.0.0.1 PORT=8787 STANDIN_DB=":memory:" node "$SRC/tools/standin/src/main.js" >"$slog" 2>&1 &
standin_pid=$!
if ! wait_for "$slog" "standin listening" 30 ||
    ! standin_call POST /__standin/seed "{\"users\":[{\"email\":\"$email\",\"password\":\"$password\"}]}" >/dev/null ||
    ! standin_call POST /__standin/config "{\"dictationTranscript\":\"$transcript\"}" >/dev/null; then
    not_ok "$tag: the stand-in starts with the user"; cat "$slog"; finish
fi
"$BUILD/zelvon_text_target" >"$tout" 2>&1 &
target_pid=$!
wait_for "$tout" ready 20 || not_ok "$tag: the paste target starts"
twid=$(xdotool search --all --pid "$target_pid" --name "zelvon paste target" | head -n1)
sound_play "$dir" 600 || { not_ok "$tag: the signal plays into the microphone"; finish; }

"$BUILD/zelvon" >"$out" 2>"$err" &
pid=$!
dash=""
for _ in $(seq 1 150); do dash=$(window_of "$pid" dashboard) && break; sleep 0.2; done
if [ -z "$dash" ] || ! sign_in_through_dashboard "$out" "$dash" "$email" "$password"; then
    not_ok "$tag: the user signs in"; finish
fi

# ---- the microphone taken away while recording ----
xdotool windowactivate --sync "$twid" 2>/dev/null
wait_screen "$out" main "status=idle" 30
standin_call DELETE /__standin/requests >/dev/null
press_shortcut
if ! wait_screen "$out" main "status=recording" 60; then
    not_ok "$tag: the shortcut starts a recording"; finish
fi
sleep 3
before=$(capture_streams)
away_at=$(date +%s%N)
mic_away || not_ok "$tag: the microphone's module unloads"
sleep 0.5
echo "# capture streams before: $(echo "$before" | tr '\n' ';') after: $(capture_streams | tr '\n' ';')"
# The pill shows the fault in its flyout; the dashboard's banner names it.
if wait_screen "$out" main "status=error" 20 && wait_notice "$out" dashboard "Mikrofon terputus saat merekam." 10; then
    ok "$tag: a microphone taken away while recording is named in the pill, not recorded on from another source"
else
    not_ok "$tag: a microphone taken away while recording is named in the pill, not recorded on from another source"
fi
echo "# the fault showed within $((($(date +%s%N) - away_at) / 1000000)) ms of the microphone going"
shot "$tag-taken-away"
if wait_control "$out" dashboard button-button "Coba ulang rekaman" 20; then
    ok "$tag: what was recorded is kept for a retry"
else
    not_ok "$tag: what was recorded is kept for a retry"
fi
mic_back
if wait_screen "$out" main "status=idle" 30; then
    ok "$tag: the fault clears once the microphone is back"
else
    not_ok "$tag: the fault clears once the microphone is back"
fi
shot "$tag-back"
if click_control "$out" dashboard "$dash" button-button "Coba ulang rekaman" && wait_screen "$out" main "status=idle" 60 &&
    [ -n "$(dictations)" ]; then
    id=$(dictations | head -n1)
    if sound_fetch_recording "$id" "$dir/kept.wav"; then
        seconds=$(node -e 'console.log(((require("node:fs").statSync(process.argv[1]).size - 44) / 32000).toFixed(2))' "$dir/kept.wav")
        echo "# the retried recording holds $seconds s (about 3 s were recorded before the microphone went)"
        if node -e 'process.exit(Number(process.argv[1]) >= 2 && Number(process.argv[1]) <= 6 ? 0 : 1)' "$seconds"; then
            ok "$tag: the retry sends the recording as far as it went"
        else
            not_ok "$tag: the retry sends the recording as far as it went ($seconds s)"
        fi
    else
        not_ok "$tag: the stand-in kept the retried recording"
    fi
else
    not_ok "$tag: the retry sends the kept recording"
    show_page "$out" main
fi

# ---- no microphone when a dictation starts ----
mic_away
xdotool windowactivate --sync "$twid" 2>/dev/null
wait_screen "$out" main "status=idle" 30
press_shortcut
if wait_screen "$out" main "status=error" 30 && wait_notice "$out" dashboard "Mikrofon tidak ditemukan. Sambungkan perangkat lalu coba lagi." 10; then
    ok "$tag: with no microphone the pill says so in the user's language"
else
    not_ok "$tag: with no microphone the pill says so in the user's language"
fi
shot "$tag-none"
mic_back
if wait_screen "$out" main "status=idle" 30; then
    ok "$tag: the no-microphone fault clears once a microphone is connected"
else
    not_ok "$tag: the no-microphone fault clears once a microphone is connected"
fi
finish
