#include "platform/linux/child_tools.hpp"
#include "platform/linux/linux_app.hpp"
#include "platform/linux/private_paths.hpp"

#include <libnotify/notify.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

namespace zelvon::linux_desktop {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::string_view kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.";

// None without a home: the entry is never put anywhere but the user's own folders.
std::optional<fs::path> autostart_dir() {
    auto config = xdg_base("XDG_CONFIG_HOME", ".config");
    if (!config) return std::nullopt;
    return *config / "autostart";
}

// A line break (or any control character) would start a key of its own in the entry.
bool has_control_character(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    return false;
}

// Value names become file names and the entry's Name; anything but a plain name is refused.
bool plain_name(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || has_control_character(name)) return false;
    for (char c : name)
        if (c == '/') return false;
    return true;
}

platform::ChildOutput reg_result(int code, std::string err = {}, std::string out = {}) {
    platform::ChildOutput r;
    r.exit_code = code;
    r.err = std::move(err);
    r.out = std::move(out);
    return r;
}

std::optional<std::string> option(const std::vector<std::string>& args, std::string_view flag) {
    for (std::size_t i = 1; i + 1 < args.size(); ++i)
        if (args[i] == flag) return args[i + 1];
    return std::nullopt;
}

bool has_flag(const std::vector<std::string>& args, std::string_view flag) {
    for (std::size_t i = 1; i < args.size(); ++i)
        if (args[i] == flag) return true;
    return false;
}

platform::ChildOutput run_reg(const std::vector<std::string>& args) {
    if (args.size() < 2 || args[1] != kRunKey)
        return reg_result(1, "ERROR: Invalid key name.\r\nType \"REG /?\" for usage.");
    auto name = option(args, "/v");
    if (!name || !plain_name(*name)) return reg_result(1, "ERROR: Invalid syntax.");
    auto dir = autostart_dir();
    const std::string& verb = args[0];
    if (!dir) return verb == "add" ? reg_result(1, "ERROR: Access is denied.") : reg_result(1, std::string(kNotFound));
    fs::path file = *dir / (*name + ".desktop");
    std::error_code ec;
    if (verb == "query") {
        if (!fs::exists(file, ec)) return reg_result(1, std::string(kNotFound));
        return reg_result(0, {}, "\r\n" + std::string(kRunKey) + "\r\n    " + *name + "    REG_SZ\r\n");
    }
    if (verb == "delete") {
        if (!fs::remove(file, ec)) return reg_result(1, std::string(kNotFound));
        return reg_result(0, {}, "The operation completed successfully.\r\n");
    }
    if (verb == "add") {
        auto data = option(args, "/d");
        if (!data || !has_flag(args, "/f")) return reg_result(1, "ERROR: Invalid syntax.");
        // The value holds the quoted path of the program; the entry runs that program.
        std::string path = *data;
        if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
        if (has_control_character(path)) return reg_result(1, "ERROR: Invalid syntax.");
        // The autostart folder is shared with other programs: one that exists is taken as it is.
        if (!fs::is_directory(*dir, ec) && !ensure_private_dir(*dir, false)) return reg_result(1, "ERROR: Access is denied.");
        fs::path tmp = file;
        tmp += ".tmp";
        // A leftover of an interrupted write (or a link put there) is removed, not written through.
        ::unlink(tmp.c_str());
        const std::string entry = "[Desktop Entry]\nType=Application\nName=" + *name + "\nExec=" +
                                  desktop_exec_quote(path) + "\nX-GNOME-Autostart-enabled=true\nTerminal=false\n";
        if (!write_new_private_file(tmp, entry)) return reg_result(1, "ERROR: Access is denied.");
        fs::rename(tmp, file, ec);
        if (ec) return reg_result(1, "ERROR: Access is denied.");
        return reg_result(0, {}, "The operation completed successfully.\r\n");
    }
    return reg_result(1, "ERROR: Invalid syntax.");
}

