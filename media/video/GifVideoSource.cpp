#include "media/video/GifVideoSource.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>
#include <utility>

#include "core/files/kpFileUtils.h"
#include "core/log/kpLog.h"
#include "core/streams/kpFileStream.h"
#include "core/streams/kxStream.h"
#include "core/text/kxCaseFolding.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/bitmaps/kxYUVImage.h"
#include "imaging/gif/kxFPReadGIF.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {

void TGifFrameData::Cleanup() {
  KeyImage.Reset();
  TRefObject::Cleanup();
}

namespace {

bool IsEmptyRect(const TRect& r) noexcept { return r.Right <= r.Left || r.Bottom <= r.Top; }

TRect IntersectRect(const TRect& a, const TRect& b) noexcept {
  return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
}

bool HasRestoreBase(const TGifFrameData& frame) noexcept { return frame.PrevDisposal == 3 && frame.RestoreBase >= 0; }

TRect FrameRect(const TGifFrameData& frame) noexcept {
  return {frame.Left, frame.Top, frame.Left + frame.Width, frame.Top + frame.Height};
}

bool IsGifName(const UString& fileName) { return SameTextIgnoreCase(ExtractExtension(fileName), u".gif"); }

}  // namespace

TGifVideoSource::TGifVideoSource(TStream* stream, bool ownsStream, const UString& fileName)
    : fStream(ownsStream ? TRef<TStream>::Adopt(stream) : TRef<TStream>::Share(stream)),
      fReader(MakeRef<TFPReaderGif>()),
      fFileName(fileName) {
  fIsGif = fStream && fReader->CheckSignature(fStream.Get());
}

void TGifVideoSource::Cleanup() {
  fStream.Reset();
  fReader.Reset();
  fCanvas.Reset();
  fFrames.clear();
  TFrameSource::Cleanup();
}

TRef<TDirectBitmap> TGifVideoSource::NewPicture() const {
  return MakeRef<TDirectBitmap>(fScreenWidth, fScreenHeight, FormatA8R8G8B8);
}

TGifVideoSource* TGifVideoSource::LoadFrames() {
  if (!fIsGif) return nullptr;
  TRef<TDirectBitmap> first;
  try {
    fReader->ReadFirstFrame(fStream.Get(), first);
  } catch (const std::exception&) {
    return nullptr;
  }
  if (!first || !fReader->Animated()) return nullptr;

  fScreenWidth = fReader->ScreenWidth();
  fScreenHeight = fReader->ScreenHeight();
  // Every key picture and the canvas cover the whole screen: a screen the
  // reader would not decode as one frame is refused before any is made.
  if (int64_t{fScreenWidth} * fScreenHeight > kMaxGifFramePixels) return nullptr;
  fLoopCount = fReader->LoopCount();
  double total = 0;
  int32_t shortest = 1000;
  int32_t prevDisposal = -1;
  TRect prevRect{};
  int32_t clearedFrame = -1;  // the last frame restored to the background
  int32_t restoreBase = -1;
  for (int32_t i = 0;; ++i) {
    auto frame = MakeRef<TGifFrameData>();
    const TGifImageDescriptor& descriptor = fReader->Descriptor();
    frame->Left = descriptor.Left;
    frame->Top = descriptor.Top;
    frame->Width = descriptor.Width;
    frame->Height = descriptor.Height;
    if (fReader->HasGraphicControl()) {
      frame->Disposal = fReader->DisposalMethod();
      frame->Delay = fReader->GraphicControl().Delay;
    }
    frame->PrevDisposal = prevDisposal;
    frame->RestoreBase = restoreBase;
    frame->PrevRect = prevRect;
    frame->NextDataPos = fStream->GetPosition();
    frame->KeyFrame = i % kKeyFrameInterval == 0;
    const int32_t shown = frame->DisplayMs();
    total += shown;
    shortest = std::min(shortest, shown);
    fFrameEnds.push_back(total);
    prevRect = FrameRect(*frame);
    prevDisposal = frame->Disposal;
    if (prevDisposal == 2) clearedFrame = i;
    if (prevDisposal == 3) restoreBase = clearedFrame;
    fFrames.push_back(std::move(frame));
    bool another = false;
    try {
      another = fReader->SkipFrame(fStream.Get());
    } catch (const std::exception&) {
      // A read error ends the list at the last good frame.
    }
    if (!another) break;
  }
  if (fFrames.size() < 2) return nullptr;

  auto key = NewPicture();
  key->CopyRect(FrameRect(*fFrames[0]), first.Get(), {0, 0});
  fFrames[0]->KeyImage = std::move(key);

  Params = TVideoParams();
  Params.Size = {fScreenWidth, fScreenHeight};
  Params.FrameRate = 1000.0 / shortest;
  Params.HasAlpha = true;
  Params.FrameCount =
      fLoopCount != 0 ? static_cast<int32_t>(std::nearbyint(total / shortest)) : kEndlessFrameCount;
  Params.DurationMs = static_cast<int32_t>(total);
  Params.Codec = u"GIF";
  fCanvas = NewPicture();
  return this;
}

