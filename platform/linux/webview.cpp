// The web views: one shared web context and data folder, the embedded assets on the
// application's own scheme, the page bridge, events into pages, process failures and
// media permissions.
#include "platform/linux/linux_app.hpp"

#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>

#include "platform/common/builtins.hpp"
#include "platform/linux/private_paths.hpp"
#include "platform/linux/shell_capture.hpp"
#include "zelvon/platform/page_calls.hpp"
#include "zelvon/platform/system.hpp"

namespace zelvon::linux_desktop {

std::string page_probe_script(bool ui_reports);  // probe.cpp

namespace {

bool env_on(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && std::string_view(v) != "0";
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

void finish_plain(WebKitURISchemeRequest* req, int status, const std::string& text) {
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(text.size()));
    webkit_uri_scheme_response_set_status(resp, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(resp, "text/plain");
    webkit_uri_scheme_request_finish_with_response(req, resp);
    g_object_unref(resp);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void serve_request(WebKitURISchemeRequest* req, gpointer) {
    LinuxApp* a = app();
    const char* path = webkit_uri_scheme_request_get_path(req);
    if (!a || !a->description.serve) return finish_plain(req, 404, "not found");
    platform::ServedAsset asset = a->description.serve(path ? path : "");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : asset.headers) {
        if (iequals(name, "Content-Type") || iequals(name, "Content-Length")) continue;
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    auto* body = new std::string(std::move(asset.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(resp, static_cast<guint>(asset.status), nullptr);
    if (!asset.content_type.empty()) webkit_uri_scheme_response_set_content_type(resp, asset.content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(resp, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(req, resp);
    g_object_unref(resp);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// ---- the page bridge ----

std::string json_string(std::string_view s) { return nlohmann::json(std::string(s)).dump(); }

// The bridge's key for one window's pages: the script that is injected into its top frame
// carries it in every call, and no other frame (nor a page of another origin) knows it.
const std::string& bridge_token(const std::string& label) {
    static std::mutex mutex;
    static std::map<std::string, std::string> tokens;
    std::lock_guard<std::mutex> g(mutex);
    std::string& token = tokens[label];
    if (token.empty()) {
        std::random_device random;
        char hex[9];
        for (int i = 0; i < 4; ++i) {
            std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(random()));
            token += hex;
        }
    }
    return token;
}

// The backend's own call behind the bridge's paintedShape; no command or built-in has the name.
constexpr std::string_view kPaintedShapeCall = "backend:painted_shape";

std::string bridge_script(const std::string& label) {
    const std::string capture = shell_capture_offered() ? "true" : "false";
    return R"JS((function () {
  if (window.__ZELVON_IPC__) return;
  const channel = window.webkit.messageHandlers.zelvon;
  const token = )JS" + json_string(bridge_token(label)) + R"JS(;
  const ipc = {
    label: )JS" + json_string(label) + R"JS(,
    capture: )JS" + capture + R"JS(,
    onEvent: null,
    invoke(name, args) {
      let message;
      try {
        if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
          const bytes = args instanceof ArrayBuffer ? new Uint8Array(args)
            : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
          message = JSON.stringify({ name: String(name), token, bytes: Array.from(bytes) });
        } else {
          message = JSON.stringify({ name: String(name), token, args: args === undefined ? {} : args });
        }
      } catch (e) {
        return Promise.reject(new Error(String((e && e.message) || e)));
      }
      return channel.postMessage(message).catch((e) => {
        throw e instanceof Error ? e : new Error(String(e));
      });
    },
  };
  // What the page paints, for the shape of a window that nothing composites (null: the region alone).
  Object.defineProperty(ipc, 'paintedShape', {
    value(rects) {
      return ipc.invoke(')JS" + std::string(kPaintedShapeCall) + R"JS(', { rects: rects === undefined ? null : rects });
    },
  });
  Object.defineProperty(ipc, '__deliver', {
    value(name, payload) {
      const handler = ipc.onEvent;
      if (typeof handler === 'function') {
        try { handler(name, payload); } catch (e) { console.error(e); }
      }
    },
  });
  Object.defineProperty(window, '__ZELVON_IPC__', { value: ipc, enumerable: false, configurable: false, writable: false });
})();)JS";
}

std::string origin_of(const char* uri) {
    if (!uri) return {};
    std::string_view u(uri);
    auto scheme_end = u.find("://");
    if (scheme_end == std::string_view::npos) return std::string(u.substr(0, u.find(':')));
    auto host_end = u.find_first_of("/?#", scheme_end + 3);
    return std::string(u.substr(0, host_end));
}

// One answer of a page call, given exactly once, on the main thread.
struct ReplyState {
    WebKitScriptMessageReply* reply;
    std::atomic<bool> answered{false};
    std::string name;
    explicit ReplyState(WebKitScriptMessageReply* r, std::string n) : reply(webkit_script_message_reply_ref(r)), name(std::move(n)) {}
    void answer(bool ok, const nlohmann::ordered_json& value) {
        if (answered.exchange(true)) return;
        auto send = [reply = reply, ok, text = ok ? value.dump() : (value.is_string() ? value.get<std::string>() : value.dump())] {
            if (ok) {
                // The value is serialised into the page; any context can build it.
                static JSCContext* ctx = jsc_context_new();
                JSCValue* v = jsc_value_new_from_json(ctx, text.c_str());
                webkit_script_message_reply_return_value(reply, v);
                g_object_unref(v);
            } else {
                webkit_script_message_reply_return_error_message(reply, text.c_str());
            }
            webkit_script_message_reply_unref(reply);
        };
        if (platform::is_main_thread()) send();
        else post_to_main(send);
    }
    ~ReplyState() {
        if (!answered.load()) answer(false, "command " + name + " ended without an answer");
    }
};

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto* w_raw = static_cast<LinuxWindow*>(data);
    char* text = jsc_value_to_string(message);
    nlohmann::json msg = platform::parse_page_call(text ? text : "");
    g_free(text);
    if (!msg.is_object() || !msg.contains("name") || !msg["name"].is_string()) {
        webkit_script_message_reply_return_error_message(reply, "malformed call");
        return TRUE;
    }
    // Calls come only from the application's own page in the window's top frame: another frame
    // (a foreign one, or one the page made) lacks the key, and a page that is not the
    // application's, whatever took the view there, is not answered either.
    const std::string origin = origin_of(webkit_web_view_get_uri(w_raw->view));
    if (origin != kOrigin || !msg.contains("token") || msg["token"] != bridge_token(w_raw->spec.label)) {
        webkit_script_message_reply_return_error_message(reply, "call refused: not from the application's page");
        return TRUE;
    }
    std::string name = msg["name"].get<std::string>();
    auto state = std::make_shared<ReplyState>(reply, name);
    platform::Responder responder([state](bool ok, nlohmann::ordered_json v) { state->answer(ok, v); });
    LinuxApp* a = app();
    LinuxWindow* w = find_window(w_raw->spec.label);
    if (!a || !w) {
        responder.reject("window not found");
        return TRUE;
    }
    nlohmann::json args = msg.contains("bytes") ? msg["bytes"] : msg.value("args", nlohmann::json::object());
    if (is_capture_call(name)) {
        run_capture_call(w->spec.label, name, args, responder);
        return TRUE;
    }
    if (name == kPaintedShapeCall) {
        auto painted = read_painted_rects(args.is_object() && args.contains("rects") ? args["rects"] : nlohmann::json());
        if (!w->spec.transparent) {
            responder.reject("the window is not transparent");
        } else if (!painted) {
            responder.reject(painted.error());
        } else {
            w->painted = std::move(*painted);
            apply_region(*w);
            responder.resolve(nullptr);
        }
        return TRUE;
    }
    if (platform::is_builtin_operation(name)) {
        run_builtin(*w, origin, name, args, responder);
        return TRUE;
    }
    platform::CommandCall call{name, args, msg.contains("bytes"), platform::Window{w->id, w->spec.label}, responder};
    if (a->builder.on_command && a->builder.on_command(std::move(call))) return TRUE;
    responder.reject("command " + name + " not found");
    return TRUE;
}

void fire_failed(LinuxWindow* w, platform::ProcessFailedKind kind) {
    auto handlers = w->on_failed;  // a handler may add another
    for (auto& h : handlers) h(kind);
}

void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    auto* w = static_cast<LinuxWindow*>(data);
    w->process_gone = true;
    fire_failed(w, platform::ProcessFailedKind::RenderProcessExited);
}

void on_responsive(GObject* view, GParamSpec*, gpointer data) {
    if (!webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(view)))
        fire_failed(static_cast<LinuxWindow*>(data), platform::ProcessFailedKind::RenderProcessUnresponsive);
}

// The microphone (and the device list that goes with it) for the application's own
// pages only; every other request is refused.
gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* req, gpointer) {
    bool own = origin_of(webkit_web_view_get_uri(view)) == kOrigin;
    bool allow = false;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(req)) {
        auto* m = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(req);
        allow = own && webkit_user_media_permission_is_for_audio_device(m) &&
                !webkit_user_media_permission_is_for_video_device(m) &&
                !webkit_user_media_permission_is_for_display_device(m);
    } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(req)) {
        allow = own;
    }
    if (allow) webkit_permission_request_allow(req);
    else webkit_permission_request_deny(req);
    return TRUE;
}

