// The web views: one WebView2 environment with its data folder under %LOCALAPPDATA%,
// one controller per window, the embedded assets on the application's own scheme, the
// page bridge, events into pages, process failures and the microphone permission.
#include "platform/windows/win_window.hpp"

#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shellapi.h>

#include <WebView2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/common/builtins.hpp"
#include "zelvon/platform/page_calls.hpp"

namespace zelvon::windows_desktop {
namespace {

using platform::err;
using platform::Result;

// The scheme and host the embedded pages are served from: the pages' origin is the
// same on every backend.
constexpr const wchar_t* kScheme = L"zelvon";
constexpr std::string_view kOrigin = platform::kAppOrigin;

template <class T>
struct Com {
    T* p = nullptr;
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (p) p->Release();
    }
    T** put() { return &p; }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// A COM interface of an object below, with its IID.
template <class I, const IID& Id>
struct Iface {
    using type = I;
    static const IID& iid() { return Id; }
};

// IUnknown for this backend's COM objects (`Derived` implements the interfaces `Is`).
template <class Derived, class First, class... Rest>
class ComObject : public First::type, public Rest::type... {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, First::iid())) {
            *out = static_cast<typename First::type*>(this);
        } else {
            (void)((IsEqualIID(riid, Rest::iid()) && (*out = static_cast<typename Rest::type*>(this))) || ... || false);
        }
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG n = --refs_;
        if (n == 0) delete static_cast<Derived*>(this);
        return n;
    }

private:
    std::atomic<ULONG> refs_{1};
};

// One COM callback object around a closure: the handler interfaces of WebView2 each
// have a single Invoke.
template <class I, const IID& Iid, class... A>
class Handler final : public ComObject<Handler<I, Iid, A...>, Iface<I, Iid>> {
public:
    explicit Handler(std::function<HRESULT(A...)> fn) : fn_(std::move(fn)) {}
    HRESULT STDMETHODCALLTYPE Invoke(A... a) override { return fn_ ? fn_(a...) : S_OK; }

private:
    std::function<HRESULT(A...)> fn_;
};

// Creates a handler, hands it to `use` (which takes its own reference) and lets go of ours.
template <class H, class F, class U>
HRESULT with_handler(F fn, U use) {
    auto* h = new H(std::move(fn));
    const HRESULT hr = use(h);
    h->Release();
    return hr;
}

using EnvironmentDone = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                ICoreWebView2Environment*>;
using ControllerDone = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                               IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                               ICoreWebView2Controller*>;
using ScriptAdded = Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using MessageReceived = Handler<ICoreWebView2WebMessageReceivedEventHandler, IID_ICoreWebView2WebMessageReceivedEventHandler,
                                ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;
using ResourceRequested = Handler<ICoreWebView2WebResourceRequestedEventHandler,
                                  IID_ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                  ICoreWebView2WebResourceRequestedEventArgs*>;
using PermissionRequested = Handler<ICoreWebView2PermissionRequestedEventHandler,
                                    IID_ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                                    ICoreWebView2PermissionRequestedEventArgs*>;
using ProcessFailed = Handler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
                              ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;
using NavigationStarting = Handler<ICoreWebView2NavigationStartingEventHandler,
                                   IID_ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                   ICoreWebView2NavigationStartingEventArgs*>;
using NavigationCompleted = Handler<ICoreWebView2NavigationCompletedEventHandler,
                                    IID_ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                                    ICoreWebView2NavigationCompletedEventArgs*>;
using BrowserExited = Handler<ICoreWebView2BrowserProcessExitedEventHandler,
                              IID_ICoreWebView2BrowserProcessExitedEventHandler, ICoreWebView2Environment*,
                              ICoreWebView2BrowserProcessExitedEventArgs*>;
using NewWindowRequested = Handler<ICoreWebView2NewWindowRequestedEventHandler,
                                   IID_ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                   ICoreWebView2NewWindowRequestedEventArgs*>;

// A text the runtime hands out, freed with CoTaskMemFree.
std::string take_text(LPWSTR s) {
    std::string out = to_utf8(s);
    if (s) CoTaskMemFree(s);
    return out;
}

LPWSTR dup_text(const std::wstring& s) {
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
    if (out) std::copy(s.c_str(), s.c_str() + s.size() + 1, out);
    return out;
}

