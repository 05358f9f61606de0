// The page probe for the desktop test (ZELVON_PAGE_PROBE=1): each page reports what it
// receives through a message channel of its own, which the backend writes to
// standard output, and makes the calls the test looks for.
//
// With ZELVON_PAGE_PROBE=ui the probe leaves the shortcut to the page and instead reports
// what the page shows: its screen, and where its controls are, so that the test can
// drive the real screens with the pointer and the keyboard.
//
// ZELVON_PROBE_CALL=LABEL:COMMAND makes the page of that window invoke the command once it has
// loaded (for example dashboard:open_scratchpad) and report the answer.
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>

namespace zelvon::linux_desktop {

// Builds one JavaScript program as text, with two settings written as constants ahead of a fixed
// body. In the page it stops at once if the bridge object is missing; otherwise it redefines the
// bridge's onEvent, so that the page's handler is kept in pageHandler and called after each event
// is logged. It has to run once the bridge exists but before the page sets onEvent, since a
// handler assigned earlier would be lost. On load, a single handler awaits its bridge calls one
// after another, while in ui mode a timer logs the screen, notices and controls when they differ
// from the last report.
std::string page_probe_script(bool ui_reports) {
    // An unset variable gives a null pointer, which must not reach the JSON constructor, so the
    // next statement puts a literal in its place. The page splits the value at its colons:
    // dashboard:open_scratchpad gives the label dashboard and the command open_scratchpad. A value
    // without a colon leaves the command undefined, and no call is made. Only the first two pieces
    // are used, so a command that held a colon itself would be cut there. The call comes last in
    // the load handler, after the fixed calls have been answered or refused, and passes an empty
    // argument object.
    const char* call = std::getenv("ZELVON_PROBE_CALL");
    // dump() writes the value as a quoted, escaped literal that JavaScript reads as a string, so a
    // quote or backslash in the variable cannot end it early; invalid UTF-8 makes it throw. The
    // body is a raw string, so its own backslashes, as in \s+, reach the page unchanged. The
    // function opened here is closed at the end of that body, which keeps both constants out of
    // the page's globals. In ui mode a control at left 100, top 40, 50 wide and 20 high is logged
    // at 125 50, and its list is complete once the "controls" line with the same report number
    // follows.
    return std::string("(function () { const uiReports = ") + (ui_reports ? "true" : "false") +
           "; const probeCall = " + nlohmann::json(call ? call : "").dump() + ";\n" + R"JS(
  const ipc = window.__ZELVON_IPC__;
  if (!ipc) return;
  const label = ipc.label;
  const channel = window.webkit.messageHandlers.zelvonprobe;
  const log = (...parts) => channel.postMessage('[probe] ' + label + ' ' + parts.join(' '));
  let pageHandler = null;
  let target = null;
  async function pasteOnShortcut(payload) {
    try {
      if (payload.state === 'Pressed') {
        target = await ipc.invoke('capture_foreground_target', {});
        log('target', JSON.stringify(target));
      } else {
        const text = 'zelvon probe paste';
        await ipc.invoke('clipboard|write_text', { text });
        const answer = await ipc.invoke('auto_paste', { text, expectedTarget: target });
        log('paste', JSON.stringify(answer));
      }
    } catch (e) {
      log('paste-error', e.message);
    }
  }
  Object.defineProperty(ipc, 'onEvent', {
    configurable: true,
    get() {
      return (name, payload) => {
        // The microphone's samples only by their count: a stream of them would flood the log.
        if (name === 'zelvon://capture') log('event', name, String(((payload && payload.samples) || '').length));
        else log('event', name, JSON.stringify(payload));
        if (!uiReports && label === 'main' && name === 'zelvon://shortcut') pasteOnShortcut(payload);
        if (typeof pageHandler === 'function') pageHandler(name, payload);
      };
    },
    set(fn) { pageHandler = fn; },
  });
  window.addEventListener('error', (e) => log('page-error', e.message));
  window.addEventListener('unhandledrejection', (e) => log('page-rejection', String(e.reason && e.reason.message || e.reason)));
  document.addEventListener('securitypolicyviolation', (e) => log('csp-violation', e.violatedDirective, e.blockedURI));
  // The screen: every [data-screen] with its step, and the status of the recording.
  function screen() {
    const parts = [...document.querySelectorAll('[data-screen]')].map((e) =>
      e.dataset.step ? e.dataset.screen + ':' + e.dataset.step : e.dataset.screen);
    const status = document.querySelector('[data-status]');
    if (status) parts.push('status=' + status.dataset.status);
    if (status && status.classList.contains('skiv-pill--expanded')) parts.push('expanded');
    return parts.join(' ') || '-';
  }
  // One line per usable control: a report number, its centre in the window, its kind and text.
  function controls() {
    const lines = [];
    for (const e of document.querySelectorAll('button, input, textarea, select, summary, a[href], [role=tab], [role=button]')) {
      if (e.disabled || e.closest('[inert], [aria-hidden=true]')) continue;
      const shut = e.closest('details:not([open])');
      if (shut && e.parentElement !== shut) continue;  // folded away, only its summary shows
      if (getComputedStyle(e).pointerEvents === 'none') continue;  // takes no clicks now
      const r = e.getBoundingClientRect();
      if (r.width <= 0 || r.height <= 0 || r.bottom <= 0 || r.right <= 0 || r.top >= innerHeight || r.left >= innerWidth) continue;
      const kind = e.tagName.toLowerCase() + (e.type ? '-' + e.type : '');
      const text = (e.getAttribute('aria-label') || e.innerText || e.placeholder || '').replace(/\s+/g, ' ').trim();
      lines.push(Math.round(r.left + r.width / 2) + ' ' + Math.round(r.top + r.height / 2) + ' ' + kind + ' ' + text);
    }
    return lines;
  }
  // The texts the page shows as alerts and status lines: what a failing step prints.
  function notices() {
    const texts = [];
    for (const e of document.querySelectorAll('[role=alert], [role=status], [aria-live]')) {
      if (e.closest('[inert], [aria-hidden=true]')) continue;
      const t = (e.innerText || '').replace(/\s+/g, ' ').trim();
      if (t) texts.push(t);
    }
    return texts.join(' | ') || '-';
  }
  function describe(e) {
    if (!e || !e.tagName) return '-';
    const kind = e.tagName.toLowerCase() + (e.type ? '-' + e.type : '');
    const text = (e.getAttribute('aria-label') || (e.tagName === 'INPUT' ? '' : e.innerText) || e.placeholder || '').replace(/\s+/g, ' ').trim();
    return kind + ' ' + text;
  }
  // Focus as the page sees it: a field is typed into only once it has the focus, and
  // the window's own focus changes show whether a blur reached the page.
  document.addEventListener('focusin', (e) => log('focus', describe(e.target)));
  window.addEventListener('blur', (e) => { if (e.target === window) log('window-blur'); });
  window.addEventListener('focus', (e) => { if (e.target === window) log('window-focus'); });
  let shownScreen = null, shownControls = null, shownNotices = null, report = 0;
  function reportUi() {
    const now = screen();
    if (now !== shownScreen) { shownScreen = now; log('screen', now); }
    const said = notices();
    if (said !== shownNotices) { shownNotices = said; log('notices', said); }
    // While a page slides or resizes, its controls have no place to click yet: the report
    // is empty until the finite animations end (endless ones, like a pulsing dot, do not count).
    const settling = document.getAnimations().some((a) => a.playState === 'running' &&
      a.effect && Number.isFinite(a.effect.getComputedTiming().endTime));
    const list = settling ? [] : controls();
    const joined = list.join('\n');
    if (joined === shownControls) return;
    shownControls = joined;
    report += 1;
    for (const line of list) log('control', report, line);
    log('controls', report, 'end');
  }
  window.addEventListener('load', async () => {
    log('loaded');
    if (uiReports) setInterval(reportUi, 300);
    // What the page may not do: a built-in operation no capability grants, and (once, from
    // the dashboard) a request to a foreign address, which the policy refuses.
    try { await ipc.invoke('fs|read_text_file', { path: '/etc/hostname' }); log('ungranted-answered'); }
    catch (e) { log('ungranted-refused', e.message); }
    if (uiReports && label === 'dashboard' && !sessionStorage.getItem('zelvonProbeFetched')) {
      sessionStorage.setItem('zelvonProbeFetched', '1');
      fetch('https://foreign.invalid/probe').then(() => log('foreign-answered'), (e) => log('foreign-refused', e.message));
    }
    try { log('answer', JSON.stringify(await ipc.invoke('get_pill_dock_state', {}))); }
    catch (e) { log('answer-error', e.message); }
    try { log('version', JSON.stringify(await ipc.invoke('app|version', {}))); }
    catch (e) { log('version-error', e.message); }
    try { await ipc.invoke('no_such_command', {}); log('unknown-answered'); }
    catch (e) { log('unknown-error', e.message); }
    // A frame of the page's own making reaches the bridge's channel, but not its key.
    const frame = document.createElement('iframe');
    frame.style.display = 'none';
    document.body.appendChild(frame);
    try {
      await frame.contentWindow.webkit.messageHandlers.zelvon.postMessage(JSON.stringify({ name: 'get_active_shortcut', args: {} }));
      log('frame-answered');
    } catch (e) { log('frame-refused', e.message); }
    frame.remove();
    log('origin', location.origin);
    // Once, from the dashboard: the view is not taken off the application.
    if (uiReports && label === 'dashboard' && !sessionStorage.getItem('zelvonProbeAway')) {
      sessionStorage.setItem('zelvonProbeAway', '1');
      location.href = 'about:blank';
      setTimeout(() => log('navigation-stayed', location.href), 1500);
    }
    const [callLabel, callName] = probeCall.split(':');
    if (callName && callLabel === label) {
      try { log('called', callName, JSON.stringify(await ipc.invoke(callName, {}))); }
      catch (e) { log('call-error', callName, e.message); }
    }
  });
})();)JS";
}

}  // namespace zelvon::linux_desktop
