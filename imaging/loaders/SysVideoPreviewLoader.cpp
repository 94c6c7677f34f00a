/*
 * Turns video files into still previews of one frame. LoadVideoPreview asks PreviewFrameSourceHook
 * for a frame source and wraps it in a TVideoPreviewImage. GrabFrame runs at load or at the first
 * level-0 decode: it copies the frame at PreviewFrameTime into a TDirectYUVImage whose planes
 * start black, then lets the source go. DecodeLevel converts that frame to 32-bit RGB with a
 * matrix chosen from the source's parameters, stretches it to the display aspect, turns it by the
 * stream's rotation and passes it through PreviewBitmapHook when one is installed.
 */
#include "imaging/loaders/SysVideoPreviewLoader.h"

#include <algorithm>
#include <cstring>

#include "core/files/kpFileUtils.h"
#include "core/streams/kxStream.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/color/kxColorProfile.h"
#include "imaging/loaders/LoaderUtils.h"
#include "imaging/ops/BitmapGeometry.h"
#include "imaging/ops/SysBilinearUtils.h"
#include "imaging/pixels/kxFloatColorUtils.h"

namespace tamrel {

// While PreviewFrameSourceHook is empty the loader declines every file, and while
// PreviewBitmapHook is empty previews go undecorated.
TPreviewFrameSourceFactory PreviewFrameSourceHook;
TPreviewBitmapHook PreviewBitmapHook;

namespace {

// Limited-range black: Y 16 with neutral chroma (chroma 0 would show green).
constexpr uint8_t kBlackLuma = 16;
constexpr uint8_t kNeutralChroma = 128;

// One-byte formats are set with memset from the low byte of pixel; any other format is written as
// four-byte pixels in the machine's byte order.
TRef<TSysDirectWrapper> NewFilledPlane(int32_t width, int32_t height, TPixelFormat* format, uint32_t pixel) {
  TRef<TSysDirectWrapper> plane = NewSysDirectWrapper(width, height, format);
  const int32_t bytes = plane->BytesPerPixel();
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = plane->Row(y);
    if (bytes == 1) {
      std::memset(row, static_cast<int>(pixel), static_cast<std::size_t>(width));
    } else {
      for (int32_t x = 0; x < width; ++x) std::memcpy(row + static_cast<std::ptrdiff_t>(x) * 4, &pixel, 4);
    }
  }
  return plane;
}

// A non-owning system-bitmap view of a direct bitmap, for the row operations.
TRef<TSysDirectWrapper> ViewOf(TDirectBitmap* bitmap) { return MakeRef<TSysDirectWrapper>(bitmap, false); }

// The hook decorates a copy; the result is copied back into a plain
// "A8R8G8B8" direct bitmap so it can be turned.
TRef<TDirectBitmap> DecoratedCopy(TDirectBitmap* bitmap) {
  TRef<TSysBitmap> decorated = PreviewBitmapHook(bitmap, false);
  // When the hook gives nothing, the bitmap itself is returned, shared rather than copied.
  if (!decorated) return TRef<TDirectBitmap>::Share(bitmap);
  auto copy = MakeRef<TDirectBitmap>(decorated->Width(), decorated->Height(), FormatA8R8G8B8);
  copy->CopyFromBitmap(decorated.Get());
  return copy;
}

// A load without a name asks every loader in turn, and FFmpeg reads GIF
// files as videos: without this test a nameless GIF would become a film
// preview of its middle frame instead of reaching the GIF loaders after us.
bool IsNamelessGif(TStream* src, const UString& fileName) {
  // Only nameless loads are checked.
  if (!ExtractExtension(fileName).empty()) return false;
  const int64_t start = src->GetPosition();
  uint8_t signature[4] = {};
  bool gif = false;
  try {
    // GIF87a and GIF89a both begin with these four bytes; a short read is not a GIF.
    gif = src->Read(signature, 4) == 4 && std::memcmp(signature, "GIF8", 4) == 0;
  } catch (...) {
    gif = false;
  }
  RestorePosition(src, start);
  return gif;
}

TRef<TDirectBitmap> TurnQuarter(TDirectBitmap* bitmap, bool clockwise) {
  // The target has width and height swapped: a 1920 x 1080 frame becomes 1080 x 1920.
  TRef<TSysDirectWrapper> turned = NewSysDirectWrapper(bitmap->Height(), bitmap->Width(), FormatA8R8G8B8);
  TRef<TSysDirectWrapper> source = ViewOf(bitmap);
  if (clockwise)
    RotateRightBitmap32(source.Get(), turned.Get());
  else
    RotateLeftBitmap32(source.Get(), turned.Get());
  // Shares the wrapper's direct bitmap so it lives on after the wrapper goes.
  return TRef<TDirectBitmap>::Share(turned->Direct());
}

}  // namespace

