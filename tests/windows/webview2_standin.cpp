// A stand-in for the WebView2 runtime, built as WebView2Loader.dll and placed beside
// zelvon.exe by the Windows test, so that the real program runs with its web views on
// under Wine, which has no WebView2 runtime. It is written against the SDK's C vtables:
// every slot it does not implement answers E_NOTIMPL and is recorded with its interface
// and slot, so that a new use of WebView2 fails the test instead of passing silently.
//
// Like the runtime it creates the environment, the controllers and the views
// asynchronously on the calling (UI) thread, records what the program sets, loads each
// page by asking the program's resource handler for the document and every asset it
// names, and then drives the program's other handlers, recording the answers. The
// expected answers are the test's (tests/windows/webview_check.py), not this file's.
//
// Environment:
//   ZELVON_STANDIN_RECORD  the file the records are appended to, one JSON object a line
//   ZELVON_STANDIN_STATE   a file counting the program's runs (a restart is run 2)
//   ZELVON_STANDIN_FAIL    "STAGE:HRESULT": that stage fails with that HRESULT, and the
//                          scenario is not driven. Stages: "version" (the version query),
//                          "create" (the creation call), "created" (its completion),
//                          "controller" (every controller's completion), "add_ProcessFailed"
//   ZELVON_STANDIN_HOLD    labels whose controllers are held until the first page has
//                          loaded and sent an event (default "dashboard,scratchpad" in
//                          the first run without a chosen failure, none otherwise), or
//                          "environment": the environment's completion waits until the
//                          file ZELVON_STANDIN_RELEASE exists; the scenario is not driven
#define CINTERFACE
#define COBJMACROS
#include <nlohmann/json.hpp>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <WebView2.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using nlohmann::json;

// ---- texts ----

std::string utf8(const wchar_t* s) {
    // A null pointer becomes an empty string. With a length of -1 the API counts the terminator
    // too, so L"ab" gives n = 3 and a two-character string. The second call writes the terminator
    // onto the string's own closing null. A failed conversion gives n = 0 and also ends as an
    // empty string.
    if (!s) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<std::size_t>(n - 1) : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
    return out;
}

// The reverse of utf8, with the same arithmetic: n counts the terminator and the string is sized n
// - 1. The input is read through c_str(), so a text with an embedded null is cut at that null.
std::wstring wide(const std::string& s) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring out(n > 0 ? static_cast<std::size_t>(n - 1) : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, out.data(), n);
    return out;
}

// Text handed out through a COM out-parameter must come from CoTaskMemAlloc, because the receiver
// frees it with CoTaskMemFree. The extra character in both sizes carries the terminator. A failed
// allocation returns null, which OUT_TEXT turns into E_OUTOFMEMORY.
LPWSTR co_text(const std::string& s) {
    const std::wstring w = wide(s);
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
    if (out) std::memcpy(out, w.c_str(), (w.size() + 1) * sizeof(wchar_t));
    return out;
}

// Unset, empty and overlong variables all read as an empty string, so callers can't tell them
// apart. On success n leaves out the terminator. When the buffer is too small n is the size
// needed, which is why n must be below the buffer's size before the text is used.
std::string env(const char* name) {
    char buf[32768];
    const DWORD n = GetEnvironmentVariableA(name, buf, sizeof(buf));
    return n && n < sizeof(buf) ? std::string(buf, n) : std::string();
}

// HRESULT is signed, so it is cast before printing as eight hex digits: E_NOTIMPL becomes
// 0x80004001. The text takes eleven bytes with its terminator and fits the buffer.
std::string hex(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "0x%08lX", static_cast<unsigned long>(hr));
    return buf;
}

// Folds a body into one 64-bit number so that a record can identify the content without carrying
// it. Each byte is XORed in before the multiplication, which wraps modulo 2^64, so the order of
// the bytes matters. An empty body returns the starting constant unchanged. Reading the bytes as
// unsigned char keeps values above 127 from being sign-extended.
std::uint64_t fnv1a(const std::string& bytes) {
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

// ---- records ----

int g_run = 0;

// Takes the record by value because it adds the run number and a tick count to it. The path is
// read once, at the first record, and an empty path switches recording off. A record that can't be
// written is dropped without an error, so the program under test carries on as before.
void record(json r) {
    static const std::wstring path = wide(env("ZELVON_STANDIN_RECORD"));
    if (path.empty()) return;
    r["run"] = g_run;
    r["ms"] = GetTickCount64();
    // An indent of -1 keeps the object on one line, which the one-object-a-line format needs. The
    // replace handler matters because texts from the program are recorded as they come: with the
    // default handler, a byte sequence that is not valid UTF-8 would make dump throw.
    const std::string line = r.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    // Opened for each record: a restart ends this process without unloading the DLL.
    HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    // The handle was opened with FILE_APPEND_DATA and no general write access, so the data goes to
    // the end of the file wherever the handle's position is. Records of an earlier run therefore
    // stay in front of those of a later one.
    DWORD written = 0;
    WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(f);
}

// ---- COM objects over the SDK's C vtables ----

struct Obj;
using AnyFn = void (*)();

// The common head of each COM object made here. An interface pointer is the address of this
// struct, so the vtable pointer has to stay the first member. A virtual function in this struct or
// a derived one would put the compiler's own table pointer there and break each call from the
// program.
struct Obj {
    const void* vtbl;  // first, as COM has it
    // Starts at 1: the reference belongs to whoever called make, and has to be released or handed
    // over.
    ULONG refs = 1;
    const char* iface = "";
    // The interfaces obj_query answers to besides IUnknown. The pointers refer to the SDK's
    // constant IIDs and are not owned.
    std::vector<const IID*> iids;
    // Set by make to delete the object as its real type. While it is null, reaching a count of
    // zero frees nothing.
    void (*destroy)(Obj*) = nullptr;
};

std::string iid_text(REFIID iid) {
    wchar_t buf[64] = L"";
    StringFromGUID2(iid, buf, 64);
    return utf8(buf);
}

// Sets the out-pointer to null before looking, so a caller refused an interface doesn't keep a
// stale pointer. IUnknown is known to each object without being listed.
HRESULT STDMETHODCALLTYPE obj_query(Obj* self, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    bool known = IsEqualIID(riid, IID_IUnknown);
    for (const IID* id : self->iids) known = known || IsEqualIID(riid, *id);
    if (!known) {
        // A newer interface than the stand-in knows: the program's use of it is new.
        record({{"event", "no-interface"}, {"interface", self->iface}, {"iid", iid_text(riid)}});
        return E_NOINTERFACE;
    }
    // The caller gets its own reference, on the same pointer whatever IID it asked for. That works
    // because a later version of an interface begins with the slots of the earlier ones. So the
    // iids list may name only interfaces whose slots form the start of the object's table, as
    // Settings, Settings2 and Settings3 do.
    ++self->refs;
    *out = self;
    return S_OK;
}
// A plain increment, not an interlocked one: the objects are meant for the UI thread alone.
ULONG STDMETHODCALLTYPE obj_add_ref(Obj* self) { return ++self->refs; }
ULONG STDMETHODCALLTYPE obj_release(Obj* self) {
    // The count is copied first because destroy may delete self, after which its members can't be
    // read.
    const ULONG n = --self->refs;
    if (n == 0 && self->destroy) self->destroy(self);
    return n;
}

// One function is instantiated for each slot number, so a call can tell which slot it came
// through. Numbers start at IUnknown's QueryInterface as 0, which makes an interface's first own
// method slot 3. It declares just `self`: under the Windows x64 calling convention the caller
// cleans the stack, so the further arguments of the real method are ignored.
template <std::size_t N>
HRESULT STDMETHODCALLTYPE unimplemented(Obj* self) {
    record({{"event", "unimplemented"}, {"interface", self->iface}, {"slot", N}});
    return E_NOTIMPL;
}

// The number of unimplemented functions instantiated. An interface with more slots than this fails
// the static_assert in vtable, and the number then has to be raised.
constexpr std::size_t kMaxSlots = 128;

// Expands the index sequence into an array in which element i is unimplemented<i>, so position and
// recorded slot number agree.
template <std::size_t... I>
std::array<AnyFn, sizeof...(I)> unimplemented_slots(std::index_sequence<I...>) {
    return {reinterpret_cast<AnyFn>(&unimplemented<I>)...};
}

// A vtable of `V` whose every slot answers E_NOTIMPL, with IUnknown in place.
template <class V>
V vtable() {
    // V must be a plain run of function pointers, because it is filled as an array of them. The
    // assertion checks that its size is a whole number of pointers and within the slots available.
    static_assert(sizeof(V) % sizeof(AnyFn) == 0 && sizeof(V) / sizeof(AnyFn) <= kMaxSlots);
    static const auto slots = unimplemented_slots(std::make_index_sequence<kMaxSlots>());
    std::array<AnyFn, sizeof(V) / sizeof(AnyFn)> fns;
    for (std::size_t i = 0; i < fns.size(); ++i) fns[i] = slots[i];
    // These three positions are fixed by COM: every interface starts with QueryInterface, AddRef
    // and Release. They must be written after the loop, which has filled them with unimplemented
    // functions.
    fns[0] = reinterpret_cast<AnyFn>(&obj_query);
    fns[1] = reinterpret_cast<AnyFn>(&obj_add_ref);
    fns[2] = reinterpret_cast<AnyFn>(&obj_release);
    V v;
    // Copies the generic pointers into the typed table, so that callers can then replace single
    // slots by name and have the compiler check each signature.
    std::memcpy(static_cast<void*>(&v), fns.data(), sizeof(V));
    return v;
}

// Creates an object with one reference, which the caller owns. The destroy function captures
// nothing, so it converts to a plain function pointer, yet it knows T. Obj has no virtual
// destructor, and deleting through Obj would skip destructors such as Response's, which releases
// the stream.
template <class T>
T* make(const void* vtbl, const char* iface, std::vector<const IID*> iids) {
    auto* o = new T();
    o->vtbl = vtbl;
    o->iface = iface;
    o->iids = std::move(iids);
    o->destroy = [](Obj* x) { delete static_cast<T*>(x); };
    return o;
}

// Goes from an interface pointer back to the state behind it, by way of Obj, whose address it
// shares. Nothing checks T at run time: a function that names a T here may only be put into the
// vtable of objects made as that T.
template <class T, class I>
T& self_of(I* p) {
    return *static_cast<T*>(reinterpret_cast<Obj*>(p));
}

// Accepts null, as release does, so optional handlers, streams and responses need no test of their
// own at each call.
template <class I>
void add_ref(I* p) {
    if (p) p->lpVtbl->AddRef(p);
}
template <class I>
void release(I* p) {
    if (p) p->lpVtbl->Release(p);
}

// ---- the posted work of the UI thread ----

HWND g_queue_window = nullptr;
// Work waiting for the UI thread, in the order it was posted. The functions capture raw handler
// and Window pointers, so what they point to must live until they have run.
std::deque<std::function<void()>> g_queue;
constexpr UINT kRun = WM_APP + 1;

LRESULT CALLBACK queue_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    if (m == kRun) {
        // One message drains the whole queue, including work added by the functions it runs, and
        // the messages posted for that work then find it empty. Each function is taken out before
        // it is called, because it may post more or run a message loop that enters this procedure
        // again. Left at the front, it would run twice.
        while (!g_queue.empty()) {
            auto fn = std::move(g_queue.front());
            g_queue.pop_front();
            fn();
        }
        return 0;
    }
    return DefWindowProcW(h, m, wp, lp);
}

