#pragma once
// Icons from the application's RGBA images, at the sizes the system asks for at a DPI.
#include "platform/windows/win_app.hpp"

namespace zelvon::windows_desktop {

// A `size` x `size` icon of the image, resized as needed, whose mask marks the fully
// transparent pixels (what shows where the system draws by the mask alone). Null when it
// cannot be made; the caller destroys it.
HICON icon_from_rgba(const platform::Icon& icon, int size);

// GetSystemMetricsForDpi of SM_CXSMICON or SM_CXICON: the small and large icon sizes.
int small_icon_size(UINT dpi);
int large_icon_size(UINT dpi);

}  // namespace zelvon::windows_desktop