// --- TDirectYUVImage ---------------------------------------------------------------------------

TDirectYUVImage::TDirectYUVImage(const TVideoPreviewParams& params)
    : TYUVImage(params.Width, params.Height),
      fRGBFrames(params.RGBFrames),
      fDisplaySize(VideoDisplaySize(params, false)),
      fRotation(NormalizeRotation(params)) {
  // RGB frames use one opaque black A8R8G8B8 plane; YUV frames use three one-byte planes, chroma
  // at the sizes ChromaWidth and ChromaHeight give.
  IsBGRA = fRGBFrames;
  if (fRGBFrames) {
    fPlanes[0] = NewFilledPlane(Width, Height, FormatA8R8G8B8, 0xFF000000u);
  } else {
    fPlanes[0] = NewFilledPlane(Width, Height, FormatA8, kBlackLuma);
    fPlanes[1] = NewFilledPlane(ChromaWidth(), ChromaHeight(), FormatA8, kNeutralChroma);
    fPlanes[2] = NewFilledPlane(ChromaWidth(), ChromaHeight(), FormatA8, kNeutralChroma);
  }
}

void TDirectYUVImage::Cleanup() {
  for (TRef<TSysDirectWrapper>& plane : fPlanes) plane.Reset();
  TYUVImage::Cleanup();
}

TSysDirectWrapper* TDirectYUVImage::Plane(int32_t index) const {
  // Indexes outside 0 to 2 fall back to plane 0; for RGB frames planes 1 and 2 stay empty.
  return fPlanes[index >= 0 && index <= 2 ? index : 0].Get();
}

bool TDirectYUVImage::IsPlane(int32_t index, const TRefObject* object) const {
  return object && Plane(index) == object;
}

// Locking hands out the plane itself, and unlocking only checks that the same plane came back.
TBitmap* TDirectYUVImage::LockPlane(TFrameComponent component) { return Plane(component); }

bool TDirectYUVImage::UnlockPlane(TFrameComponent component, TBitmap* plane) { return IsPlane(component, plane); }

// --- TVideoPreviewImage ------------------------------------------------------------------------

TVideoPreviewImage::TVideoPreviewImage(const UString& name, TPreviewFrameSource* source, bool ownsSource,
                                       const TLoadFilter& loadFilter)
    : TSysBitmapStore(name, VideoDisplaySize(source->Params, true), FormatA8R8G8B8, loadFilter),
      fSource(source),
      fOwnsSource(ownsSource),
      fWideGamut(source->Params.WideGamut),
      fRec601(source->Params.Rec601) {
  // An owning store takes its own reference, so the caller's reference can be dropped after
  // construction.
  if (fOwnsSource) TRefObject::AddReference(fSource);
}

void TVideoPreviewImage::Cleanup() {
  fFrame.Reset();
  // A source the store does not own is only forgotten.
  if (fOwnsSource) ReleaseAndClear(fSource);
  fSource = nullptr;
  TSysBitmapStore::Cleanup();
}

void TVideoPreviewImage::GrabFrame() {
  // Runs once: a made frame or a cleared source ends later calls.
  if (fFrame || !fSource) return;
  TPreviewFrameSource* source = fSource;
  try {
    // Kept before the copy: its planes start black, so a source that fails
    // or raises still gives a black preview of the right size.
    fFrame = MakeRef<TDirectYUVImage>(source->Params);
    source->CopyFrameAt(PreviewFrameTime(source->Params.DurationMs), fFrame.Get());
  } catch (...) {
    // A frame that could not be made: the level decoder answers none.
  }
  // One decoder per preview at most, and only until its frame is taken.
  fSource = nullptr;
  // The local copy is dropped because fSource is already cleared.
  if (fOwnsSource) TRefObject::DropReference(source);
}

TMipLevelResult TVideoPreviewImage::DecodeLevel(int32_t level) {
  if (level != 0) return {};
  GrabFrame();
  if (!fFrame) return {};
  TRef<TDirectBitmap> bitmap = YUVImageToRGB(fFrame.Get(), true, fWideGamut, fRec601);
  // Tracks whether the hook still has to decorate, so each preview is decorated at most once.
  bool decorationPending = static_cast<bool>(PreviewBitmapHook);
  // A quarter turn is decorated first, so the film edges follow the picture
  // and lie along its top and bottom.
  switch (fFrame->Rotation()) {
    case 90:
    case 270:
      if (decorationPending) {
        bitmap = DecoratedCopy(bitmap.Get());
        decorationPending = false;
      }
      // 90 turns clockwise and 270 counter-clockwise.
      bitmap = TurnQuarter(bitmap.Get(), fFrame->Rotation() == 90);
      break;
    case 180:
      // A half turn works in place through a non-owning view.
      Rotate180Bitmap32(ViewOf(bitmap.Get()).Get());
      break;
    default:
      break;
  }
  // Previews without a quarter turn are decorated here, after any half turn.
  if (decorationPending) {
    TRef<TSysBitmap> decorated = PreviewBitmapHook(bitmap.Detach(), true);
    return {decorated, true, 0};
  }
  return {bitmap, true, 0};
}

