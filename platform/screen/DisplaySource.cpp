/*
 * Implements the display source on SDL's video subsystem. Each query starts SDL video when needed,
 * asks SDL by display index, and moves rectangles into the global space by subtracting the main
 * display's top-left corner, so display 0 always starts at (0, 0). An id above INT32_MAX fails
 * like an unknown one, because casting it to SDL's int index would turn it negative.
 */
#include "platform/screen/DisplaySource.h"

#include <SDL2/SDL.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "platform/screen/X11ScreenPixels.h"
#include "platform/windows/SDLFormManager.h"
#include "platform/windows/SDLVideo.h"

namespace tamrel {

std::vector<uint32_t> TSDLDisplaySource::ActiveDisplays() {
  EnsureSDLVideo();
  std::vector<uint32_t> ids;
  const int count = SDL_GetNumVideoDisplays();
  // Ids are simply 0 to count - 1; a negative count, which SDL returns on error, leaves the list
  // empty.
  for (int index = 0; index < count; ++index) ids.push_back(static_cast<uint32_t>(index));
  return ids;
}

TPoint TSDLDisplaySource::Origin() {
  SDL_Rect main;
  // When SDL cannot give the main display's bounds the origin is (0, 0), so rectangles pass
  // through unchanged.
  if (SDL_GetDisplayBounds(0, &main) != 0) return {0, 0};
  return {main.x, main.y};
}

// Example: with the main display at SDL (1920, 0), a display at SDL (0, 0, 1280, 1024) becomes
// (-1920, 0, 1280, 1024).
TDisplayArea TSDLDisplaySource::AreaOf(const SDL_Rect& rect) {
  const TPoint origin = Origin();
  return {static_cast<double>(rect.x - origin.X), static_cast<double>(rect.y - origin.Y),
          static_cast<double>(rect.w), static_cast<double>(rect.h)};
}

bool TSDLDisplaySource::DisplayArea(uint32_t id, TDisplayArea& area) {
  EnsureSDLVideo();
  SDL_Rect bounds;
  if (id > INT32_MAX || SDL_GetDisplayBounds(static_cast<int>(id), &bounds) != 0) return false;
  area = AreaOf(bounds);
  return true;
}

bool TSDLDisplaySource::UsableArea(uint32_t id, TDisplayArea& area) {
  EnsureSDLVideo();
  SDL_Rect usable;
  if (id > INT32_MAX || SDL_GetDisplayUsableBounds(static_cast<int>(id), &usable) != 0) return false;
  area = AreaOf(usable);
  return true;
}

double TSDLDisplaySource::RefreshRate(uint32_t id) {
  EnsureSDLVideo();
  SDL_DisplayMode mode;
  if (id > INT32_MAX || SDL_GetCurrentDisplayMode(static_cast<int>(id), &mode) != 0) return 0;
  return mode.refresh_rate;
}

int32_t TSDLDisplaySource::ColourBits(uint32_t id) {
  EnsureSDLVideo();
  SDL_DisplayMode mode;
  if (id > INT32_MAX || SDL_GetCurrentDisplayMode(static_cast<int>(id), &mode) != 0) return 0;
  int bitsPerPixel = 0;
  Uint32 red = 0;
  Uint32 green = 0;
  Uint32 blue = 0;
  Uint32 alpha = 0;
  if (!SDL_PixelFormatEnumToMasks(mode.format, &bitsPerPixel, &red, &green, &blue, &alpha)) return 0;
  // Alpha and padding bits are left out: ARGB8888 gives 8 + 8 + 8 = 24 and RGB565 gives 5 + 6 + 5
  // = 16. An unknown format makes SDL_PixelFormatEnumToMasks return false, which gives 0.
  return std::popcount(red) + std::popcount(green) + std::popcount(blue);
}

TBackingScales TSDLDisplaySource::ViewScales() {
  const TViewWrapper* main = MainViewWrapper();
  // (0, 0) means there is no view; callers turn a missing scale into 1.
  if (!main) return {0, 0};
  return {main->BackingScaleX(), main->BackingScaleY()};
}

bool TSDLDisplaySource::PointerPosition(TPoint& position) {
  TPoint global;
  if (!LastPointerPosition(global)) return false;
  // The main display's corner is subtracted only while SDL video runs; otherwise the recorded
  // position is returned unchanged.
  const TPoint origin = SDLVideoStarted() ? Origin() : TPoint{0, 0};
  position = {global.X - origin.X, global.Y - origin.Y};
  return true;
}

bool TSDLDisplaySource::ReadScreenPixel(double x, double y, TColor& colour) {
  // Only an X server lets a client read what the screen shows; Wayland and
  // the off-screen driver have nothing to read.
  if (!SDLVideoStarted()) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return false;
  const TPoint origin = Origin();
  // Flooring comes before adding the origin, so with origin (0, 0) the point (10.7, -0.2) becomes
  // (10, -1) and is rejected below.
  const double rootX = std::floor(x) + origin.X;
  const double rootY = std::floor(y) + origin.Y;
  // NaN fails both tests.
  if (!(rootX >= 0 && rootX <= INT32_MAX && rootY >= 0 && rootY <= INT32_MAX)) return false;
  return ReadX11ScreenPixel(static_cast<int32_t>(rootX), static_cast<int32_t>(rootY), colour);
}

// A true argument disables SDL's screen saver, which keeps the display from sleeping.
void TSDLDisplaySource::PreventSleep(bool on) {
  EnsureSDLVideo();
  if (on)
    SDL_DisableScreenSaver();
  else
    SDL_EnableScreenSaver();
}

}  // namespace tamrel
