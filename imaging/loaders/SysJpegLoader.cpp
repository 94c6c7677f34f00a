/*
 * Loads JPEG files as bitmap stores that keep the header-read loader and decode levels straight
 * from the compressed data. LoadJpegImage checks the start-of-image marker, reads the header and
 * rejects empty sizes, putting the stream back at its start whenever it declines, then hands the
 * loader to TJpegBitmapStore. The store forwards the loader's percentages as its own 0-to-1
 * progress. It widens one-byte grey output to 24-bit colour and answers unsupported colour spaces
 * with a black picture.
 */
#include "imaging/loaders/SysJpegLoader.h"

#include <array>
#include <cstring>
#include <vector>

#include "core/streams/kxStream.h"
#include "imaging/color/kxColorProfile.h"
#include "imaging/dib/FastDIB.h"
#include "imaging/loaders/LoaderUtils.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {

namespace {

// The deepest level the loader decodes at its own scale; DecodeLevel answers nothing above it.
constexpr int32_t kDirectLevels = 3;

bool StartsWithSoi(TStream* stream) {
  TStreamPositionGuard guard(stream);
  std::array<uint8_t, 2> soi{};
  return stream->Read(soi, 2) == 2 && soi[0] == 0xFF && soi[1] == 0xD8;
}

TRef<TDibBitmap> BlackPicture(TPoint size) {
  TRef<TDibBitmap> black = CreateDibBitmap(size.X, size.Y, 24);
  // Each row is cleared over width * 3 bytes, the 24-bit pixels it holds.
  for (uint8_t* row : black->Rows()) std::memset(row, 0, static_cast<std::size_t>(size.X) * 3);
  return black;
}

}  // namespace

TJpegBitmapStore::TJpegBitmapStore(const UString& name, TJpegLoader* loader, const TLoadFilter& loadFilter)
    : TSysBitmapStore(name, loader->GetSize(), FormatR8G8B8, loadFilter), fLoader(loader) {
  fLoader->OnProgress = TJpegProgress::Bind<&TJpegBitmapStore::RelayProgress>(this);
}

void TJpegBitmapStore::Cleanup() {
  // Unbound before release, so a loader still referenced elsewhere cannot call back into this
  // store.
  if (fLoader) fLoader->OnProgress = {};
  ReleaseAndClear(fLoader);
  TSysBitmapStore::Cleanup();
}

void TJpegBitmapStore::RelayProgress(TJpegLoader*, uint8_t, uint8_t percent, bool, const UString&, const TRect&) {
  // A percent of 40 reports 0.4.
  if (OnProgress) OnProgress(static_cast<float>(percent) * 0.01f);
}

TMipLevelResult TJpegBitmapStore::DecodeLevel(int32_t level) {
  if (level < 0 || level > kDirectLevels || !fLoader) return {};
  TRef<TBitmap> bitmap;
  if (fLoader->Data()->Unsupported) {
    // CMYK, YCCK and unknown colour spaces are not decoded: they show black.
    bitmap = BlackPicture(fLoader->GetSize());
  } else {
    try {
      // The scale is set on the loader before each decode; level 2 asks for a quarter-size
      // picture.
      fLoader->ScaleLevel = static_cast<uint8_t>(level);
      TRef<TDibBitmap> decoded = fLoader->Decode(level);
      // Grey JPEGs decode to one byte per pixel and are widened; other decodes are used as they
      // come.
      if (decoded && decoded->BytesPerPixel() == 1) bitmap = GreyToColour(decoded.Get());
      else bitmap = decoded;
    } catch (...) {
      return {};
    }
  }
  if (!bitmap) return {};
  if (OnProgress) OnProgress(1.0f);
  return {bitmap, true, level};
}

TRef<TBitmap> TJpegBitmapStore::GreyToColour(TDibBitmap* grey) {
  const int32_t width = grey->Width();
  const int32_t height = grey->Height();
  TRef<TDibBitmap> colour = CreateDibBitmap(width, height, 24);
  const auto& palette = fLoader->Palette();
  const bool indexed = fLoader->PaletteCount() > 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* src = grey->Rows()[static_cast<std::size_t>(y)];
    uint8_t* dst = colour->Rows()[static_cast<std::size_t>(y)];
    for (int32_t x = 0; x < width; ++x) {
      // The palette holds the grey levels the indexes stand for.
      const uint8_t level = indexed ? palette[src[x]].R : src[x];
      dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = level;
    }
    // Conversion fills the upper half of the progress: row 50 of 100 reports 0.75.
    if (OnProgress) OnProgress(0.5f + 0.5f * static_cast<float>(y) / static_cast<float>(height));
  }
  return colour;
}

TRef<TBitmapStore> LoadJpegImage(TStream* src, const UString& fileName, bool takeOwnership,
                                 const TLoadFilter& filter) {
  if (!src || !StartsWithSoi(src)) return nullptr;
  const int64_t start = src->GetPosition();
  auto loader = MakeRef<TJpegLoader>();
  try {
    loader->BestQuality = false;
    // Any exception while reading the header declines the file.
    loader->ReadHeader(src, 0x7FFFFFFF);
  } catch (...) {
    RestorePosition(src, start);
    return nullptr;
  }
  const TPoint size = loader->GetSize();
  if (size.X <= 0 || size.Y <= 0) {
    RestorePosition(src, start);
    return nullptr;
  }
  // Detach hands this reference to the store, which keeps it until Cleanup.
  auto store = MakeRef<TJpegBitmapStore>(fileName, loader.Detach(), filter);
  ReadEmbeddedProfile(store.Get(), src, start, fileName, &ExtractJpegIccProfile);
  // The stream is dropped only on success; every declining path leaves it with the caller.
  if (takeOwnership) TRefObject::DropReference(src);
  return store;
}

void InitializeSysJpegLoader() {
  RegisterImageLoader(&LoadJpegImage, {u".jpg", u".jpeg", u".jpe", u".jfif"});
}

}  // namespace tamrel
