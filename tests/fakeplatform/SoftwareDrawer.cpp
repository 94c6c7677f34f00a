/*
 * Paints drawer calls into an A8R8G8B8 bitmap in memory and logs each call as one text line while
 * Record is set. FillRect and both image calls blend through Blend, which clips to the bitmap and
 * keeps source-over alpha. Image calls share PaintImage, which maps every target pixel back to one
 * source pixel. Counters and the Fails and KeepsNoPicture switches let a test steer and inspect
 * the paint, end and present sequence. TSoftwareSurfaces installs Make as the surface factory for
 * its lifetime, so forms built meanwhile get a software drawer.
 */
#include "tests/fakeplatform/SoftwareDrawer.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {

// Formats as "Left,Top,Right,Bottom", e.g. {0,0,10,10} gives "0,0,10,10".
std::string DrawerRectText(const TRect& r) {
  return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
         std::to_string(r.Bottom);
}

namespace {

// Always eight upper-case hex digits after '#', so 0xFF102030 gives "#FF102030".
std::string ColorText(TColor color) {
  char text[16];
  std::snprintf(text, sizeof text, "#%08X", color);
  return text;
}

// Weighted average rounded to nearest: dst 0, src 255, alpha 127 gives (32385 + 127) / 255 = 127.
uint8_t Mix(uint8_t dst, uint8_t src, uint32_t alpha) {
  return static_cast<uint8_t>((src * alpha + dst * (255 - alpha) + 127) / 255);
}

}  // namespace

// Starts at 1x1 so fPixels is never null before the first SetBounds.
TSoftwareDrawer::TSoftwareDrawer() : fPixels(MakeRef<TDirectBitmap>(1, 1, FormatA8R8G8B8)) {}

TSoftwareDrawer* TSoftwareDrawer::Of(TDrawForm* form) {
  if (!form || !form->Surface()) return nullptr;
  return dynamic_cast<TSoftwareDrawer*>(form->Surface()->Drawer());
}

void TSoftwareDrawer::Note(const std::string& line) {
  if (Record) Calls.push_back(line);
}

// The base applies the bounds first, so Size() below already reports the new size.
void TSoftwareDrawer::SetBounds(void* windowHandle, const TPoint& topLeft, const TPoint& bottomRight) {
  TDevDrawer::SetBounds(windowHandle, topLeft, bottomRight);
  const TPoint size = Size();
  Note("SetBounds " + std::to_string(size.X) + "x" + std::to_string(size.Y));
  // A zero or negative size, or an unchanged one, keeps the current pixels; only a real change
  // allocates a new bitmap and drops the old picture.
  if (size.X > 0 && size.Y > 0 && (size.X != fPixels->Width() || size.Y != fPixels->Height()))
    fPixels = MakeRef<TDirectBitmap>(size.X, size.Y, FormatA8R8G8B8);
}

bool TSoftwareDrawer::BeginPaint() {
  // Throws before counting, so Frames counts only paints that began.
  if (Fails) throw std::runtime_error("drawer lost");
  ++Frames;
  Note("BeginPaint");
  return true;
}

// Points outside the bitmap are ignored, so callers may pass unclipped rectangles.
void TSoftwareDrawer::Blend(int32_t x, int32_t y, TColor color) {
  if (x < 0 || y < 0 || x >= fPixels->Width() || y >= fPixels->Height()) return;
  TFColorA& p = fPixels->Row32(y)[x];
  const uint32_t a = ColorAlpha(color);
  p.R = Mix(p.R, ColorRed(color), a);
  p.G = Mix(p.G, ColorGreen(color), a);
  p.B = Mix(p.B, ColorBlue(color), a);
  // Source-over alpha: a = 128 over an opaque pixel gives 128 + (255 * 127 + 127) / 255 = 255.
  p.A = static_cast<uint8_t>(a + (p.A * (255 - a) + 127) / 255);
}

void TSoftwareDrawer::FillRect(const TPoint& topLeft, const TPoint& bottomRight, TColor color) {
  Note("FillRect " + DrawerRectText({topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y}) + " " + ColorText(color));
  // A fully transparent fill is still logged but changes no pixel; an empty or inverted rectangle
  // runs no loop.
  if (ColorAlpha(color) == 0) return;
  for (int32_t y = topLeft.Y; y < bottomRight.Y; ++y)
    for (int32_t x = topLeft.X; x < bottomRight.X; ++x) Blend(x, y, color);
}

