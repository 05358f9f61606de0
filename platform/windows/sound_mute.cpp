// The volume-mute key on Windows: the mute of the default output endpoint, through its
// endpoint volume. A synthesised key press would only toggle, so the first press mutes and
// remembers how the endpoint was; the next gives exactly that back, on the same endpoint,
// even when the default has changed meanwhile.
#include "platform/windows/sound_mute.hpp"

#include <windows.h>
#include <objbase.h>
#include <mmdeviceapi.h>
#include <endpointvolume.h>

#include <mutex>
#include <optional>
#include <string>

#include "zelvon/platform/system.hpp"

namespace zelvon::windows_desktop {
namespace {

struct Saved {
    std::wstring endpoint;
    BOOL muted = FALSE;
};
std::mutex g_mutex;
std::optional<Saved> g_saved;

template <class T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
    void** put() { return reinterpret_cast<void**>(&p); }
};

// COM for the length of a press on whatever thread makes it; one already set up (the main
// thread's apartment) serves as it is.
struct ComScope {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ~ComScope() {
        if (SUCCEEDED(hr)) CoUninitialize();
    }
};

platform::Err<std::string> failure(HRESULT hr) {
    const auto code = HRESULT_FACILITY(hr) == FACILITY_WIN32 ? static_cast<std::uint32_t>(HRESULT_CODE(hr))
                                                             : static_cast<std::uint32_t>(hr);
    return platform::err(platform::os_error_text(code));
}

HRESULT endpoint_volume(IMMDevice* device, Ref<IAudioEndpointVolume>& volume) {
    return device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr, volume.put());
}

}  // namespace

platform::Result<void> press_sound_mute() {
    std::lock_guard<std::mutex> g(g_mutex);
    ComScope com;
    Ref<IMMDeviceEnumerator> devices;
    HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                  devices.put());
    if (FAILED(hr)) return failure(hr);
    Ref<IMMDevice> device;
    Ref<IAudioEndpointVolume> volume;
    if (g_saved) {
        const Saved back = *g_saved;
        g_saved.reset();  // given back, or the endpoint is gone: nothing is left to give back
        hr = devices->GetDevice(back.endpoint.c_str(), reinterpret_cast<IMMDevice**>(device.put()));
        if (SUCCEEDED(hr)) hr = endpoint_volume(device.p, volume);
        if (SUCCEEDED(hr)) hr = volume->SetMute(back.muted, nullptr);
        if (FAILED(hr)) return failure(hr);
        return {};
    }
    hr = devices->GetDefaultAudioEndpoint(eRender, eConsole, reinterpret_cast<IMMDevice**>(device.put()));
    if (FAILED(hr)) return failure(hr);
    LPWSTR id = nullptr;
    hr = device->GetId(&id);
    if (FAILED(hr)) return failure(hr);
    std::wstring endpoint = id;
    CoTaskMemFree(id);
    hr = endpoint_volume(device.p, volume);
    BOOL muted = FALSE;
    if (SUCCEEDED(hr)) hr = volume->GetMute(&muted);
    if (SUCCEEDED(hr)) hr = volume->SetMute(TRUE, nullptr);
    if (FAILED(hr)) return failure(hr);
    g_saved = Saved{std::move(endpoint), muted};
    return {};
}

}  // namespace zelvon::windows_desktop