// The application's scheme: secure (microphone, storage), with a host, so that its
// origin is "zelvon://localhost".
class SchemeRegistration final
    : public ComObject<SchemeRegistration,
                       Iface<ICoreWebView2CustomSchemeRegistration, IID_ICoreWebView2CustomSchemeRegistration>> {
public:
    HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
        *name = dup_text(kScheme);
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* v) override {
        *v = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
        *origins = static_cast<LPWSTR*>(CoTaskMemAlloc(sizeof(LPWSTR)));
        if (!*origins) return E_OUTOFMEMORY;
        (*origins)[0] = dup_text(to_wide(kOrigin));
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* v) override {
        *v = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return S_OK; }
};

// The environment's options: the runtime's defaults and the application's scheme.
class EnvironmentOptions final
    : public ComObject<EnvironmentOptions, Iface<ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions>,
                       Iface<ICoreWebView2EnvironmentOptions4, IID_ICoreWebView2EnvironmentOptions4>> {
public:
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* v) override { return give(arguments_, v); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR v) override { return keep(arguments_, v); }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* v) override { return give(language_, v); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR v) override { return keep(language_, v); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* v) override { return give(version_, v); }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR v) override { return keep(version_, v); }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* v) override {
        *v = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count,
                                                           ICoreWebView2CustomSchemeRegistration*** regs) override {
        *regs = static_cast<ICoreWebView2CustomSchemeRegistration**>(
            CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*)));
        if (!*regs) return E_OUTOFMEMORY;
        (*regs)[0] = new SchemeRegistration();  // the caller releases it
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
        return S_OK;
    }

private:
    static HRESULT give(const std::wstring& s, LPWSTR* v) {
        *v = dup_text(s);
        return *v ? S_OK : E_OUTOFMEMORY;
    }
    static HRESULT keep(std::wstring& s, LPCWSTR v) {
        s = v ? v : L"";
        return S_OK;
    }
    std::wstring arguments_, language_, version_;
};

std::wstring exe_folder() {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    std::wstring p(path, n < std::size(path) ? n : 0);
    const auto slash = p.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : p.substr(0, slash + 1);
}

std::wstring user_data_folder(const std::string& identifier) {
    PWSTR base = nullptr;
    std::wstring out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &base)) && base) out = base;
    if (base) CoTaskMemFree(base);
    if (out.empty()) return out;
    return out + L"\\" + to_wide(identifier.empty() ? "zelvon" : identifier);
}

bool env_on(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && std::string_view(v) != "0";
}

std::string origin_of(std::string_view u) {
    const auto scheme_end = u.find("://");
    if (scheme_end == std::string_view::npos) return std::string(u.substr(0, u.find(':')));
    const auto host_end = u.find_first_of("/?#", scheme_end + 3);
    return std::string(u.substr(0, host_end));
}

bool is_own(std::string_view uri) { return origin_of(uri) == kOrigin; }

std::string json_string(std::string_view s) { return nlohmann::json(std::string(s)).dump(); }

// The page bridge, installed in the top frame before any page script runs. Calls go
// out as posted messages that carry an id; answers and events come back as posted
// JSON messages.
std::string bridge_script(const std::string& label) {
    return R"JS((function () {
  if (window !== window.top || window.__ZELVON_IPC__) return;
  const channel = window.chrome && window.chrome.webview;
  if (!channel) return;
  const pending = new Map();
  let next = 1;
  const ipc = {
    label: )JS" + json_string(label) + R"JS(,
    onEvent: null,
    invoke(name, args) {
      let message;
      const id = next++;
      try {
        if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
          const bytes = args instanceof ArrayBuffer ? new Uint8Array(args)
            : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
          message = JSON.stringify({ id, name: String(name), bytes: Array.from(bytes) });
        } else {
          message = JSON.stringify({ id, name: String(name), args: args === undefined ? {} : args });
        }
      } catch (e) {
        return Promise.reject(new Error(String((e && e.message) || e)));
      }
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        try {
          channel.postMessage(message);
        } catch (e) {
          pending.delete(id);
          reject(e instanceof Error ? e : new Error(String(e)));
        }
      });
    },
  };
  channel.addEventListener('message', (e) => {
    const m = e.data;
    if (!m || typeof m !== 'object') return;
    if (m.kind === 'answer') {
      const p = pending.get(m.id);
      if (!p) return;
      pending.delete(m.id);
      if (m.ok) p.resolve(m.value);
      else p.reject(new Error(String(m.error)));
    } else if (m.kind === 'event') {
      const handler = ipc.onEvent;
      if (typeof handler === 'function') {
        try { handler(m.event, m.payload); } catch (err) { console.error(err); }
      }
    }
  });
  Object.defineProperty(window, '__ZELVON_IPC__', { value: ipc, enumerable: false, configurable: false, writable: false });
})();)JS";
}

