// The application's AppUserModelID: Windows shows the toasts of a program that is not packaged
// only under an id registered for it (the registry form for unpackaged programs, under the
// user's classes), and groups the program's windows by the same id.
#include "platform/windows/win_app.hpp"

#include <shobjidl.h>

namespace zelvon::windows_desktop {
namespace {

// Writes a text value; false when the system refuses.
bool set_text(HKEY key, const wchar_t* name, const std::wstring& value) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

}  // namespace

std::wstring app_user_model_id() {
    const std::string& id = app_description().identifier;
    return to_wide(id.empty() ? "zelvon" : id);
}

void register_app_user_model_id() {
    const std::wstring id = app_user_model_id();
    SetCurrentProcessExplicitAppUserModelID(id.c_str());
    const std::wstring path = L"Software\\Classes\\AppUserModelId\\" + id;
    HKEY key = nullptr;
    LSTATUS r = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (r == ERROR_SUCCESS) {
        const std::string& name = app_description().product_name;
        if (!set_text(key, L"DisplayName", to_wide(name.empty() ? "Zelvon" : name))) r = ERROR_WRITE_FAULT;
        RegCloseKey(key);
    }
    // Without it the program runs on; only its toasts go unseen.
    if (r != ERROR_SUCCESS)
        platform::log_line("Could not register the application for notifications: " +
                           platform::os_error_text(static_cast<std::uint32_t>(r)));
}

}  // namespace zelvon::windows_desktop
