#include <string>

#include "zelvon/platform/result.hpp"

namespace zelvon::platform {

// The sentences are fixed English text and not asked of the system, so a code reads the same on
// every platform: 5 gives "Access is denied. (os error 5)".
std::string os_error_text(std::uint32_t code) {
    // The seam speaks Win32 error codes; these are the ones the backends produce.
    const char* msg = nullptr;
    switch (code) {
        case 2: msg = "The system cannot find the file specified."; break;
        case 5: msg = "Access is denied."; break;
        case 6: msg = "The handle is invalid."; break;
        case 8: msg = "Not enough memory resources are available to process this command."; break;
        case 87: msg = "The parameter is incorrect."; break;
        case 1400: msg = "Invalid window handle."; break;
        case 1461: msg = "Invalid monitor handle."; break;
        // The number is still appended, so an unlisted code can be told from the others.
        default: msg = "Unknown error."; break;
    }
    return std::string(msg) + " (os error " + std::to_string(code) + ")";
}

}  // namespace zelvon::platform
