// Any bytes as a BMP file for TFastDIB::LoadFromStream (plain, bit fields,
// RLE8 and RLE4 data), then the pixel operations and a save and reload of
// what was read. A crash or a sanitizer report is a finding.
#include <cstdint>

#include "fuzz/FuzzStart.h"
#include "imaging/ImagingInit.h"
#include "imaging/dib/FastDIB.h"

namespace tamrel {
namespace {

// Pictures the header may claim up to the bitmap limit; the unit tests
// cover that limit, and here sizes stay small so that each run takes
// milliseconds (the sanitizer maps shadow memory for every large block).
constexpr int64_t kMostTouchedBytes = 1 << 18;
constexpr int64_t kMostPixels = 1 << 18;

int64_t Field(const uint8_t* data, size_t size, size_t at, size_t bytes) {
  if (at + bytes > size) return 0;
  int64_t value = 0;
  for (size_t i = 0; i < bytes; ++i) value |= int64_t{data[at + i]} << (8 * i);
  return bytes == 4 ? static_cast<int32_t>(value) : value;
}

bool ClaimsALargePicture(const uint8_t* data, size_t size) {
  const bool core = Field(data, size, 14, 4) == 12;
  const int64_t w = Field(data, size, 18, core ? 2 : 4), h = Field(data, size, core ? 20 : 22, core ? 2 : 4);
  return (w < 0 ? -w : w) * (h < 0 ? -h : h) > kMostPixels || w > kMostPixels || h > kMostPixels ||
         -w > kMostPixels || -h > kMostPixels;
}

void LoadDib(const uint8_t* data, size_t size) {
  if (ClaimsALargePicture(data, size)) return;
  TRef<TStringStream> stream = StreamOverInput(data, size);
  TRef<TFastDIB> dib = MakeRef<TFastDIB>();
  if (!dib->LoadFromStream(stream.Get(), false) || dib->ImageSize() > kMostTouchedBytes) return;
  dib->FixAlpha();
  for (int32_t y = 0; y < dib->RowCount(); ++y)
    for (int32_t x = 0; x < dib->Width(); ++x) dib->SetPixel(y, x, dib->GetPixel(y, x));
  // 24- and 32-bit counts fill a 2 MiB bit set each time, which would
  // take most of the fuzzer's time; the unit tests cover them.
  if (dib->BitCount() <= 16) dib->CountColors();
  dib->PackDib();
  TRef<TMemoryStream> saved = MakeRef<TMemoryStream>();
  dib->SaveToStream(saved.Get());
  saved->SetPosition(0);
  TRef<TFastDIB> again = MakeRef<TFastDIB>();
  again->LoadFromStream(saved.Get(), true);
}

}  // namespace
}  // namespace tamrel

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tamrel::StartFuzzing();
  tamrel::InitializeImaging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  tamrel::LoadDib(data, size);
  return 0;
}
