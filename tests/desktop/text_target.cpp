// A target application for the desktop test: one text field whose content is
// printed on every change, so the test sees what was pasted into it.
// With "--clipboard FILE" it instead owns the clipboard, holding the file's text, until
// it is ended: what the test pastes into the program's own pages.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc == 3 && std::strcmp(argv[1], "--clipboard") == 0) {
        gchar* text = nullptr;
        gsize length = 0;
        if (!g_file_get_contents(argv[2], &text, &length, nullptr)) return 1;
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text, gssize(length));
        g_free(text);
        std::printf("ready\n");
        std::fflush(stdout);
        gtk_main();
        return 0;
    }
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(win), "zelvon paste target");
    gtk_window_set_default_size(GTK_WINDOW(win), 360, 60);
    gtk_window_move(GTK_WINDOW(win), 40, 40);
    GtkWidget* entry = gtk_entry_new();
    gtk_container_add(GTK_CONTAINER(win), entry);
    g_signal_connect(entry, "changed", G_CALLBACK(+[](GtkEditable* e, gpointer) {
                         std::printf("text: %s\n", gtk_entry_get_text(GTK_ENTRY(e)));
                         std::fflush(stdout);
                     }), nullptr);
    g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(win);
    std::printf("ready\n");
    std::fflush(stdout);
    gtk_main();
    return 0;
}