// --- Sizes and conversions ---------------------------------------------------------------------

double PreviewFrameTime(double durationMs) { return std::min(durationMs * 0.5, 10000.0); }

TPoint VideoDisplaySize(const TVideoPreviewParams& params, bool swap) {
  int32_t width = params.Width;
  int32_t height = params.Height;
  // Aspect codes recompute the width from the height, in 64 bits so the product cannot overflow: a
  // 720 x 576 frame shows 768 wide with Aspect 1 and 1024 wide with Aspect 2.
  if (params.Aspect == 1) width = static_cast<int32_t>(int64_t{height} * 4 / 3);
  if (params.Aspect == 2) width = static_cast<int32_t>(int64_t{height} * 16 / 9);
  // The store's size is swapped for quarter turns while the frame's display size is not, since the
  // frame is turned after conversion.
  if (swap) {
    const int32_t rotation = NormalizeRotation(params);
    if (rotation == 90 || rotation == 270) SwapIntegers(width, height);
  }
  return {width, height};
}

int32_t NormalizeRotation(const TVideoPreviewParams& params) {
  const int64_t rotation = params.Rotation;
  // The sign is dropped before wrapping: 450 gives 90 and -180 gives 180.
  return static_cast<int32_t>((rotation < 0 ? -rotation : rotation) % 360);
}

TRef<TDirectBitmap> YUVImageToRGB(TDirectYUVImage* image, bool is32, bool wideGamut, bool rec601) {
  // BT.2020 wins when the source is wide gamut; otherwise Rec601 picks BT.601 and the rest use
  // BT.709.
  TYUVPixelConverter* converter = GetYUVConverter(wideGamut ? bt_2020 : rec601 ? bt_601 : bt_709);
  const int32_t width = image->Width, height = image->Height;
  const int32_t bytes = is32 ? 4 : 3;
  auto bitmap = MakeRef<TDirectBitmap>(width, height, is32 ? FormatA8R8G8B8 : FormatR8G8B8);
  if (image->RGBFrames()) {
    // RGB frames are copied as they are; the converter is not used.
    bitmap->CopyFromBitmap(image->Plane(0));
  } else {
    TSysDirectWrapper* planeY = image->Plane(0);
    TSysDirectWrapper* planeU = image->Plane(1);
    TSysDirectWrapper* planeV = image->Plane(2);
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* rowY = planeY->Row(y);
      // Chroma is halved both ways: output row 5 reads chroma row 2, and column 7 reads chroma
      // column 3.
      const uint8_t* rowU = planeU->Row(y / 2);
      const uint8_t* rowV = planeV->Row(y / 2);
      uint8_t* out = bitmap->RowBytes(y);
      for (int32_t x = 0; x < width; ++x, out += bytes) {
        // Y, U and V are packed into each output pixel first and then converted in place, a whole
        // row at a time.
        out[0] = rowY[x];
        out[1] = rowU[x / 2];
        out[2] = rowV[x / 2];
        if (is32) out[3] = 255;
      }
      if (is32)
        converter->BackwardRow32(bitmap->RowBytes(y), 0, width);
      else
        converter->BackwardRow24(bitmap->RowBytes(y), 0, width);
    }
  }
  const TPoint display = image->DisplaySize();
  // Stretched when the aspect code widened the picture, e.g. 720 to 768 for Aspect 1.
  if (display.X != width || display.Y != height) {
    auto stretched = MakeRef<TDirectBitmap>(display.X, display.Y, bitmap->PixelFormat());
    StretchBitmap(stretched.Get(), bitmap.Get());
    bitmap = stretched;
  }
  // The BT.2020 gamut is mapped to sRGB after stretching; without a transform the pixels are kept
  // unchanged.
  if (wideGamut) {
    if (TRef<TColorTransform> transform = CreateColorTransform(ProfileBT2020G24, ProfileSRGB))
      transform->Apply(bitmap.Get());
  }
  return bitmap;
}

