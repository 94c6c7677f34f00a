// Video files as pictures: one frame of the video (at half its duration, at
// most 10 s in), converted to RGB, turned upright by the video's rotation
// and sized to its display aspect, with the preview hook's decoration (the
// film strip of SysVideoPreviewStrip) applied.
//
// The frame sources live in the media library, which links after imaging:
// media installs PreviewFrameSourceHook at its initialisation, and without
// it the loader declines every stream.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "imaging/bitmaps/kxYUVImage.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/images/SysImage.h"

namespace tamrel {

// What the preview needs to know of a video.
struct TVideoPreviewParams {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Aspect = 0;       // 1: shown at 4:3, 2: at 16:9, other: as stored
  bool RGBFrames = false;   // frames arrive as one 32-bit colour plane
  bool WideGamut = false;   // BT.2020 colour
  bool Rec601 = false;      // BT.601 YUV (standard definition, or so tagged)
  int32_t Rotation = 0;     // clockwise degrees as the file states them
  double DurationMs = 0;    // frame count x 1000 / frame rate; 0 when unknown
};

// One video opened for its preview. Used by one thread at a time.
class TPreviewFrameSource : public TRefObject {
public:
  // Positions on the frame shown at ms and copies it into the image; false
  // (the image untouched) when the frame cannot be reached.
  virtual bool CopyFrameAt(double ms, TYUVImage* image) = 0;
  // Takes over the caller's reference to the stream and keeps it alive as
  // long as the source.
  virtual void KeepStream(TStream* stream) = 0;

  TVideoPreviewParams Params;
};

// A source over the stream (which stays the caller's) or nil; the name's
// extension helps the demuxer. Raising counts as nil.
using TPreviewFrameSourceFactory = TMethod<TRef<TPreviewFrameSource>(TStream* stream, const UString& name)>;
extern TPreviewFrameSourceFactory PreviewFrameSourceHook;

// Decorates a preview bitmap. With take the caller's reference passes to
// the hook; without it the bitmap is only read. Answers a new reference.
using TPreviewBitmapHook = TMethod<TRef<TSysBitmap>(TBitmap* bitmap, bool take)>;
// Empty until SysVideoPreviewStrip's initialisation sets it.
extern TPreviewBitmapHook PreviewBitmapHook;

// The frame image the preview grabs into: planes in memory, each owned by a
// TSysDirectWrapper. YUV frames: "A8" planes Y (width x height), U and V
// (half size rounded up); colour frames: one "A8R8G8B8" plane. The planes
// start out black (limited-range black for YUV), so a frame that is never
// copied shows black.
class TDirectYUVImage : public TYUVImage {
public:
  explicit TDirectYUVImage(const TVideoPreviewParams& params);
  void Cleanup() override;

  // Index 0 to 2; any larger index counts as 0 (so the colour plane is found
  // under fc_alpha too). Nil for a plane the image does not have.
  virtual TSysDirectWrapper* Plane(int32_t index) const;
  // Whether the object is that plane's wrapper.
  virtual bool IsPlane(int32_t index, const TRefObject* object) const;

  TBitmap* LockPlane(TFrameComponent component) override;
  bool UnlockPlane(TFrameComponent component, TBitmap* plane) override;
  void Commit() override {}

  bool RGBFrames() const noexcept { return fRGBFrames; }
  TPoint DisplaySize() const noexcept { return fDisplaySize; }
  int32_t Rotation() const noexcept { return fRotation; }

private:
  TRef<TSysDirectWrapper> fPlanes[3];
  bool fRGBFrames = false;
  TPoint fDisplaySize{};
  int32_t fRotation = 0;
};

class TVideoPreviewImage : public TSysBitmapStore {
public:
  // Holds the source until the frame is grabbed; releases it then when owned.
  TVideoPreviewImage(const UString& name, TPreviewFrameSource* source, bool ownsSource, const TLoadFilter& loadFilter);
  void Cleanup() override;

  // At most once: copies the chosen frame into a new TDirectYUVImage and lets
  // the source go. Nothing without a source.
  void GrabFrame();
  TPreviewFrameSource* Source() const noexcept { return fSource; }
  TDirectYUVImage* Frame() const noexcept { return fFrame.Get(); }

protected:
  // Level 0 only; the others by halving.
  TMipLevelResult DecodeLevel(int32_t level) override;

private:
  TPreviewFrameSource* fSource;
  bool fOwnsSource;
  bool fWideGamut;
  bool fRec601;
  TRef<TDirectYUVImage> fFrame;
};

// The time of the preview frame: half the duration, at most 10000 ms.
double PreviewFrameTime(double durationMs);

// Width and height as shown: aspect 1 makes the width height x 4 div 3,
// aspect 2 height x 16 div 9; with swap, a rotation of 90 or 270 exchanges
// them.
TPoint VideoDisplaySize(const TVideoPreviewParams& params, bool swap);
// The rotation in 0 .. 359; a negative -a gives a mod 360.
int32_t NormalizeRotation(const TVideoPreviewParams& params);

// A new bitmap of the image's display size ("A8R8G8B8" with is32, else
// "R8G8B8"): BT.709, BT.601 with rec601 or, for wide gamut, BT.2020
// limited-range YUV turned into RGB, stretched bilinearly when the display size differs from the
// frame's, and for wide gamut transformed from "BT2020_G24" to sRGB when a
// colour transform exists.
TRef<TDirectBitmap> YUVImageToRGB(TDirectYUVImage* image, bool is32, bool wideGamut, bool rec601 = false);

// BT.601 limited-range rows with chroma halved horizontally, in 16.16 fixed
// point: blue, green, red (and 255 for the 32-bit form) per pixel. Pixels go
// in pairs sharing one U and V, so an odd count leaves the last one alone.
void YUVRowToRGB24(const uint8_t* yRow, const uint8_t* uRow, const uint8_t* vRow, int32_t yStart, int32_t uStart,
                   int32_t vStart, int32_t count, uint8_t* out);
void YUVRowToRGB32(const uint8_t* yRow, const uint8_t* uRow, const uint8_t* vRow, int32_t yStart, int32_t uStart,
                   int32_t vStart, int32_t count, uint8_t* out);
// 0 for v <= 0, 255 from 0xFF8000 on, else (v + 0x8000) shr 16.
uint8_t FixedToByte(int32_t v);
void SwapIntegers(int32_t& a, int32_t& b);

// The loader: a frame source for the stream, or nil with the position
// restored. A stream that is not handed over is read at once, so the caller
// may close it when the call returns.
TRef<TBitmapStore> LoadVideoPreview(TStream* src, const UString& fileName, bool takeOwnership,
                                    const TLoadFilter& filter);

// The 24 video extensions, registered in this order.
const std::vector<UString>& VideoPreviewExtensions();

void InitializeSysVideoPreviewLoader();

}  // namespace tamrel
