#include "shell/system_integration.hpp"

#include <vector>

#include "shell/commands.hpp"
#include "shell/context/config.hpp"
#include "shell/state.hpp"
#include "shell/unicode.hpp"
#include "zelvon/platform/keystrokes.hpp"
#include "zelvon/platform/native.hpp"
#include "zelvon/platform/system.hpp"

namespace zelvon::shell {
namespace {

bool exited_cleanly(const platform::ChildOutput& out) { return out.exit_code && *out.exit_code == 0; }

std::string reg_error(const platform::ChildOutput& out) {
    return std::string(unicode::trim(unicode::encode_utf8(unicode::decode_utf8(out.err))));
}

}  // namespace

std::string escape_powershell_single_quotes(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '\'') {
            out += '\'';
        } else if (text.compare(i, 2, "\xE2\x80") == 0 && i + 2 < text.size() &&
                   static_cast<unsigned char>(text[i + 2]) >= 0x98 && static_cast<unsigned char>(text[i + 2]) <= 0x9B) {
            // U+2018 to U+201B also end a single-quoted string; doubled, each stands for itself.
            out.append(text.substr(i + 1, 2));
            out.append(text.substr(i, 3));
            i += 2;
        }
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
        "[Windows.UI.Notifications.ToastNotificationManager]::CreateToastNotifier('";
    // The application's registered AppUserModelID: Windows shows the toasts of no other.
    script += escape_powershell_single_quotes(context::IDENTIFIER);
    script += "').Show($toast);";
    return script;
}

Result<void> set_autostart(bool enabled) {
    auto exe = platform::current_exe_path();
    if (!exe) return platform::err(platform::os_error_text(exe.error()));
    std::vector<std::string> args;
    if (enabled) {
        args = {"add", kRunKey, "/v", kRunValueName, "/t", "REG_SZ", "/d",
                "\"" + unicode::utf16_to_utf8(*exe) + "\"", "/f"};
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

Result<void> mute_media_playback(bool mute) {
    // The mute key toggles, so a second call with the same wish must not press it.
    if (mute == MEDIA_MUTED.load()) return {};
    auto simulator = platform::KeystrokeSimulator::create();
    if (!simulator) return {};
    // A press that changed nothing (no output device) leaves the memory as it was.
    if (auto r = simulator->key(platform::Key::vk(platform::VK_VOLUME_MUTE), platform::KeyDirection::Click); !r)
        return platform::err(r.error());
    MEDIA_MUTED.exchange(mute);
    return {};
}

}  // namespace zelvon::shell
