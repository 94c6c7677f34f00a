// The one interface through which every reader of video frames meets the
// rest of the system (TFrameSource), the records it exchanges, the factory
// chain that turns a stream into a frame source, and the process-wide cache
// of the video parameters of files.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/containers/kxLists.h"

namespace tamrel {

class TBitmap;
class TStream;
class TYUVImage;

enum TVideoAspect : int32_t { tva_none, tva_43, tva_169 };
// The matrix of a source's YUV.
enum TVideoColorSpace : int32_t { vcs_BT709, vcs_BT2020, vcs_BT601 };

// Every field 0, false or empty when unknown.
struct TVideoParams {
  TPoint Size{};  // X: width, Y: height, in pixels
  TVideoAspect Aspect = tva_none;
  bool Interlaced = false;
  bool TopFieldFirst = false;
  double FrameRate = 0;
  int32_t FrameRateNum = 0;
  int32_t FrameRateDen = 0;
  bool HasAlpha = false;
  TVideoColorSpace ColorSpace = vcs_BT709;
  bool HighBitDepth = false;  // 10-bit 4:2:0, planar or P010
  int32_t DurationMs = 0;     // where the source knows it directly (GIF); 0 from FFmpeg
  int32_t FrameCount = 0;
  UString Codec;              // "MPEG2", "MPEG4", "H264", "VP9", "HEVC", "OTHER", "GIF"
  int32_t Rotation = 0;       // clockwise degrees, 0 .. 359
};

// The decoder of FFMpegVideo has its own record of this name.
namespace kxVideoSource {
struct TFrameInfo {
  int32_t Index = 0;
  double Time = 0;      // start of the frame, ms
  double NextTime = 0;  // start of the next frame, ms
  bool IsLast = false;
};
}  // namespace kxVideoSource

// How a frame source is opened; all zero: software, one thread, no filters.
struct TVideoExtParams {
  bool UseHardware = false;
  bool MultiThread = false;
  // With MultiThread, the most decoding threads; 0 leaves the count to the
  // processors.
  int32_t MaxThreads = 0;
  // With MultiThread, the count follows what the clip costs to decode
  // (FeedingDecodingThreads) instead of the processors online.
  bool ThreadsFollowClip = false;
  bool Stabilize = false;
  bool Denoise = false;
  int32_t StabilizationLevel = 0;
  int32_t DenoiseLevel = 0;
  int32_t Zoom = 0;
};
extern const TVideoExtParams DefaultVideoExtParams;

// A reader of frames; one thread uses it at a time. Times are ms as doubles.
class TFrameSource : public TRefObject {
public:
  // Releases the held objects, then the inherited clean-up.
  void Cleanup() override;
  // Start of a frame; IsLast tells whether the next one would start at or
  // after the end. 0 (IsLast untouched) without a frame rate.
  virtual double FrameToTime(int64_t index, bool& isLast);
  virtual bool SeekFrame(int64_t index) = 0;
  virtual int64_t TimeToFrame(double ms);
  // Fills the index and times of a frame and seeks it.
  virtual bool GetFrame(int64_t index, kxVideoSource::TFrameInfo& info);
  virtual UString GetPixelFormatName();
  // Copy the frame the source stands on.
  virtual bool CopyToYUVImage(TYUVImage* image) = 0;
  // Whether CopyToYUVImage also fills a three-plane 8-bit image of another
  // size than the frame's, resampled to the image's size.
  virtual bool ScalesToImage() { return false; }
  virtual bool CopyToBitmap(TBitmap* bitmap) = 0;
  virtual bool IsHardwareDecoding();

  double DurationMs() const;
  // Objects kept alive as long as the source (the stream it reads); the
  // list is made on first use and its items released by the clean-up.
  TList& HeldObjects();

  double FrameLength = 0;  // ms, cached by FrameToTime
  TVideoParams Params;

private:
  TRef<TList> fHeldObjects;
};

// The factory chain. A hook takes over the caller's reference to the stream
// when ownsStream is set (and disposes of it when it answers nil); otherwise
// it adds its own where it keeps the stream. A frame-source unit installs
// its hook at start-up and hands on every file it does not handle.
using TFrameSourceFactory =
    TMethod<TRef<TFrameSource>(TStream* stream, bool ownsStream, const UString& fileName, const TVideoExtParams& ext)>;
// Whether any hook will try a file.
using TFrameSourceFileFilter = TMethod<bool(const UString& fileName)>;
extern TFrameSourceFactory FrameSourceFactory;
extern TFrameSourceFileFilter FrameSourceFileFilter;

// Nil when no hook takes the file; an owned stream is released then. The
// parameters of a source made for a file go into the cache.
TRef<TFrameSource> CreateFrameSource(TStream* stream, bool ownsStream, const UString& fileName,
                                     const TVideoExtParams& ext);
TRef<TFrameSource> CreateFrameSourceDefault(TStream* stream, bool ownsStream, const UString& fileName);
// The file opened for reading and made a frame source (its parameters go
// into the cache); nil when it cannot be opened or no hook takes it. While
// it opens, GetVideoParams of the file on other threads waits for it.
TRef<TFrameSource> OpenFrameSource(const UString& fileName, const TVideoExtParams& ext);

// The parameters of a video file, from the cache or by opening it; all zero
// when the file cannot be read. The cache knows a file by its path,
// modification time and size, so a rewritten file is opened again. A file
// another thread is opening through OpenFrameSource is waited for, not
// opened again.
void GetVideoParams(TVideoParams& params, const UString& fileName);

int32_t VideoDurationMs(const TVideoParams& params);       // whole ms, halves to even
double VideoDurationMsExact(const TVideoParams& params);
// Not H.264 and at least 920001 pixels (1280 x 720 has 921600).
bool IsHeavyVideo(const TVideoParams& params);
// H.264 ("H264" exactly) of at least 920001 pixels.
bool IsLargeH264(const TVideoParams& params);
// The matrix players assume for YUV of this size without a tag: BT.601 for
// standard definition (narrower than 1280 and at most 576 lines), else BT.709.
TVideoColorSpace ConventionalColorSpace(TPoint size);

// The cache lives from start-up to finalisation and only grows.
void InitializeKxVideoSource();
void FinalizeKxVideoSource();

}  // namespace tamrel