bool TGifVideoSource::SeekFrame(int64_t index) {
  fSelected = index;
  return true;
}

int32_t TGifVideoSource::FrameAt(int64_t index) const {
  if (fFrames.empty() || Params.FrameRate <= 0) return 0;
  const double duration = Params.DurationMs;
  double t = static_cast<double>(index) / Params.FrameRate * 1000.0;
  if (fLoopCount > 0 && fLoopCount <= t / duration) {
    t = duration;  // the animation stays on its end
  } else if (t > duration) {
    // Whole loops at once (an endless GIF has a million frames); a time on a
    // loop's boundary stays at that loop's end.
    t -= duration * (std::ceil(t / duration) - 1);
  }
  const auto shown = std::upper_bound(fFrameEnds.begin(), fFrameEnds.end(), t) - fFrameEnds.begin();
  return static_cast<int32_t>(std::min<std::ptrdiff_t>(shown, std::ssize(fFrames) - 1));
}

TRef<TDirectBitmap> TGifVideoSource::DecodeFrame(int32_t index) {
  TRef<TDirectBitmap> image;
  try {
    fStream->SetPosition(fFrames[static_cast<std::size_t>(index - 1)]->NextDataPos);
    fReader->ReadNextFrame(fStream.Get(), image);
  } catch (const std::exception&) {
    return nullptr;
  }
  if (!image) return nullptr;
  ++fDecodedFrames;
  auto picture = NewPicture();
  // Frames may reach past the logical screen: CopyRect clips to it.
  picture->CopyRect(FrameRect(*fFrames[static_cast<std::size_t>(index)]), image.Get(), {0, 0});
  return picture;
}

void TGifVideoSource::Compose(const TGifFrameData& frame, TDirectBitmap* picture, TDirectBitmap* below) const {
  if (frame.PrevDisposal == -1 || (frame.PrevDisposal == 3 && frame.RestoreBase == -1)) return;
  TRect cleared = frame.PrevDisposal == 2 ? IntersectRect(frame.PrevRect, {0, 0, fScreenWidth, fScreenHeight})
                                          : TRect{};
  if (IsEmptyRect(cleared)) cleared = {};
  for (int32_t y = 0; y < fScreenHeight; ++y) {
    TFColorA* dst = picture->Row32(y);
    const TFColorA* src = below->Row32(y);
    const bool rowCleared = y >= cleared.Top && y < cleared.Bottom;
    for (int32_t x = 0; x < fScreenWidth; ++x) {
      if (dst[x].A != 0) continue;
      if (rowCleared && x >= cleared.Left && x < cleared.Right) continue;
      dst[x] = src[x];
    }
  }
}

TRef<TDirectBitmap> TGifVideoSource::BuildKeyFrames(int32_t from, int32_t to) {
  if (from == to) return fFrames[static_cast<std::size_t>(from)]->KeyImage;
  // Composed pictures are never written again, so base and the last key
  // picture share them instead of copying.
  TRef<TDirectBitmap> base = fFrames[static_cast<std::size_t>(from)]->KeyImage;
  TRef<TDirectBitmap> lastKey = base;
  bool baseIsLastKey = true;
  for (int32_t i = from + 1; i <= to; ++i) {
    TGifFrameData& frame = *fFrames[static_cast<std::size_t>(i)];
    TRef<TDirectBitmap> picture = DecodeFrame(i);
    if (!picture) break;
    Compose(frame, picture.Get(), base.Get());
    if (frame.Disposal == 3 && !baseIsLastKey) {
      base = lastKey;
    } else {
      base = picture;
    }
    baseIsLastKey = false;
    if (!frame.KeyFrame) continue;
    if (frame.KeyImage) {
      GetLog()->Write(u"Twice Extracting KeyFrame#" + IntegerToText(i) + u" at " + fFileName);
    }
    frame.KeyImage = picture;
    lastKey = picture;
    if (i == to) return picture;
  }
  return nullptr;
}

