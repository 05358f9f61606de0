#include "shell/system_integration.hpp"

#include <vector>

#include "shell/commands.hpp"
#include "zelvon/platform/system.hpp"

namespace zelvon::shell {
namespace {

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at `i`; on an invalid one answers U+FFFD and skips the
// longest prefix that could have begun a valid sequence (at least one byte).
char32_t decode_one(std::string_view s, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t len = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        ++i;
        return kReplacement;
    }
    std::size_t k = i + 1;
    for (std::size_t n = 1; n < len; ++n, ++k) {
        unsigned char lower = n == 1 ? lo : 0x80, upper = n == 1 ? hi : 0xBF;
        if (k >= s.size() || byte(k) < lower || byte(k) > upper) {
            i = k;
            return kReplacement;
        }
        cp = (cp << 6) | (byte(k) & 0x3F);
    }
    i = k;
    return cp;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool is_single_quote(char32_t c) { return c == U'\'' || (c >= 0x2018 && c <= 0x201B); }

bool exited_cleanly(const platform::ChildOutput& out) { return out.exit_code && *out.exit_code == 0; }

std::string reg_error(const platform::ChildOutput& out) { return trim_white_space(utf8_lossy(out.err)); }

}  // namespace

std::string utf16_to_utf8_lossy(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) append_utf8(out, decode_one(bytes, i));
    return out;
}

std::string trim_white_space(std::string_view text) {
    std::size_t begin = text.size(), end = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t at = i;
        if (!is_white_space(decode_one(text, i))) {
            if (begin == text.size()) begin = at;
            end = i;
        }
    }
    if (begin >= end) return {};
    return std::string(text.substr(begin, end - begin));
}

std::string escape_powershell_single_quotes(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size();) {
        std::size_t at = i;
        char32_t c = decode_one(text, i);
        std::string_view piece = text.substr(at, i - at);
        out += piece;
        if (is_single_quote(c)) out += piece;  // a doubled quote stands for one
    }
    return out;
}

std::string toast_script(std::string_view title, std::string_view body) {
    std::string script =
        "[Windows.UI.Notifications.ToastNotificationManager, Windows.UI.Notifications, ContentType = "
        "WindowsRuntime] > $null; $template = "
        "[Windows.UI.Notifications.ToastNotificationManager]::GetTemplateContent([Windows.UI."
        "Notifications.ToastTemplateType]::ToastText02); $textNodes = "
        "$template.GetElementsByTagName('text'); "
        "$textNodes.Item(0).AppendChild($template.CreateTextNode('";
    script += escape_powershell_single_quotes(title);
    script += "')) > $null; $textNodes.Item(1).AppendChild($template.CreateTextNode('";
    script += escape_powershell_single_quotes(body);
    script +=
        "')) > $null; $toast = [Windows.UI.Notifications.ToastNotification]::new($template); "
        "[Windows.UI.Notifications.ToastNotificationManager]::CreateToastNotifier('Zelvon "
        "AI').Show($toast);";
    return script;
}

Result<void> set_autostart(bool enabled) {
    auto exe = platform::current_exe_path();
    if (!exe) return platform::err(platform::os_error_text(exe.error()));
    std::vector<std::string> args;
    if (enabled) {
        args = {"add", kRunKey, "/v", kRunValueName, "/t", "REG_SZ", "/d",
                "\"" + utf16_to_utf8_lossy(*exe) + "\"", "/f"};
    } else {
        args = {"delete", kRunKey, "/v", kRunValueName, "/f"};
    }
    // The errors are the system's or the tool's own; the shell adds no words.
    auto out = platform::run_hidden("reg", args);
    if (!out) return platform::err(out.error());
    if (exited_cleanly(*out)) return {};
    if (enabled) return platform::err(reg_error(*out));
    // A value that is already absent counts as deleted.
    auto present = is_autostart_enabled();
    if (!present) return platform::err(present.error());
    if (!*present) return {};
    return platform::err(reg_error(*out));
}

Result<bool> is_autostart_enabled() {
    auto out = platform::run_hidden("reg", {"query", kRunKey, "/v", kRunValueName});
    if (!out) return platform::err(out.error());
    return exited_cleanly(*out);
}

Result<void> show_system_notification(const std::string& title, const std::string& body) {
    // Not waited for; a PowerShell that cannot start leaves no trace.
    (void)platform::spawn_hidden(
        "powershell", {"-NoProfile", "-WindowStyle", "Hidden", "-Command", toast_script(title, body)});
    return {};
}

}  // namespace zelvon::shell