void post_json(std::uint64_t window_id, std::string json) {
    auto send = [window_id, json = std::move(json)] {
        WinApp* a = app();
        if (!a) return;
        for (auto& w : a->windows)
            if (w->id == window_id && w->view) w->view->PostWebMessageAsJson(to_wide(json).c_str());
    };
    if (GetCurrentThreadId() == main_thread_id()) send();
    else post_to_main(std::move(send));
}

// One answer of a page call, given exactly once.
struct Answer {
    std::uint64_t window_id;
    nlohmann::json id;
    std::string name;
    std::atomic<bool> answered{false};
    Answer(std::uint64_t w, nlohmann::json i, std::string n) : window_id(w), id(std::move(i)), name(std::move(n)) {}
    void give(bool ok, const nlohmann::ordered_json& value) {
        if (answered.exchange(true)) return;
        nlohmann::ordered_json m;
        m["kind"] = "answer";
        m["id"] = id;
        m["ok"] = ok;
        if (ok) m["value"] = value;
        else m["error"] = value.is_string() ? value.get<std::string>() : value.dump();
        post_json(window_id, m.dump());
    }
    ~Answer() {
        if (!answered.load()) give(false, "command " + name + " ended without an answer");
    }
};

WinWindow* window_by_id(std::uint64_t id) {
    WinApp* a = app();
    if (!a) return nullptr;
    for (auto& w : a->windows)
        if (w->id == id) return w.get();
    return nullptr;
}

// The page can take events: those that waited are delivered, in the order sent.
void page_ready(WinWindow& w) {
    w.page_ready = true;
    auto waiting = std::move(w.pending_messages);
    w.pending_messages.clear();
    for (const auto& m : waiting) w.view->PostWebMessageAsJson(to_wide(m).c_str());
}

// A failed HRESULT in the system's words: a system error's own code, or the HRESULT in hex.
std::string hresult_text(HRESULT hr) {
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32)
        return platform::os_error_text(static_cast<std::uint32_t>(HRESULT_CODE(hr)));
    std::string why = platform::os_error_text(static_cast<std::uint32_t>(hr));
    why = why.substr(0, why.rfind(" (os error "));
    char code[16];
    std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(hr));
    return why + " (HRESULT " + code + ")";
}

void on_message(WinWindow& w, ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR source_w = nullptr;
    const std::string source = SUCCEEDED(args->get_Source(&source_w)) ? take_text(source_w) : std::string();
    LPWSTR text_w = nullptr;
    if (FAILED(args->TryGetWebMessageAsString(&text_w))) return;  // not the bridge's
    nlohmann::json msg = platform::parse_page_call(take_text(text_w));
    if (!msg.is_object() || !msg.contains("id")) return;
    const std::string name = msg.contains("name") && msg["name"].is_string() ? msg["name"].get<std::string>() : "";
    auto answer = std::make_shared<Answer>(w.id, msg["id"], name);
    platform::Responder responder([answer](bool ok, nlohmann::ordered_json v) { answer->give(ok, v); });
    if (name.empty()) return responder.reject("malformed call");
    // Only the application's own pages reach the shell.
    if (!is_own(source)) return responder.reject("calls from " + origin_of(source) + " are not accepted");
    WinApp* a = app();
    if (!a) return responder.reject("window not found");
    nlohmann::json call_args = msg.contains("bytes") ? msg["bytes"] : msg.value("args", nlohmann::json::object());
    if (platform::is_builtin_operation(name)) return run_builtin(w, origin_of(source), name, call_args, responder);
    platform::CommandCall call{name, call_args, msg.contains("bytes"), platform::Window{w.id, w.spec.label}, responder};
    if (a->builder.on_command && a->builder.on_command(std::move(call))) return;
    responder.reject("command " + name + " not found");
}

const wchar_t* reason_phrase(int status) {
    switch (status) {
        case 200: return L"OK";
        case 204: return L"No Content";
        case 304: return L"Not Modified";
        case 400: return L"Bad Request";
        case 403: return L"Forbidden";
        case 404: return L"Not Found";
        case 405: return L"Method Not Allowed";
        default: return status < 400 ? L"OK" : L"Error";
    }
}

