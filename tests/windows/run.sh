#!/usr/bin/env bash
# The Windows desktop test: cross-builds the Windows program, then runs under Wine on a
# private Xvfb display, in a Wine prefix of its own:
#   - the harness (the shell on the Windows backend without web views), whose checks read the
#     desktop back through Win32: windows and styles, sizing borders and a drag on one, the
#     pill's region, the shortcut, a paste into an edit control, the clipboard, the foreground
#     description, autostart through the real reg.exe, the tray icon; it waits for
#   - a later launch of the harness, which must hand over to it and end with 0;
#   - the program itself, which without a WebView2 runtime must say so and end non-zero;
#   - the program with its web views on, under a stand-in for the WebView2 runtime
#     (webview.sh): start-up failures, then page loads, the bridge, permissions,
#     navigations, process failures and the restart, checked against expected answers.
# Skips (exit 77, CTest's skip code) when the machine cannot run it, saying why.
#   tests/windows/run.sh <source dir> [flavour, that of the pages already built: local]
set -uo pipefail
src="$(cd "${1:-$(dirname "$0")/../..}" && pwd)"
build="$src/build-windows"
flavour="${2:-${ZELVON_FLAVOUR:-local}}"

skip() {
  echo "windows: skipped the Windows tests: $*"
  exit 77
}

[ "$(uname -m)" = x86_64 ] || skip "this machine is $(uname -m), not x86-64"
command -v x86_64-w64-mingw32-g++-posix >/dev/null || skip "the mingw-w64 cross compiler is not installed"
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64 || true)"
[ -n "$wine" ] && [ -x "$wine" ] || skip "Wine (wine64) is not installed"
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver="$(command -v wineserver || true)"
command -v Xvfb >/dev/null || skip "Xvfb is not installed"
command -v setxkbmap >/dev/null || skip "setxkbmap is not installed"
(cd "$src" && tools/webview2-sdk/fetch.sh >/dev/null 2>&1) || skip "the WebView2 SDK could not be fetched"
(cd "$src" && tools/brotli-source/fetch.sh >/dev/null 2>&1) || skip "the Brotli source could not be fetched"