// Pages stay on the application's origin; a link the user follows away from them goes to
// the URL opener, within the capability's allow-list.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    std::string_view u = uri ? uri : "";
    // Nothing but the application's pages, in any frame: the pages make no frames, and a view
    // taken to about:blank would be a page of no origin with the bridge still in it.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (u.starts_with(std::string(kOrigin) + "/") || u == kOrigin))
        return FALSE;
    webkit_policy_decision_ignore(decision);
    if (platform::link_opens_outside(u) && webkit_navigation_action_is_user_gesture(action))
        run_builtin(*static_cast<LinuxWindow*>(data), origin_of(webkit_web_view_get_uri(view)), "opener|open_url",
                    nlohmann::json{{"url", std::string(u)}}, platform::link_responder());
    return TRUE;
}

// A window that never takes the focus (the pill) works while it is hidden: its page
// records. WebKit opens the microphone only for a page that has been in a mapped window,
// is visible and, by default, has the focus.
bool works_hidden(const LinuxWindow& w) { return !w.spec.focusable; }

void allow_capture_unfocused(WebKitSettings* settings) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* f = webkit_feature_list_get(features, i);
        if (std::string_view(webkit_feature_get_identifier(f)) == "GetUserMediaRequiresFocus")
            webkit_settings_set_feature_enabled(settings, f, FALSE);
    }
    webkit_feature_list_unref(features);
}

