// Runs the browser benchmark (tests/bench/web) in the web engine the desktop program
// uses: one shown window with a web view, the bundle inlined into a page of its own
// origin; every message the page posts is printed, "done" ends the run.
// Usage: webkit_bench BUNDLE.js [SCALE]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

int g_status = 1;

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer) {
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
    std::string line = text ? text : "";
    g_free(text);
    if (line == "done" || line.rfind("error", 0) == 0) {
        if (line == "done") g_status = 0;
        else std::cout << line << std::endl;
        gtk_main_quit();
        return;
    }
    std::cout << line << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 2) {
        std::cerr << "usage: webkit_bench BUNDLE.js [SCALE]\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 2;
    }
    std::stringstream bundle;
    bundle << in.rdbuf();
    std::string script = bundle.str();
    // Inlined: a closing tag inside the bundle's strings would end the script early.
    for (std::size_t at = 0; (at = script.find("</script", at)) != std::string::npos; at += 2) script.replace(at, 2, "<\\/");
    std::string scale = argc > 2 ? argv[2] : "1";
    std::string html = "<!doctype html><html><body><script>window.benchScale=" + std::to_string(std::stod(scale)) +
                       ";</script><script>" + script + "</script></body></html>";

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(ucm, "bench");
    g_signal_connect(ucm, "script-message-received::bench", G_CALLBACK(on_message), nullptr);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(ucm);
    // Drawn as the program draws its pages: on the CPU, without a GL context.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    g_timeout_add_seconds(600, [](gpointer) -> gboolean {
        std::cout << "error: the benchmark did not finish" << std::endl;
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }, nullptr);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html.c_str(), "https://bench.zelvon.invalid/");
    gtk_main();
    return g_status;
}