TRef<TDirectBitmap> TGifVideoSource::Render(int32_t index) {
  const TGifFrameData& frame = *fFrames[static_cast<std::size_t>(index)];
  TRef<TDirectBitmap> result;
  if (frame.KeyFrame && frame.KeyImage) {
    result = frame.KeyImage;
  } else if (index == fLastRendered + 1 && !HasRestoreBase(frame)) {
    result = DecodeFrame(index);
    if (!result) return nullptr;
    Compose(frame, result.Get(), fCanvas.Get());
  } else {
    const int32_t keyIndex = index - index % kKeyFrameInterval;
    int32_t built = keyIndex;
    while (!fFrames[static_cast<std::size_t>(built)]->KeyImage) built -= kKeyFrameInterval;
    TRef<TDirectBitmap> key = BuildKeyFrames(built, keyIndex);
    if (!key) return nullptr;
    if (keyIndex == index) {
      result = key;
    } else if (HasRestoreBase(frame)) {
      result = DecodeFrame(index);
      if (!result) return nullptr;
      Compose(frame, result.Get(), key.Get());
    } else {
      TRef<TDirectBitmap> previous = key;
      const TRect keyRect = FrameRect(*fFrames[static_cast<std::size_t>(keyIndex)]);
      for (int32_t i = keyIndex + 1; i <= index; ++i) {
        const TGifFrameData& step = *fFrames[static_cast<std::size_t>(i)];
        result = DecodeFrame(i);
        if (!result) return nullptr;
        if (HasRestoreBase(step) && previous != key) {
          previous->CopyRect(keyRect, key.Get(), {keyRect.Left, keyRect.Top});
        }
        Compose(step, result.Get(), previous.Get());
        previous = result;
      }
    }
  }
  fCanvas = result;
  fLastRendered = index;
  return result;
}

TRef<TDirectBitmap> TGifVideoSource::RenderSelected() {
  if (fFrames.empty()) return nullptr;
  try {
    return Render(FrameAt(fSelected));
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool TGifVideoSource::CopyToYUVImage(TYUVImage* image) {
  TBitmap* plane = image->LockPlane(fc_alpha);
  if (!plane) return false;
  bool copied = false;
  if (TRef<TDirectBitmap> picture = RenderSelected()) {
    try {
      plane->CopyFromBitmap(picture.Get());
      copied = true;
    } catch (const std::exception&) {
    }
  }
  image->UnlockPlane(fc_alpha, plane);
  return copied;
}

bool TGifVideoSource::CopyToBitmap(TBitmap* bitmap) {
  TRef<TDirectBitmap> picture = RenderSelected();
  if (!picture) return false;
  try {
    bitmap->CopyFromBitmap(picture.Get());
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool IsAnimatedGif(const UString& fileName, int64_t& fileSize) {
  fileSize = 0;
  if (!IsGifName(fileName)) return false;
  TRef<TFileStream> stream = OpenFileForReading(fileName);
  if (!stream) return false;
  try {
    fileSize = stream->GetSize();
    auto reader = MakeRef<TFPReaderGif>();
    if (!reader->CheckSignature(stream.Get())) return false;
    TRef<TDirectBitmap> first;
    reader->ReadFirstFrame(stream.Get(), first);
    return first && reader->Animated();
  } catch (const std::exception&) {
    return false;
  }
}

bool IsAnimatedGif(const UString& fileName) {
  int64_t size = 0;
  return IsAnimatedGif(fileName, size);
}

namespace {

TFrameSourceFileFilter gPreviousGifFilter;
TFrameSourceFactory gPreviousGifFactory;

bool AcceptsGifName(const UString& name) { return IsGifName(name) || !gPreviousGifFilter || gPreviousGifFilter(name); }

TRef<TFrameSource> CreateGifSource(TStream* stream, bool ownsStream, const UString& name, const TVideoExtParams& ext) {
  if (!IsGifName(name)) {
    if (gPreviousGifFactory) return gPreviousGifFactory(stream, ownsStream, name, ext);
    if (ownsStream) TRefObject::DropReference(stream);
    return nullptr;
  }
  auto source = MakeRef<TGifVideoSource>(stream, ownsStream, name);
  // The source holds the stream now; media code answers nil, never raises.
  try {
    if (!source->LoadFrames()) return nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
  return source;
}

}  // namespace

void InitializeGifVideoSource() {
  gPreviousGifFilter = InstallHook(FrameSourceFileFilter, TFrameSourceFileFilter::Of<&AcceptsGifName>());
  gPreviousGifFactory = InstallHook(FrameSourceFactory, TFrameSourceFactory::Of<&CreateGifSource>());
}

void FinalizeGifVideoSource() {
  if (FrameSourceFactory == TFrameSourceFactory::Of<&CreateGifSource>()) FrameSourceFactory = gPreviousGifFactory;
  if (FrameSourceFileFilter == TFrameSourceFileFilter::Of<&AcceptsGifName>()) FrameSourceFileFilter = gPreviousGifFilter;
  gPreviousGifFactory = {};
  gPreviousGifFilter = {};
}

}  // namespace tamrel