// The view stays mapped inside its toplevel whether that is on screen or not: a child of
// an unmapped window shows nothing, and the page keeps counting as in a window and visible.
void keep_view_mapped(GtkWidget* view) {
    if (gtk_widget_get_visible(view) && gtk_widget_get_child_visible(view) && !gtk_widget_get_mapped(view) &&
        gtk_widget_get_realized(gtk_widget_get_toplevel(view)))
        gtk_widget_map(view);
}

// ---- a transparent view's image ----
// On the CPU path WebKitGTK 2.50 blends every partial update over the image it keeps of the
// view (its bitmap paint drops the copy operator, WebKit bug 319864), so whatever turns
// transparent keeps its old pixels: a collapsed pill would show the controls it had while
// expanded. WebKit starts a clean image when the view's size changes. So once the shape of a
// transparent window has settled after a change, its view is made one pixel smaller for one
// layout, on the side away from what the shape shows, and then given its size back: what
// shows is laid out against the other sides and keeps its place, and the image is new.
// (Composited, the image would be whole every frame, but a GL context costs the web process
// about 100 MiB, and here under load the composited pill crashed its web process.)

constexpr guint kShapeSettleMs = 250;

struct ImageRenewal {
    std::vector<ShapeRect> shown;      // the shape in force
    std::vector<ShapeRect> renewed;    // the shape when the last renewal began
    int dx = 0, dy = 0;                // how that renewal moved the page's origin
    bool dirty = false;                // the shape changed since then
    bool shrunk = false;               // the view is one pixel smaller now
    guint timer = 0;
    gulong allocated = 0;
};
std::map<std::uint64_t, ImageRenewal> g_renewals;

