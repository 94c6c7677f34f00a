/*
 * Turns the display source's areas, given in points, into the core screen's integer pixel
 * rectangles through the first view's backing scale, with a missing scale counted as 1. TSDLScreen
 * keeps a list of TSDLDisplay objects that share its source and each hold an id. The main display
 * id is read once, in the constructor, so PixelSize, RefreshRate and DisplayBitsPerPixel keep
 * following that id after Refresh. The free functions reach the screen through ScreenInstance, and
 * InitializeSDLScreen installs the factory that builds it.
 */
#include "platform/screen/SDLScreen.h"

#include <cmath>

#include "formats/services/ImagingServices.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "platform/windows/SDLFormManager.h"
#include "platform/windows/SDLVideo.h"

namespace tamrel {

namespace {

// Uses the current rounding mode, which by default sends halves to the even neighbour: 2.5 becomes
// 2 and 3.5 becomes 4.
double nearest(double value) noexcept { return std::nearbyint(value); }

// Rounds into the 32-bit range; NaN gives 0.
int32_t RoundToInt(double value) noexcept {
  const double rounded = nearest(value);
  // Only NaN compares unequal to itself.
  if (!(rounded == rounded)) return 0;
  // The clamping comes before the cast because converting an out-of-range double to int32_t is
  // undefined; 3e9 gives INT32_MAX.
  if (rounded >= 2147483647.0) return INT32_MAX;
  if (rounded <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(rounded);
}

// A view without a scale (a window made without one) counts as scale 1, so
// no size becomes 0 and no division by the scale fails.
double ScaleOrOne(double scale) noexcept { return scale > 0 ? scale : 1.0; }

TBackingScales UsableScales(TDisplaySource& source) {
  const TBackingScales scales = source.ViewScales();
  return {ScaleOrOne(scales.X), ScaleOrOne(scales.Y)};
}

// Each edge rounded to whole points, then scaled to pixels and rounded
// again.
TRect PixelRectOf(const TDisplayArea& area, TBackingScales scales) noexcept {
  const double left = nearest(area.X);
  const double top = nearest(area.Y);
  // The right and bottom edges are rounded from the far edge rather than from the size, so
  // displays that touch in points still touch in pixels. Example: X 10.4 and width 100.3 at scale
  // 2 give left 10 * 2 = 20 and right nearest(110.7) = 111, so 222.
  const double right = nearest(area.X + area.Width);
  const double bottom = nearest(area.Y + area.Height);
  return {RoundToInt(left * scales.X), RoundToInt(top * scales.Y), RoundToInt(right * scales.X),
          RoundToInt(bottom * scales.Y)};
}

constexpr TColor kOpaqueBlack = 0xFF000000u;

// Without a video system (no display server, no driver) the process keeps
// the screen without displays that the core falls back to.
TRef<TScreen> CreateSDLScreen() {
  try {
    // An ESDLError thrown while either object is built gives a nil screen instead of an exception.
    return MakeRef<TSDLScreen>(MakeRef<TSDLDisplaySource>());
  } catch (const ESDLError&) {
    return {};
  }
}

// A picture of the size in one colour, as the screen grabs name theirs.
TRef<TImageRoot> FilledImage(TPixelFormat* format, int32_t width, int32_t height, TColor colour) {
  // Both the pixel format and the bitmap hook are required. The fill then covers the bitmap's own
  // width and height as allocated.
  if (!format || !AllocBitmapHook) return {};
  TRef<TBitmap> made = AllocBitmapHook(width, height, format, BitmapClassOf<TDirectBitmap>(), nullptr, {});
  auto* bitmap = static_cast<TDirectBitmap*>(made.Get());
  if (!bitmap) return {};
  bitmap->FillRect(RectFromSize({bitmap->Width(), bitmap->Height()}), colour);
  return ImageFromBitmap(TRef<TBitmapRoot>(std::move(made)), u"CocoaScreenShot");
}

}  // namespace

// --- TSDLDisplay ---

TRect TSDLDisplay::PixelBounds() {
  TDisplayArea area;
  // An id the source does not know gives an empty rectangle.
  if (!fSource->DisplayArea(fId, area)) return {0, 0, 0, 0};
  return PixelRectOf(area, UsableScales(*fSource));
}

TRect TSDLDisplay::AvailableBounds() {
  const TRect display = PixelBounds();
  TDisplayArea area;
  if (!fSource->UsableArea(fId, area)) return display;
  TRect usable{};
  // IntersectRect writes the overlap into usable. A usable area lying wholly outside the display
  // gives the whole display instead.
  return IntersectRect(usable, PixelRectOf(area, UsableScales(*fSource)), display) ? usable : display;
}

bool TSDLDisplay::IsMain() { return fId == fSource->MainDisplayId(); }

// --- TSDLScreen ---

TSDLScreen::TSDLScreen(TRef<TDisplaySource> source) : fSource(std::move(source)) {
  fMainDisplayId = fSource->MainDisplayId();
  Refresh();
}

void TSDLScreen::Cleanup() {
  fDisplays.clear();
  TScreen::Cleanup();
}

void TSDLScreen::Refresh() {
  fDisplays.clear();
  for (const uint32_t id : fSource->ActiveDisplays())
    fDisplays.push_back(MakeRef<TSDLDisplay>(fSource, id, static_cast<int32_t>(fDisplays.size())));
}

TSDLDisplay* TSDLScreen::SDLDisplayAt(int32_t index) {
  if (index < 0 || index >= DisplayCount()) return nullptr;
  return fDisplays[index].Get();
}

TSDLDisplay* TSDLScreen::DisplayFromRect(const TRect& rect) {
  if (fDisplays.empty()) return nullptr;
  const int32_t index = LargestOverlapIndex(*this, rect);
  // A rectangle that meets no display, or an empty one, falls to the first display.
  return SDLDisplayAt(index >= 0 ? index : 0);
}

double TSDLScreen::BackingScale() { return UsableScales(*fSource).X; }

TPoint TSDLScreen::PixelSize() {
  // The stored main display: without displays the size is simply 0.
  TDisplayArea area;
  if (!fSource->DisplayArea(fMainDisplayId, area)) return {0, 0};
  const double scale = BackingScale();
  // Both axes use scale X. Example: 1440 x 900 points at scale 2 give 2880 x 1800.
  return {RoundToInt(area.Width * scale), RoundToInt(area.Height * scale)};
}

TRect TSDLScreen::PixelRect() { return RectFromSize(PixelSize()); }

int32_t TSDLScreen::RefreshRate() {
  const double rate = fSource->RefreshRate(fMainDisplayId);
  return rate > 0 ? RoundToInt(rate) : 0;
}

TPoint TSDLScreen::PointerPosition() {
  TPoint pointer;
  if (!fSource->PointerPosition(pointer)) return {0, 0};
  // Through the rounded DPI, as every other conversion of points to pixels.
  const double dpi = nearest(96.0 * BackingScale());
  return {RoundToInt(dpi * pointer.X / 96.0), RoundToInt(dpi * pointer.Y / 96.0)};
}

TColor TSDLScreen::ScreenColorAt(int32_t x, int32_t y) {
  const TBackingScales scales = UsableScales(*fSource);
  TColor colour = kOpaqueBlack;
  // Pixels are divided by the scales to give points in the source's space. A failed read resets
  // the colour to black, and the OR below forces the alpha to opaque whatever was read.
  if (!fSource->ReadScreenPixel(x / scales.X, y / scales.Y, colour)) colour = kOpaqueBlack;
  return colour | 0xFF000000u;
}

TRef<TImageRoot> TSDLScreen::PickScreenColor(const TRect& rect) {
  const TBackingScales scales = UsableScales(*fSource);
  // The difference is taken in double so Right - Left cannot overflow int32. Example: a 1 x 1
  // rectangle at scale 2 gives 0.5 points, raised to 2.
  const double width = std::fmax((static_cast<double>(rect.Right) - rect.Left) / scales.X, 2.0);
  const double height = std::fmax((static_cast<double>(rect.Bottom) - rect.Top) / scales.Y, 2.0);
  const TColor colour = ScreenColorAt(rect.Left, rect.Top);
  return FilledImage(FormatA8R8G8B8, static_cast<int32_t>(std::fmin(width, INT32_MAX)),
                     static_cast<int32_t>(std::fmin(height, INT32_MAX)), colour);
}

TRef<TImageRoot> TSDLScreen::CaptureScreenColor(const TRect& rect) {
  // An empty rectangle returns nil before the screen is read.
  if (IsRectEmpty(rect)) return {};
  return FilledImage(FormatR8G8B8, RectWidth(rect), RectHeight(rect), ScreenColorAt(rect.Left, rect.Top));
}

void TSDLScreen::SetSleepPrevention(bool on) {
  // Repeating the current value makes no SDL call.
  if (on == fSleepPrevented) return;
  fSource->PreventSleep(on);
  fSleepPrevented = on;
}

TRect TSDLScreen::CentredRect(int32_t width, int32_t height) {
  const TPoint size = PixelSize();
  // Example: screen width 1920 and width 101 give (1920 - 101) / 2 = 909, the division truncating.
  const int32_t left = (size.X - width) / 2;
  const int32_t top = (size.Y - height) / 2;
  return {left, top, left + width, top + height};
}

TRect TSDLScreen::DesktopRect() {
  if (fDisplays.empty()) return {0, 0, 0, 0};
  // The union starts at kEmptyResultRect and grows only through non-empty displays, so that value
  // comes back when every display is empty.
  TRect desktop = kEmptyResultRect;
  for (const TRef<TSDLDisplay>& display : fDisplays) {
    const TRect bounds = display->PixelBounds();
    if (IsRectEmpty(bounds)) continue;
    desktop.Left = MinOf(desktop.Left, bounds.Left);
    desktop.Top = MinOf(desktop.Top, bounds.Top);
    desktop.Right = MaxOf(desktop.Right, bounds.Right);
    desktop.Bottom = MaxOf(desktop.Bottom, bounds.Bottom);
  }
  return desktop;
}

int32_t TSDLScreen::DisplayBitsPerPixel() { return fSource->ColourBits(fMainDisplayId); }

// --- Functions ---

int32_t LargestOverlapIndex(TScreen& screen, const TRect& rect) {
  if (IsRectEmpty(rect)) return -1;
  int32_t best = -1;
  int64_t bestArea = 0;
  const int32_t count = screen.DisplayCount();
  for (int32_t index = 0; index < count; ++index) {
    TDisplay* display = screen.DisplayAt(index);
    TRect overlap;
    if (!display || !IntersectRect(overlap, rect, display->PixelBounds())) continue;
    // In 64 bits: a large rectangle's area does not fit 32.
    const int64_t area = int64_t{RectWidth(overlap)} * RectHeight(overlap);
    // The strict comparison keeps the earlier display on a tie. Since bestArea starts at 0, an
    // overlap with no area never wins.
    if (area > bestArea) {
      best = index;
      bestArea = area;
    }
  }
  return best;
}

// The dynamic_cast gives nil when the process screen is of another type.
TSDLScreen* SDLScreenInstance() { return dynamic_cast<TSDLScreen*>(ScreenInstance()); }

double MainBackingScale() {
  const TViewWrapper* main = MainViewWrapper();
  return ScaleOrOne(main ? main->BackingScaleX() : 0);
}

TPoint MousePosition() { return ScreenInstance()->PointerPosition(); }

TRef<TImageRoot> PickScreenColor(const TRect& rect) {
  TSDLScreen* screen = SDLScreenInstance();
  return screen ? screen->PickScreenColor(rect) : TRef<TImageRoot>();
}

TRef<TImageRoot> CaptureScreenColor(const TRect& rect) {
  TSDLScreen* screen = SDLScreenInstance();
  return screen ? screen->CaptureScreenColor(rect) : TRef<TImageRoot>();
}

void SetSleepPrevention(TSDLScreen* screen, bool on) {
  if (screen) screen->SetSleepPrevention(on);
}

void InitializeSDLScreen() {
  // The current instance is reset after the factory is set.
  ScreenFactory = TScreenFactory::Of<&CreateSDLScreen>();
  ResetScreenInstance();
}

void FinalizeSDLScreen() {
  // The factory is cleared only while it is still this one, so a factory installed by someone else
  // stays.
  if (ScreenFactory == TScreenFactory::Of<&CreateSDLScreen>()) ScreenFactory = {};
  ResetScreenInstance();
}

}  // namespace tamrel
