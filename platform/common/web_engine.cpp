#include "zelvon/platform/webview.hpp"

namespace zelvon::platform {

// The default; a backend that runs another engine defines its own (ELF lets it override this).
#if defined(__ELF__)
__attribute__((weak))
#endif
std::string_view web_engine_name() {
    return "WebView2";
}

}  // namespace zelvon::platform