bool same_shape(const std::vector<ShapeRect>& a, const std::vector<ShapeRect>& b, int dx = 0, int dy = 0) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x + dx || a[i].y != b[i].y + dy || a[i].width != b[i].width || a[i].height != b[i].height)
            return false;
    return true;
}

// A shape the page reports because a renewal resized it: the same, or moved with the origin.
bool renewal_echo(const ImageRenewal& r, const std::vector<ShapeRect>& shape) {
    return !r.renewed.empty() && (same_shape(shape, r.renewed) || same_shape(shape, r.renewed, r.dx, r.dy));
}

void give_size_back(std::uint64_t id) {
    auto it = g_renewals.find(id);
    if (it == g_renewals.end() || !it->second.shrunk) return;
    ImageRenewal& r = it->second;
    r.shrunk = false;
    LinuxWindow* w = find_window(platform::Window{id, {}});
    if (!w || !w->view) return;
    GtkWidget* view = GTK_WIDGET(w->view);
    if (r.allocated) g_signal_handler_disconnect(view, r.allocated);
    r.allocated = 0;
    gtk_widget_set_margin_top(view, 0);
    gtk_widget_set_margin_bottom(view, 0);
    gtk_widget_set_margin_start(view, 0);
    gtk_widget_set_margin_end(view, 0);
}

void schedule_renewal(std::uint64_t id, ImageRenewal& r);

void renew_image(std::uint64_t id) {
    auto it = g_renewals.find(id);
    if (it == g_renewals.end()) return;
    ImageRenewal& r = it->second;
    r.timer = 0;
    LinuxWindow* w = find_window(platform::Window{id, {}});
    if (!r.dirty || !w || !w->view || !gtk_widget_get_mapped(w->gtk)) return;
    if (r.shrunk) return schedule_renewal(id, r);
    r.dirty = false;
    if (r.shown.empty()) return;  // nothing shows, or all of the window: no side is free
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(w->gtk), &width, &height);
    int left = width, top = height, right = 0, bottom = 0;
    for (const ShapeRect& s : r.shown) {
        left = std::min(left, int(s.x));
        top = std::min(top, int(s.y));
        right = std::max(right, s.x + int(s.width));
        bottom = std::max(bottom, s.y + int(s.height));
    }
    // The side farthest from what shows gives up the pixel.
    const int gaps[4] = {top, height - bottom, left, width - right};
    const int side = int(std::max_element(gaps, gaps + 4) - gaps);
    if (gaps[side] < 1) return;
    GtkWidget* view = GTK_WIDGET(w->view);
    const int scale = gtk_widget_get_scale_factor(w->gtk);
    r.renewed = r.shown;
    r.dx = side == 2 ? -scale : 0;
    r.dy = side == 0 ? -scale : 0;
    r.shrunk = true;
    // Its size comes back once WebKit has had the smaller one, or after a while in any case.
    r.allocated = g_signal_connect_after(view, "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer data) {
        g_idle_add([](gpointer d) -> gboolean {
            give_size_back(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(d)));
            return G_SOURCE_REMOVE;
        }, data);
    }), reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(id)));
    g_timeout_add(500, [](gpointer d) -> gboolean {
        give_size_back(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(d)));
        return G_SOURCE_REMOVE;
    }, reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(id)));
    if (side == 0) gtk_widget_set_margin_top(view, 1);
    else if (side == 1) gtk_widget_set_margin_bottom(view, 1);
    else if (side == 2) gtk_widget_set_margin_start(view, 1);
    else gtk_widget_set_margin_end(view, 1);
}

void schedule_renewal(std::uint64_t id, ImageRenewal& r) {
    if (r.timer) g_source_remove(r.timer);
    r.timer = g_timeout_add(kShapeSettleMs, [](gpointer d) -> gboolean {
        renew_image(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(d)));
        return G_SOURCE_REMOVE;
    }, reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(id)));
}

