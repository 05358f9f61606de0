// The end of a session: before the program quits, every page is asked to write what it still
// holds (a long note's last keystrokes wait for a pause in typing), and the quit waits for their
// answers a short while. SIGTERM, SIGHUP and SIGINT (a logout, a closed terminal, Ctrl+C) quit
// the program as the tray's quit does, through the same flush.
#include "platform/linux/linux_app.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <memory>
#include <string>

#include "zelvon/platform/system.hpp"

namespace zelvon::linux_desktop {
namespace {

// Long enough for a page to write a megabyte note, short enough for a session manager.
constexpr guint kFlushBoundMs = 1500;

// The page's bridge delivers the event synchronously: once the script has run, the page's
// flushes have run.
constexpr const char* kFlushScript =
    "window.__ZELVON_IPC__&&window.__ZELVON_IPC__.__deliver(\"zelvon://session-end\",null);true";

struct Flush {
    int waiting = 0;
    bool done = false;
    guint timer = 0;
    std::function<void()> then;
};

void finish(const std::shared_ptr<Flush>& f) {
    if (f->done) return;
    f->done = true;
    if (f->timer) g_source_remove(f->timer);
    f->timer = 0;
    auto then = std::move(f->then);
    then();
}

void on_answer(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<Flush>> f(static_cast<std::shared_ptr<Flush>*>(data));
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
        g_object_unref(value);
    if (error) g_error_free(error);
    if (--(*f)->waiting == 0) finish(*f);
}

bool g_flushing = false;

gboolean on_signal(gpointer data) {
    const int signal = GPOINTER_TO_INT(data);
    platform::log_line("Ending on signal " + std::to_string(signal) + " after the pages have written what they hold");
    platform::exit_app(platform::AppHandle{}, 0);
    return G_SOURCE_CONTINUE;
}

}  // namespace

// Asks every page to write what it holds, then calls `then` on the main thread once every page
// has answered or the bound has passed. A second request while one runs is dropped.
void flush_pages_then(std::function<void()> then) {
    LinuxApp* a = app();
    if (g_flushing) return;
    g_flushing = true;
    auto f = std::make_shared<Flush>();
    f->then = [then = std::move(then)] {
        g_flushing = false;
        then();
    };
    if (a)
        for (auto& w : a->windows) {
            if (!w->view || w->process_gone) continue;
            ++f->waiting;
            webkit_web_view_evaluate_javascript(w->view, kFlushScript, -1, nullptr, nullptr, nullptr, on_answer,
                                                new std::shared_ptr<Flush>(f));
        }
    if (f->waiting == 0) {
        finish(f);
        return;
    }
    f->timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, kFlushBoundMs,
        [](gpointer data) -> gboolean {
            auto& flush = *static_cast<std::shared_ptr<Flush>*>(data);
            flush->timer = 0;
            platform::log_line("A page did not answer the end of the session in time; quitting without it");
            finish(flush);
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Flush>(f), [](gpointer data) { delete static_cast<std::shared_ptr<Flush>*>(data); });
}

void install_session_end_signals() {
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) g_unix_signal_add(signal, on_signal, GINT_TO_POINTER(signal));
}

}  // namespace zelvon::linux_desktop
