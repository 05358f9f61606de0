// Preloaded into the program by the desktop test: every web process of the engine ends as soon as
// it starts, as one that cannot start does, while the program itself runs on.
#include <unistd.h>

#include <cstring>

__attribute__((constructor)) static void end_web_process() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return;
    exe[n] = '\0';
    const char* base = std::strrchr(exe, '/');
    if (base && std::strcmp(base + 1, "WebKitWebProcess") == 0) _exit(1);
}
