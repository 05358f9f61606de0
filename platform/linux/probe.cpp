// The page probe for the desktop test (ZELVON_PAGE_PROBE=1): each page reports what it
// receives through a message channel of its own, which the backend writes to
// standard output, and makes the calls the test looks for.
#include <string>

namespace zelvon::linux_desktop {

std::string page_probe_script() {
    return R"JS((function () {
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
        log('event', name, JSON.stringify(payload));
        if (label === 'main' && name === 'zelvon://shortcut') pasteOnShortcut(payload);
        if (typeof pageHandler === 'function') pageHandler(name, payload);
      };
    },
    set(fn) { pageHandler = fn; },
  });
  window.addEventListener('error', (e) => log('page-error', e.message));
  window.addEventListener('unhandledrejection', (e) => log('page-rejection', String(e.reason && e.reason.message || e.reason)));
  document.addEventListener('securitypolicyviolation', (e) => log('csp-violation', e.violatedDirective, e.blockedURI));
  window.addEventListener('load', async () => {
    log('loaded');
    try { log('answer', JSON.stringify(await ipc.invoke('get_pill_dock_state', {}))); }
    catch (e) { log('answer-error', e.message); }
    try { log('version', JSON.stringify(await ipc.invoke('app|version', {}))); }
    catch (e) { log('version-error', e.message); }
    try { await ipc.invoke('no_such_command', {}); log('unknown-answered'); }
    catch (e) { log('unknown-error', e.message); }
  });
})();)JS";
}

}  // namespace zelvon::linux_desktop