void TSoftwareDrawer::PaintImage(TImage* image, const TRect& area, const TDrawerImageParams& params) {
  TBitmap* bitmap = image ? image->GetBitmap() : nullptr;
  // A zero scale would divide by zero below, so such images draw nothing.
  if (!bitmap || params.Matrix.M11 == 0 || params.Matrix.M22 == 0) return;
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  std::vector<TFColorA> row(static_cast<std::size_t>(width));
  // Caches the last source row read, so a row scaled up over several target lines is read once.
  int32_t loadedRow = -1;
  for (int32_t y = area.Top; y < area.Bottom; ++y) {
    // Maps the target pixel's centre back through the offset and scale: Offset.Y 10, M22 2, y 13
    // gives floor(3.5 / 2) = source row 1.
    const auto v = static_cast<int32_t>(std::floor((y + 0.5f - params.Offset.Y) / params.Matrix.M22));
    if (v < 0 || v >= height) continue;
    if (v != loadedRow) {
      bitmap->ReadRow32(row, 0, 0, v, width);
      loadedRow = v;
    }
    for (int32_t x = area.Left; x < area.Right; ++x) {
      const auto u = static_cast<int32_t>(std::floor((x + 0.5f - params.Offset.X) / params.Matrix.M11));
      if (u < 0 || u >= width) continue;
      const TFColorA& s = row[static_cast<std::size_t>(u)];
      // Opacity scales the source alpha, e.g. A 200 at opacity 0.5 blends with alpha 100.
      const auto alpha = static_cast<uint32_t>(std::nearbyint(s.A * params.Opacity));
      Blend(x, y, (alpha << 24) | (uint32_t{s.R} << 16) | (uint32_t{s.G} << 8) | s.B);
    }
  }
}

void TSoftwareDrawer::DrawImage(TImage* image, const TPoint& topLeft, const TPoint& bottomRight,
                                const TDrawerImageParams& params) {
  Note("DrawImage " + DrawerRectText({topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y}));
  PaintImage(image, {topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y}, params);
}

void TSoftwareDrawer::DrawTextImage(TImage* image, const TPoint& topLeft, const TPoint& bottomRight,
                                    const TDrawerImageParams& params) {
  Note("DrawTextImage " + DrawerRectText({topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y}));
  PaintImage(image, {topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y}, params);
}

// Passes the base's dirty rectangle through unchanged, logging it.
TRect TSoftwareDrawer::EndPaint() {
  const TRect dirty = TDevDrawer::EndPaint();
  Note("EndPaint " + DrawerRectText(dirty));
  return dirty;
}

bool TSoftwareDrawer::Present(TRefreshParams* params) {
  // Returns before counting or logging, so Presents and LastPresented describe only presents that
  // succeeded.
  if (KeepsNoPicture) return false;
  ++Presents;
  // Without parameters the presented rectangle is recorded as empty.
  LastPresented = params ? params->Rect : TRect{0, 0, 0, 0};
  Note("Present " + DrawerRectText(LastPresented));
  return true;
}

// Packs the stored channels back into ARGB, the same layout that Blend unpacks.
TColor TSoftwareDrawer::Pixel(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= fPixels->Width() || y >= fPixels->Height()) return 0;
  const TFColorA& p = fPixels->Row32(y)[x];
  return (uint32_t{p.A} << 24) | (uint32_t{p.R} << 16) | (uint32_t{p.G} << 8) | p.B;
}

// Keeps what InstallHook returns so the destructor can restore it.
TSoftwareSurfaces::TSoftwareSurfaces()
    : fPrevious(InstallHook(DrawSurfaceFactory, TDrawSurfaceFactoryProc::Of<&TSoftwareSurfaces::Make>(this))) {}

TSoftwareSurfaces::~TSoftwareSurfaces() { DrawSurfaceFactory = fPrevious; }

bool TSoftwareSurfaces::Make(TSoftwareSurfaces* self, TDrawForm* form, uint8_t kind) {
  // Recorded before any check, so refused requests appear too.
  self->KindsAsked.push_back(kind);
  // Answers false without touching the form when disabled, for any kind other than kDrawerAny, or
  // without a form.
  if (!self->Enabled || kind != kDrawerAny || !form) return false;
  form->AttachSurface(MakeRef<TDevDrawSurface>(MakeRef<TSoftwareDrawer>()));
  ++self->Made;
  return true;
}

}  // namespace tamrel