// Rounds a 16.16 fixed-point value to a byte, clamped to 0..255: 0x7F8000 rounds up to 128, and
// anything from 0xFF8000 up, which would round to 256, gives 255.
uint8_t FixedToByte(int32_t v) {
  if (v <= 0) return 0;
  if (v >= 0xFF8000) return 255;
  return static_cast<uint8_t>((v + 0x8000) >> 16);
}

void SwapIntegers(int32_t& a, int32_t& b) { std::swap(a, b); }

namespace {

template <int32_t PixelBytes>
void YUVRowToRGB(const uint8_t* yRow, const uint8_t* uRow, const uint8_t* vRow, int32_t yStart, int32_t uStart,
                 int32_t vStart, int32_t count, uint8_t* out) {
  const auto pixel = [out](int32_t index, int32_t luma, int32_t u, int32_t v) {
    // The luma term is computed once and shared by the three channels.
    const int32_t scaled = 76309 * (luma - 16);
    uint8_t* p = out + static_cast<std::ptrdiff_t>(index) * PixelBytes;
    p[0] = FixedToByte(scaled + 132252 * u);
    p[1] = FixedToByte(scaled - 25625 * u - 53281 * v);
    p[2] = FixedToByte(scaled + 104595 * v);
    if constexpr (PixelBytes == 4) p[3] = 255;
  };
  // Two neighbouring luma samples share one U and one V, each index stepping from its own start.
  for (int32_t i = 0, iu = uStart, iv = vStart; i < count - 1; i += 2, ++iu, ++iv) {
    const int32_t u = uRow[iu] - 128, v = vRow[iv] - 128;
    pixel(i, yRow[yStart + i], u, v);
    pixel(i + 1, yRow[yStart + i + 1], u, v);
  }
}

}  // namespace

void YUVRowToRGB24(const uint8_t* yRow, const uint8_t* uRow, const uint8_t* vRow, int32_t yStart, int32_t uStart,
                   int32_t vStart, int32_t count, uint8_t* out) {
  YUVRowToRGB<3>(yRow, uRow, vRow, yStart, uStart, vStart, count, out);
}

void YUVRowToRGB32(const uint8_t* yRow, const uint8_t* uRow, const uint8_t* vRow, int32_t yStart, int32_t uStart,
                   int32_t vStart, int32_t count, uint8_t* out) {
  YUVRowToRGB<4>(yRow, uRow, vRow, yStart, uStart, vStart, count, out);
}

// --- The loader --------------------------------------------------------------------------------

TRef<TBitmapStore> LoadVideoPreview(TStream* src, const UString& fileName, bool takeOwnership,
                                    const TLoadFilter& filter) {
  // Declines without a stream or a source hook, and for nameless GIF files.
  if (!src || !PreviewFrameSourceHook || IsNamelessGif(src, fileName)) return nullptr;
  const int64_t start = src->GetPosition();
  TRef<TPreviewFrameSource> source;
  try {
    // An exception from the hook counts as a refusal.
    source = PreviewFrameSourceHook(src, fileName);
  } catch (...) {
    source.Reset();
  }
  // A video without a picture size has nothing to show.
  if (!source || source->Params.Width < 1 || source->Params.Height < 1) {
    source.Reset();
    // Every declining path puts the stream back for the next loader.
    RestorePosition(src, start);
    return nullptr;
  }
  TRef<TVideoPreviewImage> store;
  try {
    // Passing true makes the store take its own reference; the local one goes at return.
    store = MakeRef<TVideoPreviewImage>(fileName, source.Get(), true, filter);
  } catch (...) {
    source.Reset();
    RestorePosition(src, start);
    return nullptr;
  }
  // With ownership the stream goes to the source, and the frame waits for the first level-0
  // decode.
  if (takeOwnership)
    source->KeepStream(src);
  else
    store->GrabFrame();  // the stream stays the caller's: read it while it is there
  return store;
}

const std::vector<UString>& VideoPreviewExtensions() {
  static const std::vector<UString> extensions = [] {
    const std::u16string_view words =
        u"avi mpg mpeg mpe mp2 mov mp4 m4v mkv divx xvid 3gp wmv flv rm ram rmvb mts m2ts m2v m2t f4v webm ts";
    std::vector<UString> list;
    std::size_t i = 0;
    // Characters up to 32 separate the words; each word becomes an extension with a leading dot,
    // such as .mkv.
    while (i < words.size()) {
      while (i < words.size() && words[i] <= 32) ++i;
      const std::size_t first = i;
      while (i < words.size() && words[i] > 32) ++i;
      if (i > first) list.push_back(u"." + UString(words.substr(first, i - first)));
    }
    return list;
  }();
  return extensions;
}

void InitializeSysVideoPreviewLoader() { RegisterImageLoader(&LoadVideoPreview, VideoPreviewExtensions()); }

}  // namespace tamrel
