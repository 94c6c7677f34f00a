/*
 * Reads one screen pixel by opening a new connection to $DISPLAY on each call. The point is
 * checked against the default screen's size, a 1 x 1 image of the root window is fetched, and each
 * colour mask's channel is scaled to 0..255 to build an opaque ARGB colour. The deleters close the
 * connection and free the image on every return path.
 */
#include "platform/screen/X11ScreenPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <memory>

namespace tamrel {

namespace {

struct TDisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
struct TImageDestroyer {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

// A request the server refuses must not end the process through Xlib's
// default handler; the answer is then simply "not read".
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Xlib's previous error handler comes back when the object leaves scope, so errors are ignored
// only around this read.
class TScopedErrorHandler {
public:
  TScopedErrorHandler() : fPrevious(XSetErrorHandler(&IgnoreXError)) {}
  ~TScopedErrorHandler() { XSetErrorHandler(fPrevious); }
  TScopedErrorHandler(const TScopedErrorHandler&) = delete;
  TScopedErrorHandler& operator=(const TScopedErrorHandler&) = delete;

private:
  XErrorHandler fPrevious;
};

// The channel's value scaled to 0..255, whatever the mask's width.
uint8_t Channel(unsigned long pixel, unsigned long mask) {
  // Example: the 5-bit mask 0xF800 gives shift 11 and maximum 31, so the value 31 becomes 255 and
  // 16 becomes 16 * 255 / 31 = 131.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  const unsigned long value = (pixel & mask) >> shift;
  const unsigned long maximum = (1UL << bits) - 1;
  return static_cast<uint8_t>(value * 255 / maximum);
}

}  // namespace

bool ReadX11ScreenPixel(int32_t x, int32_t y, TColor& colour) {
  std::unique_ptr<Display, TDisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) return false;
  const int screen = DefaultScreen(display.get());
  if (x < 0 || y < 0 || x >= DisplayWidth(display.get(), screen) || y >= DisplayHeight(display.get(), screen))
    return false;
  TScopedErrorHandler errors;
  std::unique_ptr<XImage, TImageDestroyer> image(
      XGetImage(display.get(), RootWindow(display.get(), screen), x, y, 1, 1, AllPlanes, ZPixmap));
  // XSync waits for the server's reply so any error for XGetImage arrives while the ignoring
  // handler is still installed, not after the handler is restored.
  XSync(display.get(), False);
  if (!image) return false;
  const unsigned long pixel = XGetPixel(image.get(), 0, 0);
  // Alpha goes in bits 24-31, red in 16-23, green in 8-15 and blue in 0-7.
  colour = 0xFF000000u | (TColor{Channel(pixel, image->red_mask)} << 16) |
           (TColor{Channel(pixel, image->green_mask)} << 8) | TColor{Channel(pixel, image->blue_mask)};
  return true;
}

}  // namespace tamrel
