// Shared pieces of the icon and thumbnail tests: picture files written into
// a test's folder, a screen of a chosen resolution, the pixels of an image,
// and icon services that answer solid pictures, record what they were
// asked, raise, or hold the worker until it is told to stop.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/screen/kxScreen.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/icons/kxIconUtils.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/thumbs/kxThreadImageLoader3.h"
#include "tests/core/screen/ScaledScreen.h"
#include "tests/imaging/png/PngTestFiles.h"
#include "tests/kits/files/PictureFiles.h"

namespace tamrel::thumbtest {

using picturefiles::PngBytes;
using picturefiles::WriteBytes;

inline std::vector<uint8_t> SolidPng(int32_t width, int32_t height, TColor colour) {
  return PngBytes(width, height, false, [&](int32_t, int32_t) { return colour; });
}

// The pixel as a colour value (alpha, red, green, blue), from the image's
// full-size picture converted to "A8R8G8B8".
inline TColor PixelOf(TImage* image, int32_t x, int32_t y) {
  TRef<TDirectBitmap> copy = MakeRef<TDirectBitmap>(image->Params().Size.X, image->Params().Size.Y, FormatA8R8G8B8);
  copy->CopyFromBitmap(image->GetBitmap());
  const TFColorA p = copy->Row32(y)[x];
  return TColor{p.A} << 24 | TColor{p.R} << 16 | TColor{p.G} << 8 | p.B;
}

// All pixels, row by row, as "A8R8G8B8" colour values.
inline std::vector<TColor> PixelsOf(TImage* image) {
  std::vector<TColor> pixels;
  const TPoint size = image->Params().Size;
  TRef<TDirectBitmap> copy = MakeRef<TDirectBitmap>(size.X, size.Y, FormatA8R8G8B8);
  copy->CopyFromBitmap(image->GetBitmap());
  for (int32_t y = 0; y < size.Y; ++y)
    for (int32_t x = 0; x < size.X; ++x) {
      const TFColorA p = copy->Row32(y)[x];
      pixels.push_back(TColor{p.A} << 24 | TColor{p.R} << 16 | TColor{p.G} << 8 | p.B);
    }
  return pixels;
}

inline TPoint SizeOf(TImage* image) { return image ? image->Params().Size : TPoint{0, 0}; }

// A screen whose main display has the given DPI, installed for a scope.
class TScopedDpi {
public:
  explicit TScopedDpi(int32_t dpi) : fScreen(MakeRef<TScaledScreen>(dpi / 96.0)) {
    fPrevious = ScreenFactory;
    ScreenFactory = TScreenFactory::Bind<&TScopedDpi::Create>(this);
    ResetScreenInstance();
  }
  ~TScopedDpi() {
    ScreenFactory = fPrevious;
    ResetScreenInstance();
  }

private:
  TRef<TScreen> Create() { return fScreen; }
  TRef<TScreen> fScreen;
  TScreenFactory fPrevious;
};

// Answers every icon name with a solid picture of the asked size and
// records the names and sizes; "boom" raises. Paths are "file" items.
class TSolidIconUtils : public TIconUtils {
public:
  static constexpr TColor kColour = 0xFF20A040u;

  struct TAsked {
    UString Name;
    int32_t Width, Height;
  };

  void GetDefaultIconName(UString& name) override { name = u"file"; }
  TRef<TImage> LoadIcon(const UString& name, int32_t width, int32_t height) override {
    {
      std::lock_guard lock(fLock);
      fAsked.push_back({name, width, height});
    }
    if (name == u"boom") throw std::runtime_error("icon service failed");
    if (HoldWorker) {
      Started = true;
      while (!(Worker && Worker.load()->TerminateRequested())) std::this_thread::yield();
    }
    return MakeSolidImage({width, height}, kColour);
  }

  std::vector<TAsked> Asked() {
    std::lock_guard lock(fLock);
    return fAsked;
  }

  // Set: LoadIcon returns only once the worker has been asked to end.
  std::atomic<bool> HoldWorker{false};
  std::atomic<bool> Started{false};
  std::atomic<TThreadImageLoader*> Worker{nullptr};

private:
  std::mutex fLock;
  std::vector<TAsked> fAsked;
};

// Installs a service for a scope and puts the default one back after it.
class TScopedIconUtils {
public:
  explicit TScopedIconUtils(TRef<TIconUtils> service) { SetIconUtils(std::move(service)); }
  ~TScopedIconUtils() { SetIconUtils(nullptr); }
};

}  // namespace tamrel::thumbtest