// Runs `fn` later on the UI thread, from its message loop, as the runtime's callbacks come.
void post(std::function<void()> fn) {
    // The function is queued before the message is sent to the window start creates, so start has
    // to have run first. The caller goes on and returns before `fn` runs, as it would with the
    // real asynchronous calls.
    g_queue.push_back(std::move(fn));
    PostMessageW(g_queue_window, kRun, 0, 0);
}

// Runs `fn` once `cond` holds, looking again every 50 ms.
void when(std::function<bool()> cond, std::function<void()> fn) {
    // A condition that already holds still goes through post, so `fn` does not run inside the
    // caller.
    if (cond()) {
        post(std::move(fn));
        return;
    }
    struct Wait {
        std::function<bool()> cond;
        std::function<void()> fn;
    };
    // The timer callback is a plain function without room for a captured state, so each wait is
    // stored under its timer's id and found again by it. Ids count up and are not reused, so
    // several waits can run side by side.
    static std::map<UINT_PTR, Wait> waits;
    static UINT_PTR next = 1;
    const UINT_PTR id = next++;
    waits[id] = {std::move(cond), std::move(fn)};
    SetTimer(g_queue_window, id, 50, [](HWND h, UINT, UINT_PTR tid, DWORD) {
        auto it = waits.find(tid);
        if (it == waits.end() || !it->second.cond()) return;
        // The timer is stopped and the entry erased before `fn` is called. `fn` may call when
        // again, as hang does, and a timer left running would look for this entry every 50 ms.
        // Here `fn` runs directly from the timer callback, not through the queue.
        KillTimer(h, tid);
        auto fn = std::move(it->second.fn);
        waits.erase(it);
        fn();
    });
}

// ---- the stand-in's state ----

struct Window;
// View and Controller carry just a pointer to their Window, where the state is kept, so a call
// through either of them sees the same values.
struct View : Obj {
    Window* w = nullptr;
};
struct Controller : Obj {
    Window* w = nullptr;
};
// Settings are kept by name, so a load can copy them all into its record without a list of its
// own. The initial values all stand at TRUE, so a FALSE in a record comes from a call by the
// program.
struct Settings : Obj {
    std::map<std::string, BOOL> values{{"IsScriptEnabled", TRUE},
                                       {"IsWebMessageEnabled", TRUE},
                                       {"AreDefaultScriptDialogsEnabled", TRUE},
                                       {"IsStatusBarEnabled", TRUE},
                                       {"AreDevToolsEnabled", TRUE},
                                       {"AreDefaultContextMenusEnabled", TRUE},
                                       {"AreHostObjectsAllowed", TRUE},
                                       {"IsZoomControlEnabled", TRUE},
                                       {"IsBuiltInErrorPageEnabled", TRUE},
                                       {"AreBrowserAcceleratorKeysEnabled", TRUE}};
    std::string user_agent = "stand-in";
};

// `none` holds before the first navigation and after Close. load sets `loading` at once, and
// `loaded` just before the NavigationCompleted handlers run. view_post_json uses the value to
// record whether a message would have reached the page.
enum class Document { none, loading, loaded };

// Everything known about one web view, created when the program asks for its controller. The COM
// objects and the posted work point to it by address, so it is owned through a unique_ptr: a
// growing g_windows moves the pointers, not the windows. Close marks it closed and leaves it in
// the list.
struct Window {
    HWND hwnd = nullptr;
    std::string label;
    Controller* controller = nullptr;
    View* view = nullptr;
    Settings* settings = nullptr;
    // The completion handler, with a reference held, from the request until complete_controller
    // takes it. Null afterwards.
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* pending = nullptr;
    // True while the controller is held back by ZELVON_STANDIN_HOLD; on_page_loaded looks for it
    // to find those it has to complete.
    bool held = false;
    BOOL visible = FALSE;
    int moves = 0;    // NotifyParentWindowPositionChanged calls
    int reloads = 0;  // Reload calls
    RECT bounds{0, 0, 0, 0};
    // Empty until the program sets a colour. A load then records null, while the getter answers
    // opaque white.
    std::optional<COREWEBVIEW2_COLOR> background;
    std::vector<std::string> scripts;
    std::vector<std::pair<std::string, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> filters;
    // The address of the last navigation that was not cancelled. Reload loads it again.
    std::string source;
    Document document = Document::none;
    // Finished loads, the first one included, so a value of 2 means the page has been reloaded
    // once.
    int loads = 0;
    bool closed = false;
    // Each handler in these lists holds a reference taken by keep_handler, and they are invoked in
    // the order they were added.
    std::vector<ICoreWebView2NavigationStartingEventHandler*> on_navigation_starting;
    std::vector<ICoreWebView2NavigationCompletedEventHandler*> on_navigation_completed;
    std::vector<ICoreWebView2PermissionRequestedEventHandler*> on_permission;
    std::vector<ICoreWebView2ProcessFailedEventHandler*> on_process_failed;
    std::vector<ICoreWebView2WebMessageReceivedEventHandler*> on_message;
    std::vector<ICoreWebView2WebResourceRequestedEventHandler*> on_resource;
    std::vector<ICoreWebView2NewWindowRequestedEventHandler*> on_new_window;
};

std::vector<std::unique_ptr<Window>> g_windows;
// Made at the first successful completion and given out again for later creation calls.
ICoreWebView2Environment* g_environment = nullptr;
std::set<std::string> g_hold;
// One counter for all events, starting at 1, so tokens differ across views and event kinds and
// none is zero.
std::int64_t g_token = 1;
std::uint64_t g_navigation = 0;

// Returns null when no window has the label, and the first one when several share it.
Window* window_labelled(const std::string& label) {
    for (auto& w : g_windows)
        if (w->label == label) return w.get();
    return nullptr;
}

// The window's title has to be set before its controller is requested, because the label is taken
// from it once, at that moment. A title that is not listed becomes "untitled:" and the text, so an
// unexpected window shows up in the records under its own name.
std::string label_of_hwnd(HWND hwnd) {
    wchar_t title[256] = L"";
    GetWindowTextW(hwnd, title, 256);
    const std::string t = utf8(title);
    // The declared titles; the label itself arrives with the bridge script.
    if (t == "Zelvon Pill") return "main";
    if (t == "Zelvon AI") return "dashboard";
    if (t == "Zelvon Scratchpad") return "scratchpad";
    return "untitled:" + t;
}

template <class H>
HRESULT keep_handler(std::vector<H*>& list, H* h, EventRegistrationToken* token) {
    // Both pointers are checked before anything is changed, so a refused call leaves neither a
    // reference nor a list entry behind.
    if (!h || !token) return E_INVALIDARG;
    add_ref(h);
    list.push_back(h);
    token->value = g_token++;
    return S_OK;
}

// ---- event arguments ----

struct Request : Obj {
    std::string uri;
    std::string method = "GET";
};
// The response owns a reference on the body stream, taken when the environment made it and
// released here. The headers stay as the program's raw text until fetch parses them.
struct Response : Obj {
    IStream* content = nullptr;
    int status = 0;
    std::string reason;
    std::string headers;
    ~Response() { release(content); }
};
// Owns both objects: the request through the reference make gave it, and the response through the
// one put_Response takes. A program that keeps the arguments past its handler therefore keeps both
// alive too.
struct ResourceArgs : Obj {
    Request* request = nullptr;
    ICoreWebView2WebResourceResponse* response = nullptr;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    ~ResourceArgs() {
        release(reinterpret_cast<ICoreWebView2WebResourceRequest*>(request));
        release(response);
    }
};
struct MessageArgs : Obj {
    std::string source;
    std::string text;
};
// The state starts at DEFAULT, which is also what is recorded when no handler answers.
struct PermissionArgs : Obj {
    std::string uri;
    COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};
struct FailedArgs : Obj {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
};
struct BrowserExitedArgs : Obj {
    COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind = COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED;
    UINT32 pid = 0;
};
struct StartingArgs : Obj {
    std::string uri;
    BOOL user = FALSE;
    BOOL cancel = FALSE;
    std::uint64_t id = 0;
};
struct CompletedArgs : Obj {
    BOOL success = TRUE;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    std::uint64_t id = 0;
};
// `new_window_set` keeps only whether the program supplied a view of its own, not which one.
struct NewWindowArgs : Obj {
    std::string uri;
    BOOL user = FALSE;
    BOOL handled = FALSE;
    bool new_window_set = false;
};

// Returns from the function it is used in, on each path. The caller owns the copied text. The
// do/while form makes the macro one statement, so it can be followed by a semicolon anywhere.
#define OUT_TEXT(ptr, text)                    \
    do {                                       \
        if (!(ptr)) return E_POINTER;          \
        *(ptr) = co_text(text);                \
        return *(ptr) ? S_OK : E_OUTOFMEMORY;  \
    } while (0)
#define OUT_VALUE(ptr, value)           \
    do {                                \
        if (!(ptr)) return E_POINTER;   \
        *(ptr) = (value);               \
        return S_OK;                    \
    } while (0)

// Accessors of one field of an object's state, with the interface's own signature.
#define GETTER(fn, Iface, T, Self, field) \
    HRESULT STDMETHODCALLTYPE fn(Iface* s, T* v) { OUT_VALUE(v, self_of<Self>(s).field); }
#define TEXT_GETTER(fn, Iface, Self, field) \
    HRESULT STDMETHODCALLTYPE fn(Iface* s, LPWSTR* v) { OUT_TEXT(v, self_of<Self>(s).field); }
// For plain values only: it stores what it is given and takes no reference, so an interface
// pointer needs a setter of its own, as resource_put_response shows.
#define SETTER(fn, Iface, T, Self, field)             \
    HRESULT STDMETHODCALLTYPE fn(Iface* s, T v) {     \
        self_of<Self>(s).field = v;                   \
        return S_OK;                                  \
    }

// ICoreWebView2WebResourceRequest
TEXT_GETTER(request_get_uri, ICoreWebView2WebResourceRequest, Request, uri)
TEXT_GETTER(request_get_method, ICoreWebView2WebResourceRequest, Request, method)
const ICoreWebView2WebResourceRequestVtbl kRequestVtbl = [] {
    // The tables are built once, while the DLL loads, and shared by all objects of the kind. A
    // slot that is not assigned keeps its unimplemented function: a program that asks this request
    // for its headers gets E_NOTIMPL and leaves a record. Supporting a new call means adding one
    // assignment here.
    auto v = vtable<ICoreWebView2WebResourceRequestVtbl>();
    v.get_Uri = request_get_uri;
    v.get_Method = request_get_method;
    return v;
}();

