# The program with its web views on, under the WebView2 stand-in (webview2_standin.cpp),
# sourced by run.sh once its prefix and display are up: start-up failures first, then
# the whole scenario, whose records webview_check.py compares with the answers expected.
# Uses run.sh's wine, wineserver, build, src, tmp, wait_for and fail.

webview_standin_tests() {
  local dll="$build/webview2-standin/WebView2Loader.dll" app="$tmp/standin-app" check="$src/tests/windows/webview_check.py"
  if [ ! -f "$dll" ]; then
    fail "the WebView2 stand-in was not built"
    return
  fi
  mkdir -p "$app"
  cp "$build/zelvon.exe" "$app/zelvon.exe"
  cp "$dll" "$app/WebView2Loader.dll"
  # Only the developer's switch turns the engine's own menu and keys on.
  unset ZELVON_DEVTOOLS ZELVON_STANDIN_FAIL ZELVON_STANDIN_HOLD ZELVON_STANDIN_RELEASE
  winpath() { echo "Z:${1//\//\\}"; }

  echo "windows: WebView2 failures under the stand-in"
  local case n=0 rc
  for case in $(python3 "$check" failure-cases); do
    n=$((n + 1))
    local out="$tmp/failure-$n"
    timeout 120 "$wineserver" -k >/dev/null 2>&1
    (cd "$app" && ZELVON_STANDIN_RECORD="$(winpath "$out.jsonl")" ZELVON_STANDIN_STATE="$(winpath "$out.state")" \
      ZELVON_STANDIN_FAIL="$case" timeout 300 "$wine" zelvon.exe >"$out.log" 2>&1; echo $? >"$out.rc") &
    local pid=$!
    # It ends (start-up failures) or runs on once its windows are set up (the others).
    wait_for 300 eval "test -s '$out.rc' || grep -qs '\"event\":\"done\"' '$out.jsonl'"
    rc="$(cat "$out.rc" 2>/dev/null)"
    [ -n "$rc" ] || rc=running
    timeout 120 "$wineserver" -k >/dev/null 2>&1
    wait "$pid" 2>/dev/null
    if python3 "$check" failure "$out.jsonl" "$out.log" "$rc" "$case"; then
      echo "  $case: $rc: $(grep -m1 -i -e "webview" -e "web view" "$out.log" | tr -d '\r')"
    else
      fail "WebView2 failure $case"
    fi
  done

  echo "windows: the program's web views under the stand-in"
  timeout 120 "$wineserver" -k >/dev/null 2>&1
  local rec="$tmp/standin.jsonl" log="$tmp/standin-program.log"
  # The first copy restarts itself (a browser-process exit); the copy it starts ends when its
  # browser process fails again.
  (cd "$app" && ZELVON_STANDIN_RECORD="$(winpath "$rec")" ZELVON_STANDIN_STATE="$(winpath "$tmp/standin.state")" \
    timeout 900 "$wine" zelvon.exe >"$log" 2>&1) &
  local first=$!
  if ! wait_for 600 grep -qs -e '"event":"done"' -e '"event":"not restarted"' -e '"run":3' "$rec"; then
    echo "---- the stand-in's last records ----"
    tail -20 "$rec" 2>/dev/null
    echo "---- program output ----"
    tail -40 "$log"
    fail "the program never loaded its pages again after its restart"
  fi
  wait_for 120 grep -qs -E -e '"event":"process-ended".*"run":2' -e '"run":3' "$rec"
  # What is left running (the restarted copy) ends with the prefix.
  timeout 120 "$wineserver" -k >/dev/null 2>&1
  wait "$first" 2>/dev/null
  if python3 "$check" scenario "$rec" "$src/dist" "$log"; then
    echo "  $(grep -c . "$rec") records of two runs compared with the expected answers"
  else
    echo "---- program output ----"
    tail -40 "$log"
    fail "the program's web views answered differently than expected (records: $rec)"
  fi

  echo "windows: a later launch while WebView2 is still starting"
  timeout 120 "$wineserver" -k >/dev/null 2>&1
  local held="$tmp/held-environment"
  (cd "$app" && ZELVON_STANDIN_RECORD="$(winpath "$held.jsonl")" ZELVON_STANDIN_STATE="$(winpath "$held.state")" \
    ZELVON_STANDIN_HOLD=environment ZELVON_STANDIN_RELEASE="$(winpath "$held.release")" \
    timeout 300 "$wine" zelvon.exe >"$held.log" 2>&1) &
  local holder=$!
  if wait_for 300 grep -qs '"event":"environment-held"' "$held.jsonl"; then
    (cd "$tmp" && timeout 120 "$wine" "$app/zelvon.exe" >"$held.second.log" 2>&1)
    echo $? >"$held.second.rc"
  fi
  touch "$held.release"
  wait_for 300 grep -qs '"event":"done"' "$held.jsonl"
  timeout 120 "$wineserver" -k >/dev/null 2>&1
  wait "$holder" 2>/dev/null
  if python3 "$check" second-launch "$held.jsonl" "$(cat "$held.second.rc" 2>/dev/null || echo none)"; then
    echo "  the later launch ended with 0 and the dashboard came up once the windows existed"
  else
    tail -20 "$held.log"
    fail "a later launch during WebView2's start-up"
  fi
}