void show_notification(const std::string& title, const std::string& body) {
    if (!notify_is_initted() && !notify_init("Zelvon AI")) return;
    const std::string summary = notification_text(title, kNotificationTitleMax);
    const std::string markup = notification_body_markup(notification_text(body, kNotificationBodyMax));
    LinuxApp* a = app();
    const std::string id = a && !a->description.identifier.empty() ? a->description.identifier : "zelvon";
    NotifyNotification* n = notify_notification_new(summary.c_str(), markup.c_str(), nullptr);
    // The program's own picture and entry, so that servers show and group it as the program's.
    const auto& icon = a ? a->description.default_window_icon : std::optional<platform::Icon>{};
    if (icon && icon->rgba && icon->size >= static_cast<std::size_t>(icon->width) * icon->height * 4) {
        GdkPixbuf* pb = gdk_pixbuf_new_from_data(icon->rgba, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
                                                 static_cast<int>(icon->height), static_cast<int>(icon->width * 4),
                                                 nullptr, nullptr);
        notify_notification_set_image_from_pixbuf(n, pb);
        g_object_unref(pb);
    }
    notify_notification_set_hint(n, "desktop-entry", g_variant_new_string(id.c_str()));
    notify_notification_set_urgency(n, NOTIFY_URGENCY_NORMAL);
    notify_notification_show(n, nullptr);  // no notification service: nothing is shown
    g_object_unref(n);
}

}  // namespace

std::string notification_text(std::string_view text, std::size_t max_bytes) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
    constexpr std::string_view kEllipsis = "\xE2\x80\xA6";     // U+2026
    std::string out;
    for (char c : text) {
        if (c == '\0') out += kReplacement;
        else out += c;
        if (out.size() > max_bytes) break;  // the rest is cut off anyway
    }
    if (out.size() <= max_bytes) return out;
    std::size_t cut = max_bytes >= kEllipsis.size() ? max_bytes - kEllipsis.size() : 0;
    // Back to the first byte of a character, so that no character is split.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
    out += kEllipsis;
    return out;
}

std::string notification_body_markup(std::string_view body) {
    std::unique_ptr<char, decltype(&g_free)> escaped(
        g_markup_escape_text(body.data(), static_cast<gssize>(body.size())), g_free);
    return escaped.get();
}

std::string desktop_exec_quote(std::string_view arg) {
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    // The Exec key is itself a string value, whose escapes apply first; a per cent
    // sign would be a field code.
    std::string escaped;
    for (char c : out) {
        if (c == '\\') escaped += "\\\\";
        else if (c == '%') escaped += "%%";
        else escaped += c;
    }
    return escaped;
}

std::optional<std::pair<std::string, std::string>> toast_texts(std::string_view script) {
    constexpr std::string_view open = "CreateTextNode('";
    constexpr std::string_view close = "')) > $null";
    std::vector<std::string> texts;
    std::size_t pos = 0;
    while (texts.size() < 2) {
        std::size_t a = script.find(open, pos);
        if (a == std::string_view::npos) return std::nullopt;
        a += open.size();
        // The end is the first quote that is not doubled.
        std::string text;
        std::size_t i = a;
        bool ended = false;
        auto quote_at = [&](std::size_t k, std::size_t* len) {
            if (script[k] == '\'') {
                *len = 1;
                return true;
            }
            for (std::string_view q : {"\u2018", "\u2019", "\u201A", "\u201B"})
                if (script.substr(k, q.size()) == q) {
                    *len = q.size();
                    return true;
                }
            return false;
        };
        while (i < script.size()) {
            std::size_t len = 0;
            if (quote_at(i, &len)) {
                std::size_t len2 = 0;
                if (i + len < script.size() && quote_at(i + len, &len2)) {
                    text.append(script.substr(i, len));
                    i += len + len2;
                    continue;
                }
                ended = script.substr(i, close.size()) == close;
                break;
            }
            text += script[i++];
        }
        if (!ended) return std::nullopt;
        texts.push_back(std::move(text));
        pos = i;
    }
    return std::make_pair(texts[0], texts[1]);
}

std::optional<platform::Result<platform::ChildOutput>> run_windows_tool(
    std::string_view program, const std::vector<std::string>& args) {
    if (program != "reg") return std::nullopt;
    return platform::Result<platform::ChildOutput>(run_reg(args));
}

std::optional<platform::Result<void>> start_windows_tool(std::string_view program,
                                                         const std::vector<std::string>& args) {
    if (program != "powershell") return std::nullopt;
    if (args.empty()) return platform::Result<void>();
    auto texts = toast_texts(args.back());
    if (!texts) return platform::Result<void>(platform::err("program not found"));
    // A notification is a D-Bus round trip; it never holds the caller.
    platform::spawn_blocking([t = *texts] { show_notification(t.first, t.second); });
    return platform::Result<void>();
}

}  // namespace zelvon::linux_desktop
