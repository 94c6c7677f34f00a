#include "imaging/loaders/SysGifLoader.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/streams/kxStream.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/gif/kxFPReadGIF.h"
#include "imaging/loaders/LoaderUtils.h"
#include "imaging/images/kxImageTags.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {

namespace {

constexpr int32_t kZeroDelayMs = 50;
constexpr uint8_t kDisposalNone = 0xFF;

// One frame while the atlas is built.
struct TImgStore {
  TGifImageDescriptor Descriptor;
  TGifGraphicControl Control;
  TRef<TDirectBitmap> Bitmap;
};

struct TAtlas {
  TRef<TDirectBitmap> Bitmap;
  int32_t Frames = 0;
  int32_t TotalTime = 0;
  std::string Intervals;
};

// Every transparent pixel of row y in cell i, within [from, to), takes the
// pixel of cell j.
void FillRow(TDirectBitmap* atlas, int32_t cellWidth, int32_t i, int32_t j, int32_t y, int32_t from, int32_t to) {
  TFColorA* row = atlas->Row32(y);
  for (int32_t x = std::max(from, 0); x < std::min(to, cellWidth); ++x) {
    TFColorA& pixel = row[cellWidth * i + x];
    if (pixel.A == 0) pixel = row[cellWidth * j + x];
  }
}

// The frame's pixels at its place in cell i, clipped to the cell: a frame
// reaching past the logical screen must not paint into the next cell.
void PlaceFrame(TDirectBitmap* atlas, int32_t cellWidth, int32_t i, const TImgStore& frame) {
  TDirectBitmap* bitmap = frame.Bitmap.Get();
  const int32_t left = frame.Descriptor.Left;
  const int32_t top = frame.Descriptor.Top;
  const int32_t width = std::min(bitmap->Width(), cellWidth - left);
  const int32_t height = std::min(bitmap->Height(), atlas->Height() - top);
  for (int32_t y = 0; y < height; ++y) {
    const TFColorA* src = bitmap->Row32(y);
    std::copy(src, src + std::max(width, 0), atlas->Row32(top + y) + cellWidth * i + left);
  }
}

TAtlas BuildAtlas(TFPReaderGif* reader, TStream* stream, TRef<TDirectBitmap> first) {
  const int32_t cellWidth = reader->ScreenWidth();
  const int32_t cellHeight = reader->ScreenHeight();
  const int64_t cellPixels = int64_t{cellWidth} * cellHeight;
  TAtlas atlas;
  std::vector<TImgStore> frames;
  TRef<TDirectBitmap> bitmap = std::move(first);
  while (bitmap) {
    const uint16_t delay = reader->GraphicControl().Delay;
    const int32_t ms = delay == 0 ? kZeroDelayMs : delay * 10;
    atlas.TotalTime += ms;
    if (!atlas.Intervals.empty()) atlas.Intervals += ',';
    atlas.Intervals += std::to_string(ms);
    frames.push_back({reader->Descriptor(), reader->GraphicControl(), std::move(bitmap)});
    if (cellPixels * static_cast<int64_t>(frames.size() + 1) > kMaxAtlasPixels) break;
    try {
      reader->ReadNextFrame(stream, bitmap);
    } catch (...) {
      bitmap.Reset();
    }
  }

  const auto count = static_cast<int32_t>(frames.size());
  atlas.Frames = count;
  atlas.Bitmap = MakeRef<TDirectBitmap>(cellWidth * count, cellHeight, FormatA8R8G8B8);
  uint8_t previousDisposal = kDisposalNone;
  TRect previousRect{};
  int32_t lastKept = -1;
  int32_t restoreCell = -1;
  TDirectBitmap* target = atlas.Bitmap.Get();
  for (int32_t i = 0; i < count; ++i) {
    TImgStore& frame = frames[static_cast<std::size_t>(i)];
    PlaceFrame(target, cellWidth, i, frame);
    const bool rectEmpty = previousRect.Right <= previousRect.Left || previousRect.Bottom <= previousRect.Top;
    for (int32_t y = 0; y < cellHeight; ++y) {
      switch (previousDisposal) {
        case 0:
        case 1:
          FillRow(target, cellWidth, i, i - 1, y, 0, cellWidth);
          break;
        case 2:
          if (rectEmpty || y < previousRect.Top || y >= previousRect.Bottom) {
            FillRow(target, cellWidth, i, i - 1, y, 0, cellWidth);
          } else {
            FillRow(target, cellWidth, i, i - 1, y, 0, previousRect.Left);
            FillRow(target, cellWidth, i, i - 1, y, previousRect.Right, cellWidth);
          }
          break;
        case 3:
          if (restoreCell >= 0) FillRow(target, cellWidth, i, restoreCell, y, 0, cellWidth);
          break;
        default:
          break;
      }
    }
    const TGifImageDescriptor& d = frame.Descriptor;
    previousRect = {d.Left, d.Top, d.Left + d.Width, d.Top + d.Height};
    // The reserved bits above the disposal method are not masked: such
    // values dispose of nothing.
    previousDisposal = static_cast<uint8_t>(frame.Control.Packed >> 2);
    // "Restore to previous" goes back to the last frame whose disposal was
    // "keep", not to the screen before the disposed frame: after a
    // "restore to background" frame this shows that older cell, where
    // other decoders show the cleared area. Kept on purpose, so that
    // existing shows play as they always did.
    if (previousDisposal == 1) lastKept = i;
    else if (previousDisposal == 3) restoreCell = lastKept;
    frame.Bitmap.Reset();
  }
  return atlas;
}

TRef<TBitmapStore> LoadGif(TStream* src, const UString& fileName, bool takeOwnership, const TLoadFilter& filter,
                           bool atlasMode) {
  if (!src) return nullptr;
  const int64_t start = src->GetPosition();
  auto reader = MakeRef<TFPReaderGif>();
  if (!reader->CheckSignature(src)) return nullptr;
  TRef<TDirectBitmap> first;
  try {
    reader->ReadFirstFrame(src, first);
  } catch (...) {
    first.Reset();
  }
  if (!first) {
    RestorePosition(src, start);
    return nullptr;
  }
  const int64_t cellPixels = int64_t{reader->ScreenWidth()} * reader->ScreenHeight();
  // A logical screen that alone passes the cap, or has no area, cannot
  // make an atlas: such a GIF shows its first frame.
  const bool atlas = atlasMode && reader->HasLoopBlock() && cellPixels > 0 && cellPixels <= kMaxAtlasPixels;
  TRef<TDirectBitmap> picture = first;
  TAtlas built;
  if (atlas) {
    try {
      built = BuildAtlas(reader.Get(), src, std::move(first));
    } catch (...) {
      RestorePosition(src, start);
      return nullptr;
    }
    picture = built.Bitmap;
  }
  TSysDirectWrapper* wrapper = MakeRef<TSysDirectWrapper>(picture.Detach(), true).Detach();
  TRef<TBitmapStore> store = MakeRef<TWrapperBitmapStore>(fileName, wrapper, true, filter);
  if (atlas) {
    auto tag = MakeRef<TTilesTag>(store.Get());
    tag->AnimCount = built.Frames;
    tag->Columns = built.Frames;
    tag->Rows = 1;
    tag->TileWidth = reader->ScreenWidth();
    tag->TileHeight = reader->ScreenHeight();
    tag->TotalTime = built.TotalTime;
    tag->FrameTime = built.TotalTime / built.Frames;
    tag->Intervals = built.Intervals;
    tag->RepeatCount = reader->LoopCount();
  }
  if (takeOwnership) TRefObject::DropReference(src);
  return store;
}

}  // namespace

TRef<TBitmapStore> LoadGifFirstFrame(TStream* src, const UString& fileName, bool takeOwnership,
                                     const TLoadFilter& filter) {
  return LoadGif(src, fileName, takeOwnership, filter, false);
}

TRef<TBitmapStore> LoadGifFramesAtlas(TStream* src, const UString& fileName, bool takeOwnership,
                                      const TLoadFilter& filter) {
  return LoadGif(src, fileName, takeOwnership, filter, true);
}

void InitializeSysGifLoader() {
  RegisterImageLoader(&LoadGifFirstFrame, {u".gif", u".gif_first_frame"});
  RegisterImageLoader(&LoadGifFramesAtlas, {u".gif|framesatlas"});
}

}  // namespace tamrel