void serve_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
    WinApp* a = app();
    Com<ICoreWebView2WebResourceRequest> req;
    if (!a || !a->environment || FAILED(args->get_Request(req.put())) || !req) return;
    LPWSTR uri_w = nullptr;
    if (FAILED(req->get_Uri(&uri_w))) return;
    const std::string uri = take_text(uri_w);
    if (!is_own(uri)) return;
    // The request path, with its query and fragment cut off, as the shell's server reads it.
    std::string path = uri.substr(kOrigin.size());
    path = path.substr(0, path.find_first_of("?#"));
    if (path.empty()) path = "/";
    platform::ServedAsset asset;
    if (a->description.serve) asset = a->description.serve(path);
    std::string headers;
    if (!asset.content_type.empty()) headers += "Content-Type: " + asset.content_type + "\r\n";
    for (const auto& [name, value] : asset.headers) {
        // A header may not carry a line break into the list.
        if (name.find_first_of("\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
            continue;
        headers += name + ": " + value + "\r\n";
    }
    Com<IStream> body;
    body.p = SHCreateMemStream(reinterpret_cast<const BYTE*>(asset.body.data()), static_cast<UINT>(asset.body.size()));
    Com<ICoreWebView2WebResourceResponse> resp;
    if (FAILED(a->environment->CreateWebResourceResponse(body.p, asset.status, reason_phrase(asset.status),
                                                         to_wide(headers).c_str(), resp.put())))
        return;
    args->put_Response(resp.p);
}

// An unresponsive renderer is reloaded only once its hang has lasted this long; reports
// further apart than kHangGap belong to separate hangs.
constexpr std::chrono::seconds kHangBeforeReload{15};
constexpr std::chrono::seconds kHangGap{10};
// A browser process that fails again this soon after the restart it caused ends the program.
constexpr std::chrono::seconds kFailsAgainWithin{60};
constexpr const wchar_t* kRestartedVar = L"ZELVON_RESTARTED_AFTER_BROWSER_EXIT";

const auto g_started = std::chrono::steady_clock::now();
// Read once and taken out of this process's environment, so that only the restart that a
// browser-process exit causes hands it on.
const bool g_restarted_after_browser_exit = [] {
    const bool set = GetEnvironmentVariableW(kRestartedVar, nullptr, 0) > 0;
    SetEnvironmentVariableW(kRestartedVar, nullptr);
    return set;
}();
bool g_ending = false;

// Whether the hang report of `w` is passed on: it is while the hang has lasted long enough.
bool hang_lasted(WinWindow& w) {
    const auto now = std::chrono::steady_clock::now();
    if (!w.hang_since || now - *w.hang_last > kHangGap) w.hang_since = now;
    w.hang_last = now;
    return now - *w.hang_since >= kHangBeforeReload;
}

void fire_failed(std::uint64_t window_id, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    WinApp* a = app();
    if (!a || g_ending) return;
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        if (g_restarted_after_browser_exit && std::chrono::steady_clock::now() - g_started < kFailsAgainWithin) {
            g_ending = true;
            platform::log_line(
                "WebView2 browser process exited again within a minute of restarting Zelvon; Zelvon ends instead of "
                "restarting. Update or repair the WebView2 runtime, then start Zelvon again");
            // The pages went with the browser process: none is left to ask to write first.
            for (auto& w : a->windows) w->page_ready = false;
            platform::exit_app(platform::AppHandle{}, 101);
            return;
        }
        // Handed on to the copy that the watchdog's restart starts.
        SetEnvironmentVariableW(kRestartedVar, L"1");
    }
    for (auto& w : a->windows) {
        if (w->id != window_id) continue;
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE && !hang_lasted(*w)) continue;
        // A failed renderer takes its page with it; events wait for the reloaded one.
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) w->page_ready = false;
        auto handlers = w->on_failed;  // a handler may add another
        for (auto& h : handlers) h(static_cast<platform::ProcessFailedKind>(kind));
    }
}

// A link the user followed away from the pages goes to the URL opener as the page's own
// call would, within the capability's allow-list; the page it was clicked in is the view's.
void open_outside(std::uint64_t window_id, ICoreWebView2* view, const std::string& uri) {
    WinWindow* w = window_by_id(window_id);
    if (!w || !view || !platform::link_opens_outside(uri)) return;
    LPWSTR source_w = nullptr;
    const std::string source = SUCCEEDED(view->get_Source(&source_w)) ? take_text(source_w) : std::string();
    run_builtin(*w, origin_of(source), "opener|open_url", nlohmann::json{{"url", uri}}, platform::link_responder());
}