tmp="$(mktemp -d /tmp/zelvon-wine.XXXXXX)"
xvfb_pid=""
stub_pid=""
cleanup() {
  [ -n "$stub_pid" ] && kill "$stub_pid" 2>/dev/null
  [ -n "${WINEPREFIX:-}" ] && WINEPREFIX="$WINEPREFIX" "$wineserver" -k >/dev/null 2>&1
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

echo "windows: cross-building ($flavour)"
if ! (cd "$src" && tools/windows_build.sh "$flavour" "$build" 4) >"$tmp/build.log" 2>&1; then
  tail -50 "$tmp/build.log"
  echo "windows: FAILED: the cross build failed"
  exit 1
fi
if why="$(grep -m1 "^windows: skipped" "$tmp/build.log")"; then
  skip "${why#windows: skipped: }"
fi
for exe in zelvon.exe zelvon_windows_harness.exe zelvon_edit_target.exe webview2-standin/WebView2Loader.dll; do
  [ -f "$build/$exe" ] || { tail -20 "$tmp/build.log"; echo "windows: FAILED: $exe was not built"; exit 1; }
done

# Waits (polling, generous deadline) until `cond` holds.
wait_for() {
  local budget="$1"
  shift
  local end=$((SECONDS + budget))
  until "$@"; do
    ((SECONDS > end)) && return 1
    sleep 0.2
  done
}

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
wait_for 60 test -s "$tmp/display" || { cat "$tmp/xvfb.log"; echo "windows: FAILED: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -1 "$tmp/display")"
export WINEPREFIX="$tmp/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
echo "windows: preparing a Wine prefix on $DISPLAY"
if ! timeout 600 "$wine" wineboot -i >"$tmp/wineboot.log" 2>&1; then
  cat "$tmp/wineboot.log"
  echo "windows: FAILED: wineboot did not prepare the prefix"
  exit 1
fi
# Wine leaves the frames of captioned windows to an X window manager, and there is none: it
# keeps Win32's own frames, sizing borders included, as Windows does.
if ! timeout 300 "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f \
  >"$tmp/reg.log" 2>&1; then
  cat "$tmp/reg.log"
  echo "windows: FAILED: the Wine prefix could not be set up"
  exit 1
fi
timeout 300 "$wineserver" -w

failed=0
fail() {
  echo "windows: FAILED: $*"
  failed=1
}

# A loopback server for the updater's GETs.
python3 "$src/tests/windows/http_stub.py" "$tmp/http.port" &
stub_pid=$!
wait_for 60 test -s "$tmp/http.port" || { echo "windows: FAILED: the loopback HTTP server did not start"; exit 1; }
export ZELVON_TEST_HTTP_PORT="$(cat "$tmp/http.port")"

echo "windows: harness"
log="$tmp/harness.log"
# Loads each X keymap the harness asks for ("READY layout N ARGS"), then answers with a file.
export ZELVON_TEST_LAYOUT_FLAG="Z:$tmp/layout"
(
  n=0
  while [ ! -s "$tmp/harness.rc" ]; do
    line="$(grep -a "^READY layout $((n + 1)) " "$log" 2>/dev/null | head -n1 | tr -d '\r')"
    if [ -n "$line" ]; then
      n=$((n + 1))
      # shellcheck disable=SC2086
      setxkbmap ${line#"READY layout $n "} || echo "windows: setxkbmap ${line#"READY layout $n "} failed"
      touch "$tmp/layout.$n"
    fi
    sleep 0.2
  done
) &
# Wine's own errors are kept: a failure of Wine's is then told apart from the program's.
(cd "$build" && WINEDEBUG=-all,err+all timeout 900 "$wine" zelvon_windows_harness.exe >"$log" 2>&1; echo $? >"$tmp/harness.rc") &
if wait_for 600 grep -q "READY second" "$log"; then
  mkdir -p "$tmp/elsewhere"
  (cd "$tmp/elsewhere" && timeout 300 "$wine" "$build/zelvon_windows_harness.exe" second "hand over" \
    >"$tmp/second.log" 2>&1)
  rc=$?
  [ "$rc" -eq 0 ] || fail "the later launch ended with $rc instead of 0: $(cat "$tmp/second.log")"
  grep -q "the later launch ran" "$tmp/second.log" && fail "the later launch ran instead of handing over"
else
  fail "the harness never waited for the later launch"
fi
wait_for 600 test -s "$tmp/harness.rc" || fail "the harness did not end"
grep -E "^(CHECK|HARNESS|NOTE)" "$log" | tr -d "\r"
harness_rc="$(cat "$tmp/harness.rc" 2>/dev/null || echo none)"
if [ "$harness_rc" != 0 ] || ! grep -q "HARNESS DONE failures=0" "$log" || grep -q "FAILED" "$log"; then
  echo "---- harness output ----"
  cat "$log"
  fail "the harness ended with $harness_rc"
fi

echo "windows: the program without a WebView2 runtime"
# A prefix whose programs have all ended, so that nothing of the harness's run is left.
timeout 120 "$wineserver" -k >/dev/null 2>&1
(cd "$build" && timeout 300 "$wine" zelvon.exe >"$tmp/program.log" 2>&1)
rc=$?
if [ "$rc" -eq 0 ] || ! grep -q "the WebView2 runtime is not installed" "$tmp/program.log"; then
  cat "$tmp/program.log"
  fail "zelvon.exe ended with $rc without saying that the WebView2 runtime is missing"
else
  echo "zelvon.exe ended with $rc: $(grep "the WebView2 runtime is not installed" "$tmp/program.log")"
fi

# shellcheck source=tests/windows/webview.sh
. "$src/tests/windows/webview.sh"
webview_standin_tests

if [ "$failed" -ne 0 ]; then
  echo "windows: FAILED"
  exit 1
fi
echo "windows: passed"
