// The frame source for every video file no more specific source claims:
// TVideoSource2 wraps one TFFMpegVideo, turns frame indexes into decoder
// times, decodes forward or seeks per request, applies the denoise and
// stabilisation presets of "videofilters.ini", keeps hardware decoding to
// heavy videos and ten decoders per process, and falls back to software
// when hardware decoding keeps failing. The unit also runs the analysis
// pass that writes a file's stabilisation transforms (".trf") and keeps the
// names of those files.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/video/kxVideoSource.h"

namespace tamrel {

class TBitmap;
class TFFMpegVideo;
class TFFVideoFormatConvertor;
class TIniFile;
class TStream;
class TYUVImage;

class TVideoSource2 : public TFrameSource {
public:
  static constexpr int32_t kMaxHardwareSlots = 10;

  // Opens the stream at once. An owned stream is taken over, one not owned
  // gets a reference of the source's own; when no decoder opens, not even in
  // software, the source lets go of it (Decoder stays nil). The decoder
  // shares the device given (the process's unless a test gives another).
  TVideoSource2(TStream* stream, bool ownsStream, const UString& fileName, const TVideoExtParams& ext,
                THWDeviceState& device = HWDevice());
  void Cleanup() override;

  bool SeekFrame(int64_t index) override;
  UString GetPixelFormatName() override;
  // Frames with alpha need a BGRA image.
  bool CopyToYUVImage(TYUVImage* image) override;
  bool ScalesToImage() override { return !Params.HasAlpha && !Params.HighBitDepth; }
  // Into a 24-bit bitmap of the frame's size.
  bool CopyToBitmap(TBitmap* bitmap) override;
  bool IsHardwareDecoding() override { return HardwareDecoding; }

  UString FileName;
  int64_t StreamStart = 0;
  TRef<TStream> Stream;
  bool OwnsStream = false;
  TRef<TIniFile> Presets;
  bool HardwareDecoding = false;  // holds a slot and asks the decoder for the device
  bool FirstFrameDecoded = false;
  bool Stabilize = false;
  bool Denoise = false;
  int32_t StabilizationLevel = 0;
  int32_t DenoiseLevel = 0;
  int32_t Zoom = 0;
  int32_t HwErrors = 0;  // consecutive failed positionings under hardware decoding
  bool MultiThread = false;
  int32_t MaxThreads = 0;  // the most decoding threads with MultiThread; 0: no cap
  bool ThreadsFollowClip = false;  // with MultiThread: FeedingDecodingThreads, not the processors
  TRef<TFFMpegVideo> Decoder;
  double FrameDurationUs = 0;
  double FramesPerUs = 0;
  int32_t CurrentFrame = -1;  // the frame the decoder stands on; -1 forces a seek
  // The first frame the decoder's frame answers for: below CurrentFrame when
  // damage left out the frames before it, which then show it without a
  // seek back that would only decode the damage again.
  int32_t CoveredFrom = -1;
  int32_t LastGoodFrame = 0;  // the last frame reachable near the end, once LastFrameKnown
  bool LastFrameKnown = false;

private:
  bool OpenDecoder();
  // The threads a threaded decoder of the opened stream takes before a cap.
  int32_t WantedThreads() const;
  UString FilterDescription();
  bool SeekTo(double timeUs);
  int32_t DecodedFrameIndex() const;
  // One frame forward; the count follows the frame's time where frames were
  // left out, so the frames after damage keep their indices.
  bool StepForward();
  // After a forward decode that found the end of the file: the frame the
  // decoder still holds becomes the last good one (counted: its index by
  // the steps, for a frame without a time), so requests past it need no
  // seek back. False when the decoder holds no frame.
  bool StandOnLastFrame(int32_t counted);
  bool FallBackToSoftware(int64_t index);
  void DropHardwareSlot();

  THWDeviceState& fDevice;
  TRef<TFFVideoFormatConvertor> fYUVConvertor;
  TRef<TFFVideoFormatConvertor> fScaleConvertor;
  TRef<TFFVideoFormatConvertor> fBitmapConvertor;
  TRef<TFFVideoFormatConvertor> fBGRAConvertor;
};

// The decoding threads of a clip that feeds an encoder (a frame rate or bit
// rate of 0 or below: unknown): enough that the clip decodes at least eight
// times as fast as it plays, so the encoder's look-ahead (some two seconds
// of frames) fills within a quarter second of the start and decoding never
// holds the encoder back; two at least, as many as the processors at most
// (the decoder itself takes eight at most).
// One processor decodes H.264 in about 2 ms a megapixel and 17 ms a
// megabit: a flat 1080p25 clip of 5 Mbit/s costs 0.19 s a second (two
// threads), a camera's 50 Mbit/s clip a whole second (eight). Each frame
// thread holds a context and pictures of its own (about 8 MiB at 1080p), so
// a cheap clip keeps few.
int32_t FeedingDecodingThreads(TPoint frameSize, double frameRate, int64_t bitRate, int32_t processors);

// The hardware decoders of the process: at most kMaxHardwareSlots at once.
// Acquiring answers false, taking nothing, when all are in use.
bool AcquireHardwareSlot();
void ReleaseHardwareSlot();
int32_t HardwareSlotsInUse();

// The file of the filter presets: the bundle's Resources folder +
// "/videofilters.ini" unless VideoFilterPresetsFile names another.
extern UString VideoFilterPresetsFile;
UString VideoFilterPresetsPath();

// A path as one value of a filter option inside a filter-graph description:
// quoted for the option parser, then escaped for the graph parser, so that
// FFmpeg reads back exactly the path.
UString EscapeFilterPath(const UString& path);

// The transform file of a source file, keyed by the name exactly as given:
// a new "{GUID}.trf" in the process's transform folder on first request, the
// same path afterwards. Thread-safe.
UString TrfFileName(const UString& fileName);

// Called with the preview (refreshed every tenth frame) and the progress
// (frames analysed / frames wanted); answers false to stop.
using TStabilizationCallback = bool (*)(void* userData, TBitmap* preview, double progress);

// Runs frames firstFrame..lastFrame of the file through the detection filter
// (detectPrefix followed by the escaped trfPath: the filter writes the
// transforms there). Answers the callback's last answer (true without one),
// false when the file does not open.
bool AnalyzeStabilization(const UString& fileName, const UString& trfPath, const UString& detectPrefix, TPoint size,
                          int32_t firstFrame, int32_t lastFrame, TStabilizationCallback callback, void* userData);

// Why a file gives no video the show can draw, said for a user; empty when
// it reads as a video with a frame size. FFmpeg's own words
// follow what failed where it gave some ("Cannot read the file: moov atom
// not found"). A file that does not read is opened again to find out why.
UString VideoSourceProblem(const UString& fileName);

// Installs the factory hook at the bottom of the chain; finalisation takes
// it out and forgets the transform files.
void InitializeFFMpegVideoSource2();
void FinalizeFFMpegVideoSource2();

}  // namespace tamrel