std::string start_url(const std::string& url) {
    if (url.find("://") != std::string::npos) return url;
    std::string path = url;
    while (!path.empty() && path.front() == '/') path.erase(path.begin());
    return std::string(kOrigin) + "/" + path;
}

}  // namespace

platform::Result<void> create_web_context(LinuxApp& a) {
    std::string id = a.description.identifier.empty() ? "zelvon" : a.description.identifier;
    auto data_base = xdg_base("XDG_DATA_HOME", ".local/share");
    auto cache_base = xdg_base("XDG_CACHE_HOME", ".cache");
    if (!data_base || !cache_base) return platform::err("there is no home folder to keep the profile in");
    auto data = *data_base / id;
    auto cache = *cache_base / id;
    // The profile holds the session's tokens: its folders are closed to other users before
    // the engine writes anything (profiles made earlier with the default mode are closed too).
    for (const auto& dir : {data, cache})
        if (auto r = ensure_private_dir(dir, true); !r) return platform::err("the profile cannot be kept private: " + r.error());
    // The engine's system-wide memory-pressure monitor in this process reads the memory
    // and cgroup files every second or so, the largest part of the idle program's own CPU;
    // each web and network process keeps watching its own memory (below) instead.
    g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
    // The per-process monitors poll every second by default; an idle program need not
    // look that often.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(pressure, 30.0);
    webkit_website_data_manager_set_memory_pressure_settings(pressure);
    WebKitWebsiteDataManager* mgr = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    a.context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", mgr,
                                                "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(mgr);
    // The three pages load the same script, style sheet and fonts at once: with a memory cache
    // the web process decodes and parses each once, which starts them sooner and keeps less.
    // (The disk cache this also enables is never handed the backend's answers, see the pages.)
    webkit_web_context_set_cache_model(a.context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    webkit_web_context_register_uri_scheme(a.context, kScheme, serve_request, nullptr, nullptr);
    WebKitSecurityManager* sec = webkit_web_context_get_security_manager(a.context);
    webkit_security_manager_register_uri_scheme_as_secure(sec, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, kScheme);
    return {};
}

void watch_compositing(LinuxWindow& w);

namespace {

// A view of the window's page, in the web process its live siblings share.
void create_view(LinuxApp& a, LinuxWindow& w, const std::string& uri) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_webaudio(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, env_on("ZELVON_DEVTOOLS"));
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (env_on("ZELVON_MOCK_CAPTURE")) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
    // Every page draws on the CPU: for these documents a GL context costs far more than it saves,
    // about 100 MiB in the web process, and without a GPU a core kept busy by software GL while
    // anything on the page animates. (A transparent view's image is renewed, see above.)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (works_hidden(w)) allow_capture_unfocused(settings);

    // The three pages are one application: one web process serves them all, and when it
    // fails every view hears of it and is given a new view, again in one process. A view is
    // related only to one whose process lives: WebKit puts a reloaded view in a process of
    // its own.
    WebKitWebView* related = nullptr;
    for (auto& other : a.windows)
        if (other.get() != &w && other->view && !other->process_gone) related = other->view;
    auto* view = related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                        "user-content-manager", w.content, "settings", settings, nullptr))
                         : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", a.context,
                                                        "user-content-manager", w.content, "settings", settings, nullptr));
    g_object_unref(settings);
    w.view = view;
    if (w.spec.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
        watch_compositing(w);
    }
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), &w);
    g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive), &w);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission), &w);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
    watch_pointer(w);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
        if (event == WEBKIT_LOAD_COMMITTED) note_engine_ran();
    }), nullptr);
    gtk_container_add(GTK_CONTAINER(w.gtk), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    if (works_hidden(w)) {
        // Hiding the toplevel unmaps its child first; it is mapped again once that is done.
        g_signal_connect_after(view, "unmap", G_CALLBACK(+[](GtkWidget* v, gpointer) {
                                   g_idle_add_full(G_PRIORITY_HIGH_IDLE, [](gpointer p) -> gboolean {
                                       keep_view_mapped(GTK_WIDGET(p));
                                       return G_SOURCE_REMOVE;
                                   }, g_object_ref(v), g_object_unref);
                               }),
                               nullptr);
    }
    webkit_web_view_load_uri(view, uri.c_str());
}

