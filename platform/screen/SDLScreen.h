// The screen services on SDL: the displays with their pixel rectangles, the
// main display's size, refresh rate and colour depth, the logical
// resolution, the pointer position, the colour under a rectangle and sleep
// prevention. Everything is in the program's screen space: integer pixels,
// origin at the top-left corner of the main display, y growing downwards. A
// length in points becomes pixels through the backing scale of the first
// native view (1 while there is none). Main thread only.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/screen/kxScreen.h"
#include "platform/screen/DisplaySource.h"

namespace tamrel {

class TImageRoot;

// One display of the screen's list.
class TSDLDisplay : public TDisplay {
public:
  TSDLDisplay(TRef<TDisplaySource> source, uint32_t id, int32_t index) noexcept
      : fSource(std::move(source)), fId(id), fIndex(index) {}
  // The display's area, each edge rounded to whole points, then scaled to
  // pixels and rounded again (half to even).
  TRect PixelBounds() override;
  // The usable area (without the desktop's panels and docks) within the
  // display, in pixels as PixelBounds; the whole display when the system
  // tells none, or one that misses the display.
  TRect AvailableBounds() override;
  // The system's main display now.
  bool IsMain();
  uint32_t Id() const noexcept { return fId; }
  int32_t Index() const noexcept { return fIndex; }

private:
  TRef<TDisplaySource> fSource;
  uint32_t fId;
  int32_t fIndex;
};

class TSDLScreen : public TScreen {
public:
  // The display list is filled at once; the main display id is fixed now.
  explicit TSDLScreen(TRef<TDisplaySource> source);

  // Makes the display list again (when displays may have changed).
  void Refresh();
  int32_t DisplayCount() override { return static_cast<int32_t>(fDisplays.size()); }
  TDisplay* DisplayAt(int32_t index) override { return SDLDisplayAt(index); }
  TSDLDisplay* SDLDisplayAt(int32_t index);

  // The display that holds the largest part of the rectangle, else the
  // first; nil without displays.
  TSDLDisplay* DisplayFromRect(const TRect& rect);
  // Scale X of the first view, 1 without one.
  double BackingScale() override;
  // The main display in pixels (the height every vertical conversion uses).
  TPoint PixelSize();
  TRect PixelRect() override;
  // Hz, rounded; 0 when the system reports none.
  int32_t RefreshRate() override;
  // The pointer in pixels, (0, 0) before any window event.
  TPoint PointerPosition() override;
  // The colour under the rectangle's top-left corner as an image of the
  // rectangle's size in points (at least 2 x 2); nil without the image
  // factory. Where the screen cannot be read the colour is opaque black.
  TRef<TImageRoot> PickScreenColor(const TRect& rect);
  // The colour under the rectangle's top-left corner (screen pixels) as an
  // "R8G8B8" image of the rectangle's size, named as PickScreenColor's;
  // opaque black where the screen cannot be read (Wayland, no display
  // server). Nil for an empty rectangle or without the image factory.
  TRef<TImageRoot> CaptureScreenColor(const TRect& rect);
  // Keeps the display awake while on; switching to the same value does nothing.
  void SetSleepPrevention(bool on);
  bool SleepPrevented() const noexcept { return fSleepPrevented; }
  // A rectangle of the size centred in PixelRect (divisions truncate).
  TRect CentredRect(int32_t width, int32_t height);
  // The union of the non-empty display rectangles; (0, 0, 0, 0) without
  // displays, kEmptyResultRect when every rectangle is empty.
  TRect DesktopRect();
  // The red, green and blue bits of the main display's pixel encoding.
  int32_t DisplayBitsPerPixel();

  TDisplaySource* Source() const noexcept { return fSource.Get(); }
  uint32_t MainDisplayId() const noexcept { return fMainDisplayId; }

protected:
  void Cleanup() override;

private:
  // The opaque colour at a point in pixels; black where nothing is read.
  TColor ScreenColorAt(int32_t x, int32_t y);

  TRef<TDisplaySource> fSource;
  std::vector<TRef<TSDLDisplay>> fDisplays;
  uint32_t fMainDisplayId = 0;
  bool fSleepPrevented = false;
};

// The index of the display with the largest overlap with the rectangle,
// the earlier one on a tie; -1 for an empty rectangle or no overlap. Works
// on any screen's displays.
int32_t LargestOverlapIndex(TScreen& screen, const TRect& rect);

// The process's screen when it is the SDL one, else nil.
TSDLScreen* SDLScreenInstance();
// Scale X of the first native view, 1 while there is none.
double MainBackingScale();
// The process screen's pointer position in pixels.
TPoint MousePosition();
// PickScreenColor of the SDL screen; nil without it.
TRef<TImageRoot> PickScreenColor(const TRect& rect);
// CaptureScreenColor of the SDL screen; nil without it.
TRef<TImageRoot> CaptureScreenColor(const TRect& rect);
// SetSleepPrevention of the screen, when it is given.
void SetSleepPrevention(TSDLScreen* screen, bool on);

// Installs the SDL screen as the process's screen.
void InitializeSDLScreen();
void FinalizeSDLScreen();

}  // namespace tamrel
