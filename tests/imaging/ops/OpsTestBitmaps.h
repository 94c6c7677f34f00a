// Small system bitmaps filled from bytes, and a progress callback that
// records what it is told, for the tests of the bitmap operations.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel::testing {

// A system bitmap from the factory, its rows filled from bytes (each row
// Width * BytesPerPixel bytes, top row first).
inline TRef<TSysBitmap> MakeSysBitmap(int32_t width, int32_t height, const char16_t* format,
                                      const std::vector<uint8_t>& bytes = {}) {
  TRef<TSysBitmap> bitmap = NewSysBitmap(width, height, PixelFormatByNameHook(format));
  const size_t rowBytes = static_cast<size_t>(width) * bitmap->PixelFormat()->BytesPerPixel();
  for (int32_t y = 0; y < height && (y + 1) * rowBytes <= bytes.size(); ++y)
    std::memcpy(bitmap->Rows()[y], bytes.data() + y * rowBytes, rowBytes);
  return bitmap;
}

inline std::vector<uint8_t> RowBytes(TSysBitmap* bitmap, int32_t y) {
  const size_t rowBytes = static_cast<size_t>(bitmap->Width()) * bitmap->PixelFormat()->BytesPerPixel();
  return {bitmap->Rows()[y], bitmap->Rows()[y] + rowBytes};
}

inline std::vector<uint8_t> AllBytes(TSysBitmap* bitmap) {
  std::vector<uint8_t> all;
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    const std::vector<uint8_t> row = RowBytes(bitmap, y);
    all.insert(all.end(), row.begin(), row.end());
  }
  return all;
}

// Records every fraction; answers false at call number StopAt (0-based).
class TProgressRecorder {
public:
  explicit TProgressRecorder(int stopAt = -1) : fStopAt(stopAt) {}

  void Attach(TBitmap* bitmap) { bitmap->OnProgress = TOnBitmapProgress::Bind<&TProgressRecorder::Report>(this); }
  const std::vector<float>& Fractions() const { return fFractions; }

private:
  bool Report(float fraction) {
    fFractions.push_back(fraction);
    return static_cast<int>(fFractions.size()) - 1 != fStopAt;
  }

  int fStopAt;
  std::vector<float> fFractions;
};

}  // namespace tamrel::testing