// Every window whose view lost its process and was asked to reload gets a new view of the
// same address; the first one starts the process the others join.
bool g_renewal_queued = false;
void renew_views() {
    g_renewal_queued = false;
    LinuxApp* a = app();
    if (!a) return;
    for (auto& w : a->windows) {
        if (!w->renew_view || !w->view) continue;
        const char* current = webkit_web_view_get_uri(w->view);
        std::string uri = current && *current ? current : start_url(w->spec.url.empty() ? "index.html" : w->spec.url);
        if (auto it = g_renewals.find(w->id); it != g_renewals.end()) {
            it->second.allocated = 0;  // it was the old view's
            it->second.shrunk = false;
        }
        GtkWidget* old = GTK_WIDGET(w->view);
        w->view = nullptr;
        gtk_container_remove(GTK_CONTAINER(w->gtk), old);
        w->renew_view = false;
        w->process_gone = false;
        create_view(*a, *w, uri);
        map_view_of_hidden_window(*w);
    }
}

}  // namespace

void attach_web_view(LinuxApp& a, LinuxWindow& w) {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    WebKitUserScript* bridge = webkit_user_script_new(
        bridge_script(w.spec.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, bridge);
    webkit_user_script_unref(bridge);
    bool probe = env_on("ZELVON_PAGE_PROBE");
    if (probe) {
        bool ui_reports = std::string_view(std::getenv("ZELVON_PAGE_PROBE")) == "ui";
        WebKitUserScript* s = webkit_user_script_new(page_probe_script(ui_reports).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(ucm, s);
        webkit_user_script_unref(s);
        webkit_user_content_manager_register_script_message_handler(ucm, "zelvonprobe");
        g_signal_connect(ucm, "script-message-received::zelvonprobe",
                         G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer) {
                             char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
                             std::printf("%s\n", text ? text : "");
                             std::fflush(stdout);
                             g_free(text);
                         }),
                         nullptr);
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "zelvon", nullptr);
    g_signal_connect(ucm, "script-message-with-reply-received::zelvon", G_CALLBACK(on_message), &w);
    // The content manager outlives the views: a view made after a crash uses it again.
    w.content = ucm;
    create_view(a, w, start_url(w.spec.url.empty() ? "index.html" : w.spec.url));
}

// ---- a transparent window without a compositing manager ----
// Without one the X server shows a see-through pixel as black, and WebKit's CPU path keeps old
// pixels wherever the page is clear (see above). A page whose window is transparent is told on
// its root element whether the screen composites, so that it can fill its window instead of
// floating in it; it is told again whenever a compositing manager starts or stops.

// What turns clear when the page floats in its window again would keep its old pixels, so the
// view's image starts anew: the view is one pixel shorter for a moment, then whole again.
// (A window with a shape renews its image when the shape settles.)
void renew_whole_image(std::uint64_t id) {
    LinuxWindow* w = find_window(platform::Window{id, {}});
    if (!w || !w->view) return;
    if (auto it = g_renewals.find(id); it != g_renewals.end() && (!it->second.shown.empty() || it->second.shrunk)) return;
    gtk_widget_set_margin_bottom(GTK_WIDGET(w->view), 1);
    g_timeout_add(kShapeSettleMs, [](gpointer p) -> gboolean {
        const auto id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
        if (LinuxWindow* w = find_window(platform::Window{id, {}}); w && w->view)
            gtk_widget_set_margin_bottom(GTK_WIDGET(w->view), 0);
        return G_SOURCE_REMOVE;
    }, reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(id)));
}