// ICoreWebView2WebResourceResponse (made by the environment for the program)
GETTER(response_get_status, ICoreWebView2WebResourceResponse, int, Response, status)
TEXT_GETTER(response_get_reason, ICoreWebView2WebResourceResponse, Response, reason)
const ICoreWebView2WebResourceResponseVtbl kResponseVtbl = [] {
    // The address of this table also serves as a mark: fetch compares it to tell whether a
    // response was made here.
    auto v = vtable<ICoreWebView2WebResourceResponseVtbl>();
    v.get_StatusCode = response_get_status;
    v.get_ReasonPhrase = response_get_reason;
    return v;
}();

// ICoreWebView2WebResourceRequestedEventArgs
HRESULT STDMETHODCALLTYPE resource_get_request(ICoreWebView2WebResourceRequestedEventArgs* s,
                                               ICoreWebView2WebResourceRequest** v) {
    if (!v) return E_POINTER;
    *v = reinterpret_cast<ICoreWebView2WebResourceRequest*>(self_of<ResourceArgs>(s).request);
    // An out-parameter hands over a reference of its own, which the program releases. Without
    // this, its release would take away the one the arguments hold.
    add_ref(*v);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE resource_get_response(ICoreWebView2WebResourceRequestedEventArgs* s,
                                                ICoreWebView2WebResourceResponse** v) {
    if (!v) return E_POINTER;
    *v = self_of<ResourceArgs>(s).response;
    add_ref(*v);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE resource_put_response(ICoreWebView2WebResourceRequestedEventArgs* s,
                                                ICoreWebView2WebResourceResponse* v) {
    auto& a = self_of<ResourceArgs>(s);
    // The new response is referenced before the old one is released. If the program sets the same
    // response twice, the other order could delete it in between. Null is accepted and clears the
    // answer.
    add_ref(v);
    release(a.response);
    a.response = v;
    return S_OK;
}
GETTER(resource_get_context, ICoreWebView2WebResourceRequestedEventArgs, COREWEBVIEW2_WEB_RESOURCE_CONTEXT, ResourceArgs, context)
const ICoreWebView2WebResourceRequestedEventArgsVtbl kResourceArgsVtbl = [] {
    auto v = vtable<ICoreWebView2WebResourceRequestedEventArgsVtbl>();
    v.get_Request = resource_get_request;
    v.get_Response = resource_get_response;
    v.put_Response = resource_put_response;
    v.get_ResourceContext = resource_get_context;
    return v;
}();

// ICoreWebView2WebMessageReceivedEventArgs
TEXT_GETTER(message_get_source, ICoreWebView2WebMessageReceivedEventArgs, MessageArgs, source)
HRESULT STDMETHODCALLTYPE message_get_json(ICoreWebView2WebMessageReceivedEventArgs* s, LPWSTR* v) {
    // The text is itself JSON, but the page posted it as a string, so this form is that string
    // quoted once more: {"id":1} reads as "{\"id\":1}". message_get_string gives the text without
    // the added quoting.
    OUT_TEXT(v, json(self_of<MessageArgs>(s).text).dump());
}
TEXT_GETTER(message_get_string, ICoreWebView2WebMessageReceivedEventArgs, MessageArgs, text)
const ICoreWebView2WebMessageReceivedEventArgsVtbl kMessageArgsVtbl = [] {
    auto v = vtable<ICoreWebView2WebMessageReceivedEventArgsVtbl>();
    v.get_Source = message_get_source;
    v.get_WebMessageAsJson = message_get_json;
    v.TryGetWebMessageAsString = message_get_string;
    return v;
}();

// ICoreWebView2PermissionRequestedEventArgs
TEXT_GETTER(permission_get_uri, ICoreWebView2PermissionRequestedEventArgs, PermissionArgs, uri)
GETTER(permission_get_kind, ICoreWebView2PermissionRequestedEventArgs, COREWEBVIEW2_PERMISSION_KIND, PermissionArgs, kind)
HRESULT STDMETHODCALLTYPE permission_get_user(ICoreWebView2PermissionRequestedEventArgs*, BOOL* v) {
    OUT_VALUE(v, TRUE);
}
GETTER(permission_get_state, ICoreWebView2PermissionRequestedEventArgs, COREWEBVIEW2_PERMISSION_STATE, PermissionArgs, state)
SETTER(permission_put_state, ICoreWebView2PermissionRequestedEventArgs, COREWEBVIEW2_PERMISSION_STATE, PermissionArgs, state)
const ICoreWebView2PermissionRequestedEventArgsVtbl kPermissionArgsVtbl = [] {
    auto v = vtable<ICoreWebView2PermissionRequestedEventArgsVtbl>();
    v.get_Uri = permission_get_uri;
    v.get_PermissionKind = permission_get_kind;
    v.get_IsUserInitiated = permission_get_user;
    v.get_State = permission_get_state;
    v.put_State = permission_put_state;
    return v;
}();

// ICoreWebView2ProcessFailedEventArgs
GETTER(failed_get_kind, ICoreWebView2ProcessFailedEventArgs, COREWEBVIEW2_PROCESS_FAILED_KIND, FailedArgs, kind)
const ICoreWebView2ProcessFailedEventArgsVtbl kFailedArgsVtbl = [] {
    auto v = vtable<ICoreWebView2ProcessFailedEventArgsVtbl>();
    v.get_ProcessFailedKind = failed_get_kind;
    return v;
}();

// ICoreWebView2BrowserProcessExitedEventArgs
GETTER(browser_exited_get_kind, ICoreWebView2BrowserProcessExitedEventArgs, COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND,
       BrowserExitedArgs, kind)
GETTER(browser_exited_get_pid, ICoreWebView2BrowserProcessExitedEventArgs, UINT32, BrowserExitedArgs, pid)
const ICoreWebView2BrowserProcessExitedEventArgsVtbl kBrowserExitedArgsVtbl = [] {
    auto v = vtable<ICoreWebView2BrowserProcessExitedEventArgsVtbl>();
    v.get_BrowserProcessExitKind = browser_exited_get_kind;
    v.get_BrowserProcessId = browser_exited_get_pid;
    return v;
}();

// ICoreWebView2NavigationStartingEventArgs
TEXT_GETTER(starting_get_uri, ICoreWebView2NavigationStartingEventArgs, StartingArgs, uri)
GETTER(starting_get_user, ICoreWebView2NavigationStartingEventArgs, BOOL, StartingArgs, user)
HRESULT STDMETHODCALLTYPE starting_get_redirected(ICoreWebView2NavigationStartingEventArgs*, BOOL* v) {
    OUT_VALUE(v, FALSE);
}
GETTER(starting_get_cancel, ICoreWebView2NavigationStartingEventArgs, BOOL, StartingArgs, cancel)
SETTER(starting_put_cancel, ICoreWebView2NavigationStartingEventArgs, BOOL, StartingArgs, cancel)
GETTER(starting_get_id, ICoreWebView2NavigationStartingEventArgs, UINT64, StartingArgs, id)
const ICoreWebView2NavigationStartingEventArgsVtbl kStartingArgsVtbl = [] {
    auto v = vtable<ICoreWebView2NavigationStartingEventArgsVtbl>();
    v.get_Uri = starting_get_uri;
    v.get_IsUserInitiated = starting_get_user;
    v.get_IsRedirected = starting_get_redirected;
    v.get_Cancel = starting_get_cancel;
    v.put_Cancel = starting_put_cancel;
    v.get_NavigationId = starting_get_id;
    return v;
}();

// ICoreWebView2NavigationCompletedEventArgs
GETTER(completed_get_success, ICoreWebView2NavigationCompletedEventArgs, BOOL, CompletedArgs, success)
GETTER(completed_get_status, ICoreWebView2NavigationCompletedEventArgs, COREWEBVIEW2_WEB_ERROR_STATUS, CompletedArgs, status)
GETTER(completed_get_id, ICoreWebView2NavigationCompletedEventArgs, UINT64, CompletedArgs, id)
const ICoreWebView2NavigationCompletedEventArgsVtbl kCompletedArgsVtbl = [] {
    auto v = vtable<ICoreWebView2NavigationCompletedEventArgsVtbl>();
    v.get_IsSuccess = completed_get_success;
    v.get_WebErrorStatus = completed_get_status;
    v.get_NavigationId = completed_get_id;
    return v;
}();

// ICoreWebView2NewWindowRequestedEventArgs
TEXT_GETTER(new_window_get_uri, ICoreWebView2NewWindowRequestedEventArgs, NewWindowArgs, uri)
HRESULT STDMETHODCALLTYPE new_window_put_new_window(ICoreWebView2NewWindowRequestedEventArgs* s, ICoreWebView2* v) {
    // Notes whether a view was given and takes no reference on it, since nothing here uses it
    // later.
    self_of<NewWindowArgs>(s).new_window_set = v != nullptr;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE new_window_get_new_window(ICoreWebView2NewWindowRequestedEventArgs*, ICoreWebView2** v) {
    OUT_VALUE(v, nullptr);
}
SETTER(new_window_put_handled, ICoreWebView2NewWindowRequestedEventArgs, BOOL, NewWindowArgs, handled)
GETTER(new_window_get_handled, ICoreWebView2NewWindowRequestedEventArgs, BOOL, NewWindowArgs, handled)
GETTER(new_window_get_user, ICoreWebView2NewWindowRequestedEventArgs, BOOL, NewWindowArgs, user)
const ICoreWebView2NewWindowRequestedEventArgsVtbl kNewWindowArgsVtbl = [] {
    auto v = vtable<ICoreWebView2NewWindowRequestedEventArgsVtbl>();
    v.get_Uri = new_window_get_uri;
    v.put_NewWindow = new_window_put_new_window;
    v.get_NewWindow = new_window_get_new_window;
    v.put_Handled = new_window_put_handled;
    v.get_Handled = new_window_get_handled;
    v.get_IsUserInitiated = new_window_get_user;
    return v;
}();

// ---- settings ----

#define BOOL_SETTING(Name)                                                                       \
    HRESULT STDMETHODCALLTYPE settings_get_##Name(ICoreWebView2Settings3* s, BOOL* v) {          \
        OUT_VALUE(v, self_of<Settings>(s).values[#Name]);                                        \
    }                                                                                            \
    HRESULT STDMETHODCALLTYPE settings_put_##Name(ICoreWebView2Settings3* s, BOOL v) {           \
        self_of<Settings>(s).values[#Name] = v ? TRUE : FALSE;                                   \
        return S_OK;                                                                             \
    }
// Each line makes a getter and a setter that use the name itself as the key into Settings::values.
// The setter turns any non-zero value into TRUE, so the records compare cleanly. A name used here
// should also stand in that map's initial values: a missing key would be created on first read as
// FALSE.
BOOL_SETTING(IsScriptEnabled)
BOOL_SETTING(IsWebMessageEnabled)
BOOL_SETTING(AreDefaultScriptDialogsEnabled)
BOOL_SETTING(IsStatusBarEnabled)
BOOL_SETTING(AreDevToolsEnabled)
BOOL_SETTING(AreDefaultContextMenusEnabled)
BOOL_SETTING(AreHostObjectsAllowed)
BOOL_SETTING(IsZoomControlEnabled)
BOOL_SETTING(IsBuiltInErrorPageEnabled)
BOOL_SETTING(AreBrowserAcceleratorKeysEnabled)
#undef BOOL_SETTING
TEXT_GETTER(settings_get_user_agent, ICoreWebView2Settings3, Settings, user_agent)
HRESULT STDMETHODCALLTYPE settings_put_user_agent(ICoreWebView2Settings3* s, LPCWSTR v) {
    self_of<Settings>(s).user_agent = utf8(v);
    return S_OK;
}
// The table has the layout of the third settings version. view_get_settings hands it out as the
// first, and the program reaches the later methods by QueryInterface on the same object.
const ICoreWebView2Settings3Vtbl kSettingsVtbl = [] {
    auto v = vtable<ICoreWebView2Settings3Vtbl>();
#define SET(Name)                          \
    v.get_##Name = settings_get_##Name;    \
    v.put_##Name = settings_put_##Name;
    SET(IsScriptEnabled)
    SET(IsWebMessageEnabled)
    SET(AreDefaultScriptDialogsEnabled)
    SET(IsStatusBarEnabled)
    SET(AreDevToolsEnabled)
    SET(AreDefaultContextMenusEnabled)
    SET(AreHostObjectsAllowed)
    SET(IsZoomControlEnabled)
    SET(IsBuiltInErrorPageEnabled)
    SET(AreBrowserAcceleratorKeysEnabled)
#undef SET
    v.get_UserAgent = settings_get_user_agent;
    v.put_UserAgent = settings_put_user_agent;
    return v;
}();

// ---- page loads ----

std::string read_stream(IStream* s) {
    // A missing stream reads as an empty body. Reading starts with a seek to the beginning,
    // because the program may hand over a stream whose position stands at the end of what it has
    // just written.
    std::string out;
    if (!s) return out;
    LARGE_INTEGER zero{};
    s->lpVtbl->Seek(s, zero, STREAM_SEEK_SET, nullptr);
    char buf[65536];
    for (;;) {
        ULONG n = 0;
        const HRESULT hr = s->lpVtbl->Read(s, buf, sizeof(buf), &n);
        // The bytes are kept before the result is tested, so a last part that arrives together
        // with an error is not lost. A short read doesn't end the loop; zero bytes or a failure
        // does.
        out.append(buf, n);
        if (FAILED(hr) || n == 0) break;
    }
    return out;
}

// Splits on CRLF and then on the first colon, so "Content-Type: text/html" gives the key
// Content-Type and the value text/html. Only leading spaces are taken off a value. A repeated name
// keeps the last value. A line without a colon is left out and reported through `malformed`, the
// last such line winning.
json parse_headers(const std::string& text, std::string* malformed) {
    json out = json::object();
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        // For a last line without CRLF, `end` is the text's size and this steps past it, which
        // ends the loop.
        at = end + 2;
        if (line.empty()) continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            *malformed = line;
            continue;
        }
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(value.begin());
        out[line.substr(0, colon)] = value;
    }
    return out;
}

// Only `*` is special; any other character matches itself. `star` and `mark` remember the last
// star and where its match began, for going back. With a*c against abc, the star first matches
// nothing, c fails against b, the star then takes b, and c matches. Stars left over at the end of
// the pattern match the empty rest.
bool wildcard_match(const std::string& pattern, const std::string& text) {
    std::size_t p = 0, t = 0, star = std::string::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// What a load needs of one answer. Without a usable response `answered` stays false and the status
// 0, which load counts as a failed document.
struct Fetched {
    bool answered = false;
    int status = 0;
    std::string content_type;
    std::string body;
};

// One request through the program's resource handlers, as the engine makes it.
Fetched fetch(Window& w, const std::string& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, const std::string& why) {
    // Whether one of the program's filters covers this address and context is worked out for the
    // record. The handlers below are called in either case.
    bool filtered = false;
    for (const auto& [pattern, ctx] : w.filters)
        filtered = filtered || (wildcard_match(pattern, uri) &&
                                (ctx == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || ctx == context));
    auto* req = make<Request>(&kRequestVtbl, "ICoreWebView2WebResourceRequest", {&IID_ICoreWebView2WebResourceRequest});
    req->uri = uri;
    auto* args = make<ResourceArgs>(&kResourceArgsVtbl, "ICoreWebView2WebResourceRequestedEventArgs",
                                    {&IID_ICoreWebView2WebResourceRequestedEventArgs});
    // The arguments take over the reference make gave the request, so it is not released
    // separately.
    args->request = req;
    args->context = context;
    auto* iargs = reinterpret_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args);
    auto* view = reinterpret_cast<ICoreWebView2*>(w.view);
    // The handlers answer before they return, by way of put_Response. The slot for GetDeferral is
    // left unimplemented, so a later answer is not provided for.
    for (auto* h : w.on_resource) h->lpVtbl->Invoke(h, view, iargs);
    Fetched f;
    json r{{"event", "resource"}, {"label", w.label}, {"uri", uri}, {"why", why}, {"filtered", filtered}};
    if (!args->response) {
        r["response"] = nullptr;
    } else if (args->response->lpVtbl != &kResponseVtbl) {
        r["response"] = "not made by the environment";
    } else {
        // Reached only when the vtable is the one from this file. For any other object the cast
        // would read foreign memory as a Response.
        auto& resp = self_of<Response>(args->response);
        std::string malformed;
        const json headers = parse_headers(resp.headers, &malformed);
        f.answered = true;
        f.status = resp.status;
        f.body = read_stream(resp.content);
        f.content_type = headers.value("Content-Type", "");
        r["response"] = {{"status", resp.status},
                         {"reason", resp.reason},
                         {"headers", headers},
                         {"length", f.body.size()},
                         {"fnv", fnv1a(f.body)}};
        if (!malformed.empty()) r["response"]["malformed_header"] = malformed;
    }
    record(r);
    // Ends this function's hold on the arguments, and with it on the request and response unless
    // the program kept them. The result holds copies, so it outlives them.
    release(iargs);
    return f;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Decides whether a quoted text looks like a path to one of the application's files:
// /assets/app.js and ./app.css pass. A full address fails at its first character, and one that
// starts with two slashes is refused because it names another host. Spaces, colons or query marks
// exclude a text too, which keeps ordinary strings in scripts from being requested.
bool names_an_asset(const std::string& ref) {
    if (ref.size() < 3 || ref.size() > 200) return false;
    if (!(ref[0] == '/' || ref.starts_with("./"))) return false;
    if (ref.starts_with("//")) return false;
    for (char c : ref)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._-", c))) return false;
    for (const char* ext : {".js", ".css", ".png", ".svg", ".woff2", ".txt", ".html"})
        if (ends_with(ref, ext)) return true;
    return false;
}

// The paths a page, a style sheet or a script names: quoted texts and url(...) values.
std::vector<std::string> named_paths(const std::string& body) {
    std::vector<std::string> out;
    // Each position is tried, without skipping what was matched. A closing quote is thus tried as
    // an opening one as well, and the text after it is usually dropped by names_an_asset. A path
    // in url("/a.css") is found twice, once at url( and once at its quote; load's `seen` set
    // removes the repeat.
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        std::size_t start = std::string::npos;
        char close = 0;
        if (c == '"' || c == '\'' || c == '`') {
            start = i + 1;
            close = c;
        } else if (body.compare(i, 4, "url(") == 0) {
            start = i + 4;
            close = ')';
            // For a quoted url value the quote becomes the closing character and `start` moves
            // past it, so the reference comes out without quotes.
            if (start < body.size() && (body[start] == '"' || body[start] == '\'')) close = body[start++];
        }
        if (start == std::string::npos) continue;
        const std::size_t end = body.find(close, start);
        if (end == std::string::npos || end - start > 200) continue;
        const std::string ref = body.substr(start, end - start);
        if (names_an_asset(ref)) out.push_back(ref);
    }
    return out;
}

// Takes only references that names_an_asset has accepted. For a base whose path is
// /assets/app.css, /x.png resolves to /x.png at the same origin, and ./x.png to /assets/x.png: the
// base is cut after its last slash and the leading ./ is dropped.
std::string resolve(const std::string& base_uri, const std::string& ref) {
    const std::string origin = base_uri.substr(0, base_uri.find('/', base_uri.find("://") + 3));
    if (ref[0] == '/') return origin + ref;
    return base_uri.substr(0, base_uri.rfind('/') + 1) + ref.substr(2);
}

void on_page_loaded(Window& w);

json client_rect(HWND hwnd) {
    RECT r{0, 0, 0, 0};
    GetClientRect(hwnd, &r);
    return {r.left, r.top, r.right, r.bottom};
}

// A navigation of the main frame: NavigationStarting, the document and every asset it
// names through the resource handlers, then NavigationCompleted.
void load(Window& w, const std::string& uri, const std::string& why) {
    // Set before the work is posted, so a message the program sends between Navigate and the load
    // is recorded as not delivered, and all_loaded does not count the old page. The posted
    // function captures a pointer that stays valid, as windows are not removed from g_windows.
    w.document = Document::loading;
    Window* wp = &w;
    post([wp, uri, why] {
        Window& w = *wp;
        // The program may close the view between the request and this moment.
        if (w.closed) return;
        auto* starting = make<StartingArgs>(&kStartingArgsVtbl, "ICoreWebView2NavigationStartingEventArgs",
                                            {&IID_ICoreWebView2NavigationStartingEventArgs});
        starting->uri = uri;
        starting->id = ++g_navigation;
        auto* view = reinterpret_cast<ICoreWebView2*>(w.view);
        auto* sargs = reinterpret_cast<ICoreWebView2NavigationStartingEventArgs*>(starting);
        for (auto* h : w.on_navigation_starting) h->lpVtbl->Invoke(h, view, sargs);
        // Both values are read before the arguments are released, since that may delete them. The
        // id is needed again for NavigationCompleted, which has to carry the same one.
        const bool cancelled = starting->cancel;
        const std::uint64_t id = starting->id;
        release(sargs);
        if (cancelled) {
            record({{"event", "navigation-cancelled"}, {"label", w.label}, {"uri", uri}});
            return;
        }
        w.source = uri;
        // A snapshot of what the view has been told at the moment its document is created.
        // Settings and scripts matter at this point, so the record shows whether the program made
        // its calls in time.
        json settings = json::object();
        if (w.settings)
            for (const auto& [k, v] : w.settings->values) settings[k] = v != FALSE;
        json background = nullptr;
        if (w.background) background = {w.background->A, w.background->R, w.background->G, w.background->B};
        record({{"event", "document"},
                {"label", w.label},
                {"uri", uri},
                {"why", why},
                {"scripts", w.scripts},
                {"settings", settings},
                {"background", background},
                {"visible", w.visible != FALSE},
                {"window_shown", IsWindowVisible(w.hwnd) && !IsIconic(w.hwnd)},
                {"bounds", {w.bounds.left, w.bounds.top, w.bounds.right, w.bounds.bottom}},
                {"client", client_rect(w.hwnd)}});
        const Fetched doc = fetch(w, uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, why);
        // The page itself counts as seen, so a link back to it is not fetched again. The set also
        // ends the loop when style sheets or scripts name each other.
        std::set<std::string> seen{uri};
        // Worked through first in, first out: what the page names comes before what its style
        // sheets and scripts name. The second text goes into the record as the reason for the
        // request.
        std::deque<std::pair<std::string, std::string>> todo;  // uri, body that named it
        for (const auto& ref : named_paths(doc.body)) todo.emplace_back(resolve(uri, ref), uri);
        while (!todo.empty()) {
            auto [next, by] = todo.front();
            todo.pop_front();
            if (!seen.insert(next).second) continue;
            // The context follows from the file's ending, as the element that names it is not
            // known here. Whatever is not a script, style sheet or font is asked for as an image.
            const auto ctx = ends_with(next, ".js")      ? COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT
                             : ends_with(next, ".css")   ? COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET
                             : ends_with(next, ".woff2") ? COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT
                                                         : COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE;
            const Fetched f = fetch(w, next, ctx, "named by " + by);
            // What the browser would read further: style sheets and scripts.
            if (f.answered && (ends_with(next, ".css") || ends_with(next, ".js")))
                for (const auto& ref : named_paths(f.body)) todo.emplace_back(resolve(next, ref), next);
        }
        // Set before the NavigationCompleted handlers run, so a message the program posts from
        // within one counts as delivered.
        w.document = Document::loaded;
        ++w.loads;
        auto* completed = make<CompletedArgs>(&kCompletedArgsVtbl, "ICoreWebView2NavigationCompletedEventArgs",
                                              {&IID_ICoreWebView2NavigationCompletedEventArgs});
        // Success takes a response made by the environment and a status of exactly 200. Any other
        // outcome is reported as an aborted connection. Failed assets do not count against the
        // page.
        completed->success = doc.answered && doc.status == 200;
        completed->status = completed->success ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN
                                               : COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED;
        completed->id = id;
        auto* cargs = reinterpret_cast<ICoreWebView2NavigationCompletedEventArgs*>(completed);
        record({{"event", "loaded"}, {"label", w.label}, {"uri", uri}, {"why", why}, {"load", w.loads},
                {"success", completed->success != FALSE}});
        for (auto* h : w.on_navigation_completed) h->lpVtbl->Invoke(h, view, cargs);
        release(cargs);
        // Comes last, after the program has handled the completion, because this call may start
        // the next stage of the scenario.
        on_page_loaded(w);
    });
}

// ---- ICoreWebView2 ----

Window& window_of(ICoreWebView2* s) { return *self_of<View>(s).w; }

HRESULT STDMETHODCALLTYPE view_get_settings(ICoreWebView2* s, ICoreWebView2Settings** v) {
    if (!v) return E_POINTER;
    *v = reinterpret_cast<ICoreWebView2Settings*>(window_of(s).settings);
    add_ref(*v);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE view_get_source(ICoreWebView2* s, LPWSTR* v) { OUT_TEXT(v, window_of(s).source); }
HRESULT STDMETHODCALLTYPE view_navigate(ICoreWebView2* s, LPCWSTR uri) {
    Window& w = window_of(s);
    // The number of scripts shows whether the program added them before it navigated, which they
    // need to be to run in this page.
    record({{"event", "navigate"}, {"label", w.label}, {"uri", utf8(uri)}, {"scripts", w.scripts.size()}});
    load(w, utf8(uri), "navigate");
    return S_OK;
}
HRESULT STDMETHODCALLTYPE view_reload(ICoreWebView2* s) {
    Window& w = window_of(s);
    // Counted at once, before the posted load runs. hang compares this number around a report to
    // see whether the program answered with a reload.
    ++w.reloads;
    record({{"event", "reload"}, {"label", w.label}});
    load(w, w.source, "reload");
    return S_OK;
}
HRESULT STDMETHODCALLTYPE view_add_script(ICoreWebView2* s, LPCWSTR script,
                                          ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* h) {
    Window& w = window_of(s);
    const std::string text = utf8(script);
    w.scripts.push_back(text);
    const std::string id = "script-" + std::to_string(w.scripts.size());
    record({{"event", "script"}, {"label", w.label}, {"length", text.size()}, {"id", id},
            {"document", w.document == Document::none ? "none" : "some"}});
    // Held until the posted function has run, because the program may release its own reference as
    // soon as this call returns. A null handler is allowed: the script is then kept and no
    // completion is sent.
    add_ref(h);
    post([h, id] {
        if (h) {
            const std::wstring wid = wide(id);
            h->lpVtbl->Invoke(h, S_OK, wid.c_str());
        }
        release(h);
    });
    return S_OK;
}
HRESULT STDMETHODCALLTYPE view_post_json(ICoreWebView2* s, LPCWSTR text) {
    Window& w = window_of(s);
    // Parsing without exceptions gives a discarded value for text that is not JSON, and the record
    // then carries the raw text. The message goes no further than the record, as there is no page
    // to receive it.
    const json m = json::parse(utf8(text), nullptr, false);
    // A message reaches a page only once its scripts run; before, the runtime drops it.
    const char* doc = w.document == Document::loaded ? "loaded" : w.document == Document::loading ? "loading" : "none";
    record({{"event", "posted"}, {"label", w.label}, {"message", m.is_discarded() ? json(utf8(text)) : m},
            {"document", doc}, {"delivered", w.document == Document::loaded}});
    return S_OK;
}
HRESULT STDMETHODCALLTYPE view_open_devtools(ICoreWebView2* s) {
    record({{"event", "devtools"}, {"label", window_of(s).label}});
    return S_OK;
}
HRESULT STDMETHODCALLTYPE view_add_filter(ICoreWebView2* s, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT ctx) {
    Window& w = window_of(s);
    w.filters.emplace_back(utf8(uri), ctx);
    record({{"event", "filter"}, {"label", w.label}, {"uri", utf8(uri)}, {"context", static_cast<int>(ctx)}});
    return S_OK;
}
#define ADD_HANDLER(fn, Handler, list)                                                        \
    HRESULT STDMETHODCALLTYPE fn(ICoreWebView2* s, Handler* h, EventRegistrationToken* t) {  \
        record({{"event", "handler"}, {"label", window_of(s).label}, {"kind", #list}});       \
        return keep_handler(window_of(s).list, h, t);                                         \
    }
// Each line makes an add method that records the registration and keeps the handler. The list's
// member name doubles as the kind in the record, so renaming a member changes the records.
ADD_HANDLER(view_add_navigation_starting, ICoreWebView2NavigationStartingEventHandler, on_navigation_starting)
ADD_HANDLER(view_add_navigation_completed, ICoreWebView2NavigationCompletedEventHandler, on_navigation_completed)
ADD_HANDLER(view_add_permission, ICoreWebView2PermissionRequestedEventHandler, on_permission)
ADD_HANDLER(view_add_message, ICoreWebView2WebMessageReceivedEventHandler, on_message)
ADD_HANDLER(view_add_resource, ICoreWebView2WebResourceRequestedEventHandler, on_resource)
ADD_HANDLER(view_add_new_window, ICoreWebView2NewWindowRequestedEventHandler, on_new_window)
#undef ADD_HANDLER

HRESULT failure_at(const std::string& stage);

// Written out instead of made by the macro because this registration can be told to fail. On a
// chosen failure the handler is not kept and the token stays untouched. The attempt is recorded
// first, so it shows in either case.
HRESULT STDMETHODCALLTYPE view_add_process_failed(ICoreWebView2* s, ICoreWebView2ProcessFailedEventHandler* h,
                                                  EventRegistrationToken* t) {
    record({{"event", "handler"}, {"label", window_of(s).label}, {"kind", "on_process_failed"}});
    if (const HRESULT hr = failure_at("add_ProcessFailed"); FAILED(hr)) return hr;
    return keep_handler(window_of(s).on_process_failed, h, t);
}

const ICoreWebView2Vtbl kViewVtbl = [] {
    auto v = vtable<ICoreWebView2Vtbl>();
    v.get_Settings = view_get_settings;
    v.get_Source = view_get_source;
    v.Navigate = view_navigate;
    v.Reload = view_reload;
    v.AddScriptToExecuteOnDocumentCreated = view_add_script;
    v.PostWebMessageAsJson = view_post_json;
    v.OpenDevToolsWindow = view_open_devtools;
    v.AddWebResourceRequestedFilter = view_add_filter;
    v.add_NavigationStarting = view_add_navigation_starting;
    v.add_NavigationCompleted = view_add_navigation_completed;
    v.add_PermissionRequested = view_add_permission;
    v.add_ProcessFailed = view_add_process_failed;
    v.add_WebMessageReceived = view_add_message;
    v.add_WebResourceRequested = view_add_resource;
    v.add_NewWindowRequested = view_add_new_window;
    return v;
}();

// ---- ICoreWebView2Controller2 ----

Window& window_of(ICoreWebView2Controller2* s) { return *self_of<Controller>(s).w; }

HRESULT STDMETHODCALLTYPE controller_get_visible(ICoreWebView2Controller2* s, BOOL* v) {
    OUT_VALUE(v, window_of(s).visible);
}
HRESULT STDMETHODCALLTYPE controller_put_visible(ICoreWebView2Controller2* s, BOOL v) {
    Window& w = window_of(s);
    // Only a change is recorded, so repeated calls with the same value leave no trace. Both sides
    // are compared as truth values, since a BOOL may hold any non-zero number.
    if ((w.visible != FALSE) != (v != FALSE)) record({{"event", "visible"}, {"label", w.label}, {"visible", v != FALSE}});
    w.visible = v ? TRUE : FALSE;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_parent_moved(ICoreWebView2Controller2* s) {
    ++window_of(s).moves;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_get_bounds(ICoreWebView2Controller2* s, RECT* v) {
    OUT_VALUE(v, window_of(s).bounds);
}
HRESULT STDMETHODCALLTYPE controller_put_bounds(ICoreWebView2Controller2* s, RECT v) {
    window_of(s).bounds = v;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_move_focus(ICoreWebView2Controller2* s, COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
    record({{"event", "focus"}, {"label", window_of(s).label}, {"reason", static_cast<int>(reason)}});
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_close(ICoreWebView2Controller2* s) {
    Window& w = window_of(s);
    // Closing frees nothing. It makes a load that is still queued stop at its start, and
    // get_CoreWebView2 fail from now on, while pointers the program still holds stay usable.
    w.closed = true;
    w.document = Document::none;
    record({{"event", "closed"}, {"label", w.label}});
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_get_view(ICoreWebView2Controller2* s, ICoreWebView2** v) {
    if (!v) return E_POINTER;
    Window& w = window_of(s);
    if (w.closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    *v = reinterpret_cast<ICoreWebView2*>(w.view);
    add_ref(*v);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_get_background(ICoreWebView2Controller2* s, COREWEBVIEW2_COLOR* v) {
    OUT_VALUE(v, window_of(s).background.value_or(COREWEBVIEW2_COLOR{255, 255, 255, 255}));
}
HRESULT STDMETHODCALLTYPE controller_put_background(ICoreWebView2Controller2* s, COREWEBVIEW2_COLOR v) {
    // The runtime takes only fully opaque or fully transparent colours.
    if (v.A != 0 && v.A != 255) return E_INVALIDARG;
    window_of(s).background = v;
    return S_OK;
}
const ICoreWebView2Controller2Vtbl kControllerVtbl = [] {
    auto v = vtable<ICoreWebView2Controller2Vtbl>();
    v.get_IsVisible = controller_get_visible;
    v.put_IsVisible = controller_put_visible;
    v.NotifyParentWindowPositionChanged = controller_parent_moved;
    v.get_Bounds = controller_get_bounds;
    v.put_Bounds = controller_put_bounds;
    v.MoveFocus = controller_move_focus;
    v.Close = controller_close;
    v.get_CoreWebView2 = controller_get_view;
    v.get_DefaultBackgroundColor = controller_get_background;
    v.put_DefaultBackgroundColor = controller_put_background;
    return v;
}();

void complete_controller(Window& w) {
    auto* h = w.pending;
    // The handler is taken out of the window before it is used, so a second call finds null and
    // returns without completing twice.
    w.pending = nullptr;
    w.held = false;
    if (!h) return;
    if (const HRESULT hr = failure_at("controller"); FAILED(hr)) {
        h->lpVtbl->Invoke(h, hr, nullptr);
        release(h);
        static int failed = 0;
        // With this failure no page loads and on_page_loaded is not reached, so the end is
        // recorded here, after the third failed controller: one for each of the program's three
        // windows.
        if (++failed == 3) record({{"event", "done"}});
        return;
    }
    // Controller, view and settings must all exist before the handler is invoked, because the
    // program can fetch the view and its settings from inside it. The window keeps the reference
    // make gave for each of them, so they last even if the program releases its own.
    w.controller = make<Controller>(&kControllerVtbl, "ICoreWebView2Controller2",
                                    {&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2});
    w.controller->w = &w;
    w.view = make<View>(&kViewVtbl, "ICoreWebView2", {&IID_ICoreWebView2});
    w.view->w = &w;
    w.settings = make<Settings>(&kSettingsVtbl, "ICoreWebView2Settings3",
                                {&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3});
    record({{"event", "controller-created"}, {"label", w.label}});
    auto* c = reinterpret_cast<ICoreWebView2Controller*>(w.controller);
    h->lpVtbl->Invoke(h, S_OK, c);
    release(h);
}

// ---- ICoreWebView2Environment ----

HRESULT STDMETHODCALLTYPE environment_create_controller(ICoreWebView2Environment5*, HWND parent,
                                                        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* h) {
    if (!h || !IsWindow(parent)) return E_INVALIDARG;
    auto w = std::make_unique<Window>();
    w->hwnd = parent;
    w->label = label_of_hwnd(parent);
    // Decided from the label, so a held window is recorded but not queued. Its completion comes
    // later from on_page_loaded.
    w->held = g_hold.count(w->label) != 0;
    add_ref(h);
    w->pending = h;
    // The address is taken before ownership moves into the list; `w` is null afterwards.
    Window* wp = w.get();
    g_windows.push_back(std::move(w));
    record({{"event", "controller-requested"}, {"label", wp->label}, {"held", wp->held}});
    if (!wp->held) post([wp] { complete_controller(*wp); });
    return S_OK;
}
HRESULT STDMETHODCALLTYPE environment_create_response(ICoreWebView2Environment5*, IStream* content, int status,
                                                      LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) {
    if (!out) return E_POINTER;
    auto* r = make<Response>(&kResponseVtbl, "ICoreWebView2WebResourceResponse", {&IID_ICoreWebView2WebResourceResponse});
    // The stream is referenced, not copied, and is read only when fetch looks at the answer. The
    // program may release its own reference in the meantime. Reason and headers are copied as
    // text. The new response's single reference goes to the caller.
    add_ref(content);
    r->content = content;
    r->status = status;
    r->reason = utf8(reason);
    r->headers = utf8(headers);
    *out = reinterpret_cast<ICoreWebView2WebResourceResponse*>(r);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE environment_get_version(ICoreWebView2Environment5*, LPWSTR* v) {
    OUT_TEXT(v, "0.0.0.1 stand-in");
}
// BrowserProcessExited: raised once the browser process's whole group has ended and let go
// of the user-data folder.
std::vector<ICoreWebView2BrowserProcessExitedEventHandler*> g_on_browser_exited;
HRESULT STDMETHODCALLTYPE environment_add_browser_exited(ICoreWebView2Environment5*,
                                                         ICoreWebView2BrowserProcessExitedEventHandler* h,
                                                         EventRegistrationToken* t) {
    // The label is null because the event belongs to the environment and not to one window.
    record({{"event", "handler"}, {"label", nullptr}, {"kind", "on_browser_exited"}});
    return keep_handler(g_on_browser_exited, h, t);
}
HRESULT STDMETHODCALLTYPE environment_remove_browser_exited(ICoreWebView2Environment5*, EventRegistrationToken) {
    return S_OK;
}
const ICoreWebView2Environment5Vtbl kEnvironmentVtbl = [] {
    auto v = vtable<ICoreWebView2Environment5Vtbl>();
    v.add_BrowserProcessExited = environment_add_browser_exited;
    v.remove_BrowserProcessExited = environment_remove_browser_exited;
    v.CreateCoreWebView2Controller = environment_create_controller;
    v.CreateWebResourceResponse = environment_create_response;
    v.get_BrowserVersionString = environment_get_version;
    return v;
}();

// ---- what the stand-in drives once the pages are up ----

constexpr const char* kOwn = "zelvon://localhost/index.html";

// Delivers one message as if the page at `source` had posted it. The record is written before the
// handlers run, so that any answer they post at once follows its question in the file.
void send_message(Window& w, const std::string& source, const json& message, const std::string& case_name) {
    auto* a = make<MessageArgs>(&kMessageArgsVtbl, "ICoreWebView2WebMessageReceivedEventArgs",
                                {&IID_ICoreWebView2WebMessageReceivedEventArgs});
    a->source = source;
    a->text = message.dump();
    record({{"event", "message"}, {"case", case_name}, {"label", w.label}, {"source", source}, {"sent", message}});
    auto* args = reinterpret_cast<ICoreWebView2WebMessageReceivedEventArgs*>(a);
    for (auto* h : w.on_message) h->lpVtbl->Invoke(h, reinterpret_cast<ICoreWebView2*>(w.view), args);
    release(args);
}

void ask_permission(Window& w, const std::string& uri, COREWEBVIEW2_PERMISSION_KIND kind, const std::string& case_name) {
    auto* a = make<PermissionArgs>(&kPermissionArgsVtbl, "ICoreWebView2PermissionRequestedEventArgs",
                                   {&IID_ICoreWebView2PermissionRequestedEventArgs});
    a->uri = uri;
    a->kind = kind;
    auto* args = reinterpret_cast<ICoreWebView2PermissionRequestedEventArgs*>(a);
    for (auto* h : w.on_permission) h->lpVtbl->Invoke(h, reinterpret_cast<ICoreWebView2*>(w.view), args);
    // Read after all handlers have run and before the release: the last state set is the answer.
    const char* state = a->state == COREWEBVIEW2_PERMISSION_STATE_ALLOW  ? "allow"
                        : a->state == COREWEBVIEW2_PERMISSION_STATE_DENY ? "deny"
                                                                         : "default";
    record({{"event", "permission"}, {"case", case_name}, {"label", w.label}, {"uri", uri},
            {"kind", static_cast<int>(kind)}, {"state", state}});
    release(args);
}

// `user`: the user clicked a link (IsUserInitiated), which the program hands to its URL opener.
void navigate_away(Window& w, const std::string& uri, const std::string& case_name, bool user = false) {
    // Asks only the NavigationStarting handlers for their verdict. Unlike load it fetches nothing
    // and leaves the window's source and document alone, so the page counts as loaded afterwards
    // whatever the answer is.
    auto* a = make<StartingArgs>(&kStartingArgsVtbl, "ICoreWebView2NavigationStartingEventArgs",
                                 {&IID_ICoreWebView2NavigationStartingEventArgs});
    a->uri = uri;
    a->user = user ? TRUE : FALSE;
    a->id = ++g_navigation;
    auto* args = reinterpret_cast<ICoreWebView2NavigationStartingEventArgs*>(a);
    for (auto* h : w.on_navigation_starting) h->lpVtbl->Invoke(h, reinterpret_cast<ICoreWebView2*>(w.view), args);
    record({{"event", "navigation"}, {"case", case_name}, {"label", w.label}, {"uri", uri},
            {"cancelled", a->cancel != FALSE}});
    release(args);
}

void request_new_window(Window& w, const std::string& uri, const std::string& case_name, bool user = false) {
    auto* a = make<NewWindowArgs>(&kNewWindowArgsVtbl, "ICoreWebView2NewWindowRequestedEventArgs",
                                  {&IID_ICoreWebView2NewWindowRequestedEventArgs});
    // The answer has two parts, read after the handlers have run: whether the program marked the
    // request as handled, and whether it gave a view for the new window.
    a->uri = uri;
    a->user = user ? TRUE : FALSE;
    auto* args = reinterpret_cast<ICoreWebView2NewWindowRequestedEventArgs*>(a);
    for (auto* h : w.on_new_window) h->lpVtbl->Invoke(h, reinterpret_cast<ICoreWebView2*>(w.view), args);
    record({{"event", "new-window"}, {"case", case_name}, {"label", w.label}, {"uri", uri},
            {"handled", a->handled != FALSE}, {"new_window", a->new_window_set}});
    release(args);
}

// The runtime's processes take a moment to end after the browser process failed; only then is
// the user-data folder free and BrowserProcessExited raised.
constexpr ULONGLONG kBrowserGroupEndsMs = 1500;

void browser_process_exits() {
    static bool scheduled = false;
    // Each of the three views reports the same failed browser process, but it can end only once,
    // so the later calls return here.
    if (scheduled) return;
    scheduled = true;
    const ULONGLONG at = GetTickCount64() + kBrowserGroupEndsMs;
    // The wait is checked every 50 ms, so the event comes a little after the 1500 ms, from the
    // message loop. A program that has ended by then doesn't receive it.
    when([at] { return GetTickCount64() >= at; }, [] {
        auto* a = make<BrowserExitedArgs>(&kBrowserExitedArgsVtbl, "ICoreWebView2BrowserProcessExitedEventArgs",
                                          {&IID_ICoreWebView2BrowserProcessExitedEventArgs});
        record({{"event", "browser-exited-raised"}, {"handlers", g_on_browser_exited.size()}});
        auto* args = reinterpret_cast<ICoreWebView2BrowserProcessExitedEventArgs*>(a);
        for (auto* h : g_on_browser_exited) h->lpVtbl->Invoke(h, g_environment, args);
        release(args);
    });
}

void fail_process(Window& w, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    // Scheduled before the handlers run, so the delay counts from the failure and not from the end
    // of the program's reaction to it.
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) browser_process_exits();
    auto* a = make<FailedArgs>(&kFailedArgsVtbl, "ICoreWebView2ProcessFailedEventArgs",
                               {&IID_ICoreWebView2ProcessFailedEventArgs});
    a->kind = kind;
    record({{"event", "process-failed"}, {"label", w.label}, {"kind", static_cast<int>(kind)}, {"loads", w.loads}});
    auto* args = reinterpret_cast<ICoreWebView2ProcessFailedEventArgs*>(a);
    for (auto* h : w.on_process_failed) h->lpVtbl->Invoke(h, reinterpret_cast<ICoreWebView2*>(w.view), args);
    // Shows that the handlers returned. If the program ends or waits inside one, the first record
    // stands without this one.
    record({{"event", "process-failed-handled"}, {"label", w.label}, {"kind", static_cast<int>(kind)}});
    release(args);
}

bool all_loaded(int at_least) {
    int n = 0;
    for (auto& w : g_windows) {
        if (w->document != Document::loaded || w->loads < at_least) return false;
        ++n;
    }
    // The count is needed besides the test in the loop: with fewer windows than three, even none,
    // the loop finds nothing to object to.
    return n == 3;
}

// The scratchpad's hang is given up after 40 s. The pill's lasts 18 s if nothing is reloaded,
// which at one report every 2 s makes about ten reports.
constexpr ULONGLONG kHangEveryMs = 2000, kGiveUpMs = 40000, kDictatingMs = 18000;

json recording_state(int id, const char* status) {
    return {{"id", id}, {"name", "broadcast_recording_state"}, {"args", {{"payload", {{"status", status}}}}}};
}

// Reports the renderer of `w` unresponsive every kHangEveryMs until its page is reloaded or
// `for_ms` have passed since the first report; then `next`.
void hang(Window& w, ULONGLONG for_ms, std::function<void()> next, ULONGLONG since = 0) {
    // Zero marks the first report and is replaced by the present time. Later rounds pass the same
    // start on, so `for_ms` covers the whole hang and not one interval.
    if (!since) since = GetTickCount64();
    // Taken anew before each report, so a reload counts as the answer when the handler asks for it
    // during that report.
    const int reloads = w.reloads;
    fail_process(w, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
    if (w.reloads > reloads || GetTickCount64() - since >= for_ms) {
        post(std::move(next));
        return;
    }
    const ULONGLONG at = GetTickCount64() + kHangEveryMs;
    Window* wp = &w;
    // The next round comes from a timer and not from a loop, so the program's messages and its own
    // timers go on in between, as they must for it to measure how long the hang lasts.
    when([at] { return GetTickCount64() >= at; },
         [wp, for_ms, next = std::move(next), since] { hang(*wp, for_ms, next, since); });
}

// What a user does to a window, each followed by what its view was told.
void window_ops(Window& w) {
    HWND h = w.hwnd;
    const std::vector<std::pair<std::string, std::function<void()>>> ops = {
        {"show", [h] { ShowWindow(h, SW_SHOWNOACTIVATE); }},
        {"move", [h] {
             RECT r;
             GetWindowRect(h, &r);
             // The second move takes the same 37 and 23 pixels back, so the window ends where it
             // began. Size, order and focus are left alone, so this step tests the position only.
             SetWindowPos(h, nullptr, r.left + 37, r.top + 23, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
         }},
        {"minimise", [h] { ShowWindow(h, SW_MINIMIZE); }},
        {"restore", [h] { ShowWindow(h, SW_SHOWNOACTIVATE); }},
        {"move again", [h] {
             RECT r;
             GetWindowRect(h, &r);
             SetWindowPos(h, nullptr, r.left - 37, r.top - 23, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
         }},
        {"hide", [h] { ShowWindow(h, SW_HIDE); }},
    };
    for (const auto& [name, op] : ops) {
        // The counter is read before and after, so the record shows how many move notices this one
        // step caused. ShowWindow and SetWindowPos send their messages before they return when
        // called on the window's own thread, so the program has reacted by then.
        const int moves = w.moves;
        op();
        record({{"event", "window-op"}, {"label", w.label}, {"op", name}, {"visible", w.visible != FALSE},
                {"shown", IsWindowVisible(h) && !IsIconic(h)}, {"move_notices", w.moves - moves}});
    }
}

// The scenario of the first run. Its first part runs in one go; from the first hang on, each stage
// is started by the end of the one before. The order matters: the browser failure comes last
// because the program is expected to restart on it, and the reloads must be finished before.
void drive() {
    Window& main = *window_labelled("main");
    Window& dashboard = *window_labelled("dashboard");
    Window& scratchpad = *window_labelled("scratchpad");

    // Requests that are not for the application's assets, or not plainly so.
    for (const auto& [uri, why] : std::vector<std::pair<std::string, std::string>>{
             {"zelvon://localhost/assets/missing-file.js", "missing"},
             {"zelvon://localhost/assets/", "missing folder"},
             {"zelvon://localhost/?from=tray#top", "query and fragment"},
             {"zelvon://localhost/%66avicon.svg", "percent-escape"},
             {"zelvon://localhost/FAVICON.SVG", "capitals"},
             {"https://example.invalid/index.html", "foreign"},
             {"zelvon://localhost.evil.example/index.html", "look-alike host"}})
        fetch(main, uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH, why);

    const json version{{"id", 1}, {"name", "app|version"}, {"args", json::object()}};
    send_message(main, kOwn, version, "own origin");
    send_message(dashboard, kOwn, {{"id", 2}, {"name", "get_pill_dock_state"}, {"args", json::object()}},
                 "own origin, shell command");
    send_message(main, kOwn, {{"id", 3}, {"name", "no_such_command"}, {"args", json::object()}}, "unknown command");
    send_message(main, kOwn, {{"id", 4}, {"name", "clipboard|read_text"}, {"args", json::object()}}, "not granted");
    for (const auto& [source, why] : std::vector<std::pair<std::string, std::string>>{
             {"https://example.invalid/index.html", "foreign origin"},
             {"zelvon://localhost.evil.example/index.html", "look-alike host"},
             {"zelvon://localhost:8080/index.html", "other port"},
             {"zelvon://localhost@evil.invalid/index.html", "user information"},
             {"about:blank", "blank page"}}) {
        // Static, so the ids run on from 10 to 14 over the five sources. An answer can then be
        // matched to its question, and none shares an id with the accepted messages.
        static int id = 10;
        json m = version;
        m["id"] = id++;
        send_message(main, source, m, why);
    }

    ask_permission(main, kOwn, COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, "microphone, own origin");
    ask_permission(main, kOwn, COREWEBVIEW2_PERMISSION_KIND_CAMERA, "camera, own origin");
    ask_permission(main, "https://example.invalid/", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, "microphone, foreign");
    ask_permission(main, "zelvon://localhost.evil.example/", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE,
                   "microphone, look-alike host");

    navigate_away(dashboard, "https://example.invalid/elsewhere", "away from the application");
    navigate_away(dashboard, "zelvon://localhost.evil.example/index.html", "to a look-alike host");
    navigate_away(dashboard, "about:blank", "to about:blank");
    request_new_window(dashboard, "https://example.invalid/page", "link to a new window");
    // Clicked links to a site the URL opener's allow-list does not name: refused, not opened.
    navigate_away(dashboard, "https://example.invalid/clicked", "a clicked link away", true);
    request_new_window(scratchpad, "https://example.invalid/note-link", "a clicked link to a new window", true);

    // The window reaches its view: shown or not, and every move.
    window_ops(dashboard);

    // The renderers: an exited one is reloaded in place; a GPU process's failure changes nothing.
    fail_process(dashboard, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    // Sent right after the dashboard's failure. If the program called Reload in its handler, that
    // page is already marked as loading while its load still waits in the queue, and the record
    // tells what the program posts to it meanwhile.
    send_message(main, kOwn,
                 {{"id", 101},
                  {"name", "broadcast_recording_state"},
                  {"args", {{"payload", {{"status", "idle"}, {"while", "dashboard reloads"}}}}}},
                 "event while a page reloads");
    fail_process(scratchpad, COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED);
    // A hung renderer, reported every few seconds as the runtime does: the scratchpad's is
    // reloaded once it has lasted; the pill's not while a dictation runs, and once it ended.
    hang(scratchpad, kGiveUpMs, [] {
        // The windows are looked up again because these functions run long after drive has
        // returned and capture nothing from it.
        Window& main = *window_labelled("main");
        send_message(main, kOwn, recording_state(102, "recording"), "a dictation starts");
        hang(main, kDictatingMs, [] {
            Window& main = *window_labelled("main");
            send_message(main, kOwn, recording_state(103, "idle"), "the dictation ends");
            fail_process(main, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
            // Waits until each page has loaded at least twice, which is its first load and one
            // reload. If one of them is not reloaded, the wait goes on and the browser failure is
            // not reached.
            when([] { return all_loaded(1) && window_labelled("main")->loads >= 2 &&
                             window_labelled("dashboard")->loads >= 2 && window_labelled("scratchpad")->loads >= 2; },
                 [] {
                     // The browser process: every view reports it, the first report restarts.
                     for (const char* label : {"main", "dashboard", "scratchpad"})
                         fail_process(*window_labelled(label), COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
                     // Written only if the reports above return and the process is still running.
                     record({{"event", "not restarted"}});
                 });
        });
    });
}

bool g_early_sent = false;
bool g_driven = false;

void on_page_loaded(Window& w) {
    // Only the first load of the pill in the first run does this. The flag keeps its later reloads
    // from sending the event again.
    if (g_run == 1 && w.label == "main" && !g_early_sent) {
        g_early_sent = true;
        // An event for every window while two of them have no view yet.
        send_message(w, kOwn,
                     {{"id", 100}, {"name", "broadcast_recording_state"}, {"args", {{"payload", {{"status", "idle"}}}}}},
                     "event before the other pages exist");
        for (auto& x : g_windows)
            if (x->held) {
                Window* xp = x.get();
                // Posted, so each controller is completed after the present page's completion is
                // finished, and one after the other.
                post([xp] { complete_controller(*xp); });
            }
    }
    // Page loads go on after the scenario has begun, through reloads. The flag makes sure it is
    // started once, at the first moment all three pages are up.
    if (g_driven || !all_loaded(1)) return;
    g_driven = true;
    // A chosen failure or hold means the test looks at start-up alone, so the run then ends with
    // "done" and nothing more is driven.
    const bool chosen = !env("ZELVON_STANDIN_FAIL").empty() || !env("ZELVON_STANDIN_HOLD").empty();
    json shown = json::array();
    for (auto& x : g_windows)
        if (IsWindowVisible(x->hwnd)) shown.push_back(x->label);
    if (g_run == 1 && !chosen) {
        post(drive);
    } else if (g_run == 2 && !chosen) {
        // Recorded before the failure is posted, because the program may end while handling it.
        record({{"event", "done"}, {"shown", shown}});
        // The browser process fails again soon after the restart: the program ends.
        post([] { fail_process(*window_labelled("main"), COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED); });
    } else {
        record({{"event", "done"}, {"shown", shown}});
    }
}

// ---- start-up ----

int next_run() {
    const std::wstring path = wide(env("ZELVON_STANDIN_STATE"));
    int n = 0;
    // Without a state file each start counts as the first run.
    if (path.empty()) return 1;
    if (FILE* f = _wfopen(path.c_str(), L"r")) {
        // A missing file or one that doesn't begin with a number counts as zero runs. The first
        // start then writes 1, and the restarted program reads 1 and becomes run 2.
        if (std::fscanf(f, "%d", &n) != 1) n = 0;
        std::fclose(f);
    }
    ++n;
    if (FILE* f = _wfopen(path.c_str(), L"w")) {
        std::fprintf(f, "%d\n", n);
        std::fclose(f);
    }
    return n;
}

// The failure asked for at `stage`, or S_OK.
HRESULT failure_at(const std::string& stage) {
    const std::string f = env("ZELVON_STANDIN_FAIL");
    // The colon is part of the comparison, so that a value chosen for "created" is not taken for
    // the stage "create", which it also begins with.
    if (!f.starts_with(stage + ":")) return S_OK;
    // Base 0 accepts decimal as well as 0x numbers. The value is read as unsigned because a
    // failure code such as 0x80004005 has its top bit set; the cast turns it into the negative
    // HRESULT that FAILED recognises.
    const auto hr = static_cast<HRESULT>(std::stoul(f.substr(stage.size() + 1), nullptr, 0));
    record({{"event", "failing"}, {"stage", stage}, {"hresult", hex(hr)}});
    return hr;
}

void start() {
    static bool started = false;
    // Both exported functions of the runtime call this, and whichever comes first does the work.
    // Counting the run twice in one process would turn the first run into the second.
    if (started) return;
    started = true;
    g_run = next_run();
    WNDCLASSW wc{};
    wc.lpfnWndProc = queue_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ZelvonWebView2StandIn";
    RegisterClassW(&wc);
    // A message-only window: it is not shown and just receives messages. It belongs to the thread
    // that calls start, so the posted work and the timers run on that thread, which has to be the
    // one with the program's message loop.
    g_queue_window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    std::string hold = env("ZELVON_STANDIN_HOLD");
    if (hold.empty() && g_run == 1 && env("ZELVON_STANDIN_FAIL").empty()) hold = "dashboard,scratchpad";
    // Cuts the list at its commas and skips empty pieces. For "dashboard,scratchpad" the first
    // comma is at 9, so characters 0 to 8 are added and the search goes on at 10. The next search
    // finds none, the size 20 takes its place, and the loop ends at 21.
    for (std::size_t at = 0; at < hold.size();) {
        const std::size_t comma = std::min(hold.find(',', at), hold.size());
        if (comma > at) g_hold.insert(hold.substr(at, comma - at));
        at = comma + 1;
    }
}

// An empty array stands for three cases: no options, options without the fourth interface version,
// and no registrations. The schemes are part of that later interface, so it has to be queried for.
json scheme_registrations(ICoreWebView2EnvironmentOptions* options) {
    json out = json::array();
    ICoreWebView2EnvironmentOptions4* o4 = nullptr;
    if (!options ||
        FAILED(options->lpVtbl->QueryInterface(options, IID_ICoreWebView2EnvironmentOptions4, reinterpret_cast<void**>(&o4))) ||
        !o4)
        return out;
    UINT32 count = 0;
    ICoreWebView2CustomSchemeRegistration** regs = nullptr;
    if (SUCCEEDED(o4->lpVtbl->GetCustomSchemeRegistrations(o4, &count, &regs)) && regs) {
        for (UINT32 i = 0; i < count; ++i) {
            auto* r = regs[i];
            LPWSTR name = nullptr;
            BOOL secure = FALSE, authority = FALSE;
            UINT32 n = 0;
            LPWSTR* origins = nullptr;
            r->lpVtbl->get_SchemeName(r, &name);
            r->lpVtbl->get_TreatAsSecure(r, &secure);
            r->lpVtbl->get_HasAuthorityComponent(r, &authority);
            json allowed = json::array();
            if (SUCCEEDED(r->lpVtbl->GetAllowedOrigins(r, &n, &origins)) && origins) {
                // The strings and the array that holds them are separate allocations handed to the
                // caller, so each string is freed and then the array.
                for (UINT32 k = 0; k < n; ++k) {
                    allowed.push_back(utf8(origins[k]));
                    CoTaskMemFree(origins[k]);
                }
                CoTaskMemFree(origins);
            }
            out.push_back({{"scheme", utf8(name)}, {"secure", secure != FALSE}, {"authority", authority != FALSE},
                           {"allowed_origins", allowed}});
            CoTaskMemFree(name);
            // Each registration in the array comes with a reference of its own. The array is freed
            // after the loop, once all of them have been released.
            release(r);
        }
        CoTaskMemFree(regs);
    }
    release(o4);
    return out;
}

std::string local_app_data() {
    PWSTR p = nullptr;
    std::string out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &p)) && p) out = utf8(p);
    // The pointer is freed whenever it is set, whatever the call returned. A failure gives an
    // empty text.
    if (p) CoTaskMemFree(p);
    return out;
}

}  // namespace

extern "C" {

// g_run stays 0 until start has run, so a process that loads the DLL without calling it leaves no
// final record.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    // The process ends, by an exit or by a restart: its last record.
    if (reason == DLL_PROCESS_DETACH && g_run) record({{"event", "process-ended"}});
    return TRUE;
}

__declspec(dllexport) HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR folder,
                                                                                       LPWSTR* version) {
    start();
    // A null folder is recorded as null and not as an empty text, so the two can be told apart.
    // The query is recorded before any check, so failing calls appear too.
    record({{"event", "version-query"}, {"browser_folder", folder ? json(utf8(folder)) : json(nullptr)}});
    if (!version) return E_POINTER;
    *version = nullptr;
    if (const HRESULT hr = failure_at("version"); FAILED(hr)) return hr;
    *version = co_text("0.0.0.1 stand-in");
    return S_OK;
}

__declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR folder, PCWSTR user_data, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // Called here as well, since the program may create the environment without asking for the
    // version first.
    start();
    json opts = nullptr;
    if (options) {
        // Each getter hands over a string the caller must free. One that sets nothing leaves null,
        // which utf8 reads as empty and CoTaskMemFree accepts.
        LPWSTR args = nullptr, language = nullptr, target = nullptr;
        options->lpVtbl->get_AdditionalBrowserArguments(options, &args);
        options->lpVtbl->get_Language(options, &language);
        options->lpVtbl->get_TargetCompatibleBrowserVersion(options, &target);
        opts = {{"arguments", utf8(args)}, {"language", utf8(language)}, {"target_version", utf8(target)},
                {"schemes", scheme_registrations(options)}};
        CoTaskMemFree(args);
        CoTaskMemFree(language);
        CoTaskMemFree(target);
    }
    record({{"event", "environment-requested"},
            {"browser_folder", folder ? json(utf8(folder)) : json(nullptr)},
            {"user_data_folder", user_data ? json(utf8(user_data)) : json(nullptr)},
            {"local_app_data", local_app_data()},
            {"options", opts}});
    if (!handler) return E_INVALIDARG;
    // A failure at "create" is returned from the call itself, and the handler is not invoked. One
    // at "created" lets the call succeed and reaches the handler later.
    if (const HRESULT hr = failure_at("create"); FAILED(hr)) return hr;
    const HRESULT completion = failure_at("created");
    // The reference covers the time until the completion runs. The function below releases it at
    // its end, so it must run exactly once.
    add_ref(handler);
    auto complete = [handler, completion] {
        if (FAILED(completion)) {
            handler->lpVtbl->Invoke(handler, completion, nullptr);
        } else {
            if (!g_environment) {
                // One environment serves all creation calls in the process, and the reference from
                // make is kept for good. browser_process_exits passes the same object as the
                // event's sender.
                g_environment = reinterpret_cast<ICoreWebView2Environment*>(make<Obj>(
                    &kEnvironmentVtbl, "ICoreWebView2Environment5",
                    {&IID_ICoreWebView2Environment, &IID_ICoreWebView2Environment2, &IID_ICoreWebView2Environment3,
                     &IID_ICoreWebView2Environment4, &IID_ICoreWebView2Environment5}));
            }
            record({{"event", "environment-created"}});
            handler->lpVtbl->Invoke(handler, S_OK, g_environment);
        }
        release(handler);
    };
    if (g_hold.count("environment")) {
        record({{"event", "environment-held"}});
        const std::wstring release_file = wide(env("ZELVON_STANDIN_RELEASE"));
        // The file is looked for every 50 ms, so the program's message loop keeps running while
        // the environment is outstanding. If the file is there already, the completion is posted
        // at once.
        when([release_file] { return GetFileAttributesW(release_file.c_str()) != INVALID_FILE_ATTRIBUTES; }, complete);
    } else {
        post(complete);
    }
    return S_OK;
}

// The loader's other entry points, which the program does not use.
__declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2Environment(
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*) {
    // The slot is given by name, as an exported function has no slot number. These functions don't
    // call start, so a record made before any other call carries run 0.
    record({{"event", "unimplemented"}, {"interface", "WebView2Loader"}, {"slot", "CreateCoreWebView2Environment"}});
    return E_NOTIMPL;
}
__declspec(dllexport) HRESULT STDAPICALLTYPE CompareBrowserVersions(PCWSTR, PCWSTR, int*) {
    record({{"event", "unimplemented"}, {"interface", "WebView2Loader"}, {"slot", "CompareBrowserVersions"}});
    return E_NOTIMPL;
}
__declspec(dllexport) HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionStringWithOptions(
    PCWSTR, ICoreWebView2EnvironmentOptions*, LPWSTR*) {
    record({{"event", "unimplemented"},
            {"interface", "WebView2Loader"},
            {"slot", "GetAvailableCoreWebView2BrowserVersionStringWithOptions"}});
    return E_NOTIMPL;
}

}  // extern "C"