std::string start_url(const std::string& url) {
    if (url.find("://") != std::string::npos) return url;
    std::string path = url;
    while (!path.empty() && path.front() == '/') path.erase(path.begin());
    return std::string(kOrigin) + "/" + path;
}

void set_up_view(WinApp& a, WinWindow& w) {
    ICoreWebView2* view = w.view;
    const std::uint64_t id = w.id;
    Com<ICoreWebView2Settings> settings;
    if (SUCCEEDED(view->get_Settings(settings.put())) && settings) {
        // The engine's own menu (Back, Refresh, Print) and its reload and history keys
        // belong to a browser, not to these windows: only a developer gets them, with
        // the developer tools.
        const BOOL developer = env_on("ZELVON_DEVTOOLS") ? TRUE : FALSE;
        settings->put_AreDevToolsEnabled(developer);
        settings->put_AreDefaultContextMenusEnabled(developer);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_IsZoomControlEnabled(FALSE);
        Com<ICoreWebView2Settings3> settings3;
        if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings3, reinterpret_cast<void**>(settings3.put()))) &&
            settings3)
            settings3->put_AreBrowserAcceleratorKeysEnabled(developer);
    }
    if (w.spec.transparent) {
        Com<ICoreWebView2Controller2> c2;
        if (SUCCEEDED(w.controller->QueryInterface(IID_ICoreWebView2Controller2, reinterpret_cast<void**>(c2.put()))) &&
            c2) {
            COREWEBVIEW2_COLOR clear{0, 0, 0, 0};
            c2->put_DefaultBackgroundColor(clear);
        }
    }
    EventRegistrationToken token;
    view->AddWebResourceRequestedFilter((std::wstring(kScheme) + L"://localhost/*").c_str(),
                                        COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    with_handler<ResourceRequested>(
        [](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            serve_request(args);
            return S_OK;
        },
        [&](ResourceRequested* h) { return view->add_WebResourceRequested(h, &token); });
    with_handler<MessageReceived>(
        [id](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            WinApp* a = app();
            if (!a) return S_OK;
            for (auto& x : a->windows)
                if (x->id == id) {
                    on_message(*x, args);
                    break;
                }
            return S_OK;
        },
        [&](MessageReceived* h) { return view->add_WebMessageReceived(h, &token); });
    // The microphone for the application's own pages only; everything else is refused.
    with_handler<PermissionRequested>(
        [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
            LPWSTR uri_w = nullptr;
            const std::string uri = SUCCEEDED(args->get_Uri(&uri_w)) ? take_text(uri_w) : std::string();
            COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
            args->get_PermissionKind(&kind);
            const bool allow = kind == COREWEBVIEW2_PERMISSION_KIND_MICROPHONE && is_own(uri);
            args->put_State(allow ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY);
            return S_OK;
        },
        [&](PermissionRequested* h) { return view->add_PermissionRequested(h, &token); });
    const HRESULT watched = with_handler<ProcessFailed>(
        [id](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
            if (!args) return S_OK;
            COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
            const HRESULT read = args->get_ProcessFailedKind(&kind);
            if (FAILED(read)) return read;
            fire_failed(id, kind);
            return S_OK;
        },
        [&](ProcessFailed* h) { return view->add_ProcessFailed(h, &token); });
    // The shell's watchdog subscribed before the view existed; only here is it known
    // whether the runtime takes the handler.
    if (FAILED(watched)) platform::log_line("Could not watch WebView2 crashes: " + hresult_text(watched));
    // Pages stay on the application's origin; a link followed away from them goes to the URL opener.
    // about:blank is refused too: a page of no origin has no business with the bridge.
    with_handler<NavigationStarting>(
        [id](ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            LPWSTR uri_w = nullptr;
            const std::string uri = SUCCEEDED(args->get_Uri(&uri_w)) ? take_text(uri_w) : std::string();
            if (is_own(uri)) {
                if (WinWindow* w = window_by_id(id)) {
                    w->page_ready = false;
                    w->hang_since.reset();
                }
                return S_OK;
            }
            args->put_Cancel(TRUE);
            BOOL user = FALSE;
            args->get_IsUserInitiated(&user);
            if (user) open_outside(id, sender, uri);
            return S_OK;
        },
        [&](NavigationStarting* h) { return view->add_NavigationStarting(h, &token); });
    // A failed navigation leaves no page to take the events; they wait for the next one.
    with_handler<NavigationCompleted>(
        [id](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
            BOOL ok = FALSE;
            if (FAILED(args->get_IsSuccess(&ok)) || !ok) return S_OK;
            if (WinWindow* w = window_by_id(id)) page_ready(*w);
            return S_OK;
        },
        [&](NavigationCompleted* h) { return view->add_NavigationCompleted(h, &token); });
    with_handler<NewWindowRequested>(
        [id](ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            args->put_Handled(TRUE);
            LPWSTR uri_w = nullptr;
            const std::string uri = SUCCEEDED(args->get_Uri(&uri_w)) ? take_text(uri_w) : std::string();
            BOOL user = FALSE;
            args->get_IsUserInitiated(&user);
            if (user) open_outside(id, sender, uri);
            return S_OK;
        },
        [&](NewWindowRequested* h) { return view->add_NewWindowRequested(h, &token); });

    const std::string url = start_url(w.spec.url.empty() ? "index.html" : w.spec.url);
    // The page loads once the bridge is in place for its document.
    with_handler<ScriptAdded>(
        [id, url](HRESULT, LPCWSTR) -> HRESULT {
            WinApp* a = app();
            if (!a) return S_OK;
            for (auto& x : a->windows)
                if (x->id == id && x->view) x->view->Navigate(to_wide(url).c_str());
            return S_OK;
        },
        [&](ScriptAdded* h) { return view->AddScriptToExecuteOnDocumentCreated(to_wide(bridge_script(w.spec.label)).c_str(), h); });
    (void)a;
}