// GDK's answer follows the manager's selection as GDK last heard of it; the owner is asked too.
bool screen_composites(GtkWidget* widget) {
    GdkScreen* screen = gtk_widget_get_screen(widget);
    if (!gdk_screen_is_composited(screen)) return false;
    GdkDisplay* display = gdk_screen_get_display(screen);
    if (!GDK_IS_X11_DISPLAY(display)) return true;
    const std::string name = "_NET_WM_CM_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    return XGetSelectionOwner(x, XInternAtom(x, name.c_str(), False)) != 0;
}

void tell_composited(LinuxWindow& w, bool renew) {
    if (!w.view || !w.spec.transparent) return;
    const bool composited = screen_composites(w.gtk);
    const std::string script = std::string("document.documentElement.dataset.composited = '") +
                               (composited ? "true" : "false") + "';";
    webkit_web_view_evaluate_javascript(
        w.view, script.c_str(), -1, nullptr, nullptr, nullptr,
        renew ? GAsyncReadyCallback(+[](GObject*, GAsyncResult*, gpointer p) {
            renew_whole_image(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)));
        })
              : nullptr,
        reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(w.id)));
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& w = *static_cast<LinuxWindow*>(data);
    // A new document has said nothing yet of what it paints.
    if (event == WEBKIT_LOAD_COMMITTED && w.painted) {
        w.painted.reset();
        apply_region(w);
    }
    if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) tell_composited(w, false);
}

void watch_compositing(LinuxWindow& w) {
    g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), &w);
    static bool watching = false;
    if (watching) return;
    watching = true;
    g_signal_connect(gtk_widget_get_screen(w.gtk), "composited-changed", G_CALLBACK(+[](GdkScreen*, gpointer) {
                         if (LinuxApp* a = app())
                             for (auto& each : a->windows) tell_composited(*each, true);
                     }),
                     nullptr);
}

void transparent_shape_changed(LinuxWindow& w, const std::vector<ShapeRect>& shown) {
    ImageRenewal& r = g_renewals[w.id];
    if (same_shape(shown, r.shown)) {
        // Shown again with the shape it had: a change not yet renewed is renewed now.
        if (r.dirty && !r.timer) schedule_renewal(w.id, r);
        return;
    }
    const bool echo = renewal_echo(r, r.shown) && renewal_echo(r, shown);
    r.shown = shown;
    if (echo) return;
    r.dirty = true;
    schedule_renewal(w.id, r);
}

void map_view_of_hidden_window(LinuxWindow& w) {
    if (w.view && works_hidden(w)) keep_view_mapped(GTK_WIDGET(w.view));
}

void deliver_event(LinuxWindow& w, std::string_view event, std::string_view payload_json) {
    if (!w.view) return;
    std::string script = "window.__ZELVON_IPC__&&window.__ZELVON_IPC__.__deliver(" + json_string(event) + "," +
                         std::string(payload_json.empty() ? "null" : payload_json) + ");";
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void web_cleanup(LinuxApp& a) {
    for (auto& w : a.windows)
        if (w->gtk) gtk_widget_destroy(w->gtk);
    a.windows.clear();
}

}  // namespace zelvon::linux_desktop

namespace zelvon::platform {

std::string_view web_engine_name() { return "WebKitGTK"; }
using namespace zelvon::linux_desktop;

Result<void> reload(const Window& win) {
    return request_on_main([win]() -> Result<void> {
        LinuxWindow* w = find_window(win);
        if (!w || !w->view) return err("window not found");
        if (!w->process_gone) {
            webkit_web_view_reload(w->view);
            return {};
        }
        // Not from inside the view's own signal: the view is replaced once it has returned.
        w->renew_view = true;
        if (!g_renewal_queued) {
            g_renewal_queued = true;
            g_idle_add([](gpointer) -> gboolean {
                renew_views();
                return G_SOURCE_REMOVE;
            }, nullptr);
        }
        return {};
    });
}

Result<void> on_process_failed(const Window& win, std::function<void(ProcessFailedKind)> handler) {
    return query_on_main([win, handler = std::move(handler)]() -> Result<void> {
        LinuxWindow* w = find_window(win);
        if (!w || !w->view) return err("window not found");
        w->on_failed.push_back(handler);
        return {};
    });
}

}  // namespace zelvon::platform
