// A TYUVImage over system bitmaps for the tests: three planes of "Y8" or
// "Y16", one "B5G6R5" gray plane or one "A8R8G8B8" plane, each filled with a
// marker byte so a test sees what a copy left alone. It counts the planes
// handed out and back, and can refuse one plane.
#pragma once

#include <cstring>

#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/bitmaps/kxYUVImage.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {

class TTestYUVImage : public TYUVImage {
public:
  enum TKind { kYUV8, kYUV16, kGray, kBGRA };
  static constexpr uint8_t kMarker = 0xEE;

  TTestYUVImage(int32_t width, int32_t height, TKind kind) : TYUVImage(width, height) {
    IsGray = kind == kGray;
    IsBGRA = kind == kBGRA;
    if (kind == kYUV8 || kind == kYUV16) {
      TPixelFormat* format = kind == kYUV8 ? FormatY8 : FormatY16;
      Planes[fc_y] = Marked(NewSysBitmap(width, height, format));
      Planes[fc_u] = Marked(NewSysBitmap(ChromaWidth(), ChromaHeight(), format));
      Planes[fc_v] = Marked(NewSysBitmap(ChromaWidth(), ChromaHeight(), format));
    } else if (kind == kGray) {
      Planes[fc_gray] = Marked(NewSysBitmap(width, height, FormatB5G6R5));
    } else {
      Planes[fc_alpha] = Marked(NewSysBitmap(width, height, FormatA8R8G8B8));
    }
  }

  TBitmap* LockPlane(TFrameComponent component) override {
    if (component == Refused || !Planes[component]) return nullptr;
    ++Locked;
    return Planes[component].Get();
  }
  bool UnlockPlane(TFrameComponent component, TBitmap* plane) override {
    ++Unlocked;
    return plane == Planes[component].Get();
  }
  void Commit() override { ++Commits; }

  // Every byte of a plane still the marker.
  bool Untouched(TFrameComponent component) const {
    const TSysBitmap* plane = Planes[component].Get();
    for (int32_t y = 0; y < plane->Height(); ++y)
      for (int32_t x = 0; x < plane->Width() * plane->BytesPerPixel(); ++x)
        if (plane->Row(y)[x] != kMarker) return false;
    return true;
  }

  TRef<TSysBitmap> Planes[5];
  int32_t Refused = -1;
  int32_t Locked = 0, Unlocked = 0, Commits = 0;

private:
  static TRef<TSysBitmap> Marked(TRef<TSysBitmap> plane) {
    for (int32_t y = 0; y < plane->Height(); ++y)
      std::memset(plane->Row(y), kMarker, static_cast<std::size_t>(plane->Width()) * plane->BytesPerPixel());
    return plane;
  }
};

}  // namespace tamrel