// What the user reads when WebView2 cannot start: that the runtime is missing only when
// the loader says so (no runtime found: the version query answers nothing, or
// ERROR_FILE_NOT_FOUND); any other failure (a data folder that is locked, denied or on
// a full disk...) in the system's words for it.
std::string start_failure(HRESULT hr) {
    if (SUCCEEDED(hr) || hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        return "the WebView2 runtime is not installed; install it from Microsoft and start again";
    return "WebView2 could not start: " + hresult_text(hr);
}

}  // namespace

Result<void> create_web_environment(WinApp& a) {
    const std::wstring loader_path = exe_folder() + L"WebView2Loader.dll";
    HMODULE loader = LoadLibraryW(loader_path.c_str());
    if (!loader) return err("WebView2Loader.dll is missing beside the program; install the application again");
    using GetVersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
    using CreateFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
    auto get_version = reinterpret_cast<GetVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
    auto create = reinterpret_cast<CreateFn>(
        reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!get_version || !create) return err("WebView2Loader.dll beside the program is damaged; install the application again");
    LPWSTR version = nullptr;
    const HRESULT found = get_version(nullptr, &version);
    if (version) CoTaskMemFree(version);
    if (FAILED(found) || !version) return err(start_failure(found));

    HRESULT result = E_PENDING;
    bool done = false;
    auto* options = new EnvironmentOptions();
    const HRESULT started = with_handler<EnvironmentDone>(
        [&](HRESULT hr, ICoreWebView2Environment* env) -> HRESULT {
            result = hr;
            if (SUCCEEDED(hr) && env) {
                env->AddRef();
                a.environment = env;
            }
            done = true;
            return S_OK;
        },
        [&](EnvironmentDone* h) {
            return create(nullptr, user_data_folder(a.description.identifier).c_str(), options, h);
        });
    options->Release();
    if (FAILED(started)) return err(start_failure(started));
    // The environment is made on this thread's message loop; the windows need it first.
    MSG msg;
    while (!done && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (FAILED(result) || !a.environment)
        return err(start_failure(FAILED(result) ? result : E_POINTER));
    Com<ICoreWebView2Environment5> env5;
    if (SUCCEEDED(a.environment->QueryInterface(IID_ICoreWebView2Environment5, reinterpret_cast<void**>(env5.put()))) &&
        env5) {
        EventRegistrationToken token;
        with_handler<BrowserExited>(
            [](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs*) -> HRESULT {
                if (WinApp* a = app()) a->browser_exited = true;
                return S_OK;
            },
            [&](BrowserExited* h) { return env5->add_BrowserProcessExited(h, &token); });
    } else {
        a.browser_exited = true;  // an older runtime: nothing to wait for
    }
    return {};
}

bool web_views_enabled();  // app.cpp

void attach_web_view(WinApp& a, WinWindow& w) {
    if (!a.environment) return;
    const std::uint64_t id = w.id;
    with_handler<ControllerDone>(
        [id](HRESULT hr, ICoreWebView2Controller* controller) -> HRESULT {
            WinApp* a = app();
            WinWindow* w = nullptr;
            if (a)
                for (auto& x : a->windows)
                    if (x->id == id) w = x.get();
            if (FAILED(hr) || !controller || !w) {
                platform::log_line("Could not create the web view: " + hresult_text(FAILED(hr) ? hr : E_POINTER));
                if (w) {
                    w->view_failed = true;
                    w->pending_messages.clear();
                }
                return S_OK;
            }
            controller->AddRef();
            w->controller = controller;
            if (FAILED(controller->get_CoreWebView2(&w->view))) w->view = nullptr;
            resize_web_view(*w);
            web_view_visibility(*w);
            if (w->view) set_up_view(*a, *w);
            return S_OK;
        },
        [&](ControllerDone* h) { return a.environment->CreateCoreWebView2Controller(w.hwnd, h); });
}

void resize_web_view(WinWindow& w) {
    if (!w.controller) return;
    RECT r;
    GetClientRect(w.hwnd, &r);
    w.controller->put_Bounds(r);
}

void web_view_visibility(WinWindow& w) {
    if (!w.controller) return;
    // A hidden or minimised window's view is told so; its page runs on, with less work.
    const BOOL shown = IsWindowVisible(w.hwnd) && !IsIconic(w.hwnd);
    BOOL now = !shown;
    if (FAILED(w.controller->get_IsVisible(&now)) || now != shown) w.controller->put_IsVisible(shown);
}

void web_view_moved(WinWindow& w) {
    // Accessibility, the input method's candidate window and tooltips place themselves by it.
    if (w.controller) w.controller->NotifyParentWindowPositionChanged();
}

void focus_web_view(WinWindow& w) {
    if (w.controller) w.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void deliver_event(WinWindow& w, std::string_view event, std::string_view payload_json) {
    std::string m = "{\"kind\":\"event\",\"event\":" + json_string(event) +
                    ",\"payload\":" + std::string(payload_json.empty() ? "null" : payload_json) + "}";
    // A view that could not be made never takes them; the web views are off in the harness.
    if (w.view_failed || !web_views_enabled()) return;
    // Before the page exists (its web view still being made, or its document still
    // loading) a posted message would be lost.
    if (!w.view || !w.page_ready) {
        w.pending_messages.push_back(std::move(m));
        return;
    }
    w.view->PostWebMessageAsJson(to_wide(m).c_str());
}

void release_web_view(WinWindow& w) {
    if (w.view) w.view->Release();
    w.view = nullptr;
    w.page_ready = false;
    if (w.controller) {
        w.controller->Close();
        w.controller->Release();
    }
    w.controller = nullptr;
}

void web_cleanup(WinApp& a) {
    for (auto& w : a.windows) release_web_view(*w);
}

void wait_for_browser_exit(WinApp& a, std::chrono::milliseconds budget) {
    if (!a.environment) return;
    const auto deadline = std::chrono::steady_clock::now() + budget;
    // Only the runtime's own windows are served meanwhile: the application has been cleaned up.
    while (!a.browser_exited) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            platform::log_line("WebView2 browser process did not end in time; restarting Zelvon anyway");
            return;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
        MSG msg;
        while (!a.browser_exited && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT || msg.hwnd == message_window()) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

}  // namespace zelvon::windows_desktop

namespace zelvon::platform {
using namespace zelvon::windows_desktop;

Result<void> reload(const Window& win) {
    return request_on_main([win]() -> Result<void> {
        WinWindow* w = find_window(win);
        if (!w || !w->view) return err("window not found");
        w->page_ready = false;
        w->view->Reload();
        return {};
    });
}

Result<void> on_process_failed(const Window& win, std::function<void(ProcessFailedKind)> handler) {
    return query_on_main([win, handler = std::move(handler)]() -> Result<void> {
        WinWindow* w = find_window(win);
        if (!w) return err("window not found");
        w->on_failed.push_back(handler);
        return {};
    });
}

}  // namespace zelvon::platform
