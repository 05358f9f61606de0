// A picture of one window's own image, as the X server holds it, cut to the window's
// bounding shape: pixels outside the shape are transparent, so two pictures compare
// only where the window shows. Usage: zelvon_window_shot WINDOW OUT.pam
// Prints "shape RECTANGLES PIXELS WIDTHxHEIGHT composited 0|1", the last being whether a
// compositing manager runs on the screen.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Counts the zero bits below a colour mask's lowest set bit, which is how far main shifts a masked
// value down: 0xFF0000 gives 16, 0x00FF00 gives 8. The test on mask itself ends the loop for a
// mask of 0, which gives 0.
int shift_of(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++s;
    return s;
}

// Code of the latest X error, 0 while there is none. Xlib's default handler would end the process;
// with this one a failed request returns to main, which reports the code.
int failed_request = 0;
int on_error(Display*, XErrorEvent* e) {
    failed_request = e->error_code;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zelvon_window_shot WINDOW OUT.pam\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    XSetErrorHandler(on_error);
    // Base 0 takes the window id in decimal or as hex with a 0x prefix.
    Window w = std::strtoul(argv[1], nullptr, 0);
    XWindowAttributes attrs;
    // IsViewable also requires every ancestor to be mapped; XGetImage fails on a window that is
    // not viewable.
    if (!XGetWindowAttributes(d, w, &attrs) || attrs.map_state != IsViewable) {
        std::fprintf(stderr, "window %s is not shown\n", argv[1]);
        return 1;
    }
    const int width = attrs.width, height = attrs.height;
    XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image || failed_request) {
        std::fprintf(stderr, "the window's image cannot be read (X error %d)\n", failed_request);
        return 1;
    }
    std::vector<unsigned char> inside(static_cast<std::size_t>(width) * height, 0);
    int count = 0, ordering = 0;
    // Rectangles are relative to the window's origin and may reach past its edges, so each is
    // clipped to the image: x -5 with width 20 marks columns 0 to 14. The marks are per pixel, so
    // an overlap would count once.
    XRectangle* rects = XShapeGetRectangles(d, w, ShapeBounding, &count, &ordering);
    for (int i = 0; i < count; ++i)
        for (int y = std::max(0, int(rects[i].y)); y < std::min(height, rects[i].y + int(rects[i].height)); ++y)
            for (int x = std::max(0, int(rects[i].x)); x < std::min(width, rects[i].x + int(rects[i].width)); ++x)
                inside[static_cast<std::size_t>(y) * width + x] = 1;
    if (rects) XFree(rects);

    FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    std::fprintf(out, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", width, height);
    const int rs = shift_of(image->red_mask), gs = shift_of(image->green_mask), bs = shift_of(image->blue_mask);
    long pixels = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Starts as transparent black, which is what a pixel outside the shape is written as.
            unsigned char px[4] = {0, 0, 0, 0};
            if (inside[static_cast<std::size_t>(y) * width + x]) {
                unsigned long v = XGetPixel(image, x, y);
                px[0] = static_cast<unsigned char>((v & image->red_mask) >> rs);
                px[1] = static_cast<unsigned char>((v & image->green_mask) >> gs);
                px[2] = static_cast<unsigned char>((v & image->blue_mask) >> bs);
                px[3] = 255;
                ++pixels;
            }
            std::fwrite(px, 1, 4, out);
        }
    }
    std::fclose(out);
    XDestroyImage(image);
    char cm[32];
    // A compositing manager owns the selection named after its screen number, _NET_WM_CM_S0 for
    // screen 0; no owner means none is running.
    std::snprintf(cm, sizeof cm, "_NET_WM_CM_S%d", DefaultScreen(d));
    const bool composited = XGetSelectionOwner(d, XInternAtom(d, cm, False)) != 0;
    std::printf("shape %d %ld %dx%d composited %d\n", count, pixels, width, height, composited ? 1 : 0);
    XCloseDisplay(d);
    return 0;
}
