// TFFMpegVideo decodes the video stream of one media file into frames in
// system memory: stream facts, frames in time order with times in
// microseconds, an optional FFmpeg filter graph, the shared hardware device
// and seeking by time. It belongs with the input and the loader of
// FFMpegDll2 and lives in its own pair to keep that unit small.
#pragma once

#include <cstdint>
#include <string>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/ffmpeg/FFMpegUtils2.h"

struct AVCodecContext;
struct AVFilter;
struct AVFilterContext;
struct AVFilterGraph;
struct AVFilterInOut;
struct AVFrame;
struct AVFrameSideData;

namespace tamrel {

class TBitmap;
class TStream;

struct TRational32 {
  int32_t Num = 0;
  int32_t Den = 1;
};

// Facts of one video stream.
struct TVideoStreamInfo {
  UString Language;
  int32_t CodecID = 0;
  UString CodecName;  // "H.264", "MPEG2", "VP9", "MPEG4" ...
  int64_t StartTime = -1, StartTimeUs = -1;
  int64_t Duration = -1, DurationUs = -1;
  int32_t BitRate = -1, Height = -1, Width = -1;
  float SampleAspect = -1.0f, DisplayAspect = -1.0f;
  TRational32 SampleAspectRatio, DisplayAspectRatio;
  int32_t PixelFormat = -1;
  int32_t BitDepth = 0;
  int32_t ColorSpace = 0, ColorPrimaries = 1, ColorTransfer = 2;
  TRational32 FrameRate;
  bool HasAlpha = false;
  int32_t Rotation = 0;  // clockwise degrees, 0..359
};

namespace FFMpegVideo {
// Facts of the last delivered frame (not the frame source's record of the
// same name).
struct TFrameInfo {
  int32_t PixelFormat = -1, Width = -1, Height = -1;
  bool KeyFrame = false, InterlacedFrame = false, TopFieldFirst = false;
  int32_t PictureType = -1;
  int64_t FrameTime;  // microseconds from the stream start
  int64_t PacketDTS, PacketPTS;
  int32_t PacketStreamIndex = -1;
  int64_t PacketPos = -1;
  bool Valid = false;
  TFrameInfo();
};
}  // namespace FFMpegVideo

// The videos opened in the process so far (every Open counts): how tests
// see that a file is opened once where once serves.
int64_t VideoOpenCount();

class TFFMpegVideo : public TRefObject {
public:
  static constexpr const char* kEqualiserFallback = "eq=contrast=1.9:brightness=0.7";

  // The decoder shares the device (the process's unless another is given).
  explicit TFFMpegVideo(THWDeviceState& device = HWDevice());
  void Cleanup() override;

  // Closes, opens the input over the stream (kept alive by the caller while
  // open) and analyses it. Set FilterDescription, HwRequested and
  // ThreadsRequested before the first decode.
  bool Open(TStream* stream, const UString& fileName);
  void Close();
  // Index -1: the default stream. False (logged) for no or a wrong stream.
  bool GetVideoStreamInfo(TVideoStreamInfo& info, int32_t index = -1);
  void GetFileInfo(TFileStreamInfo& info) const;
  // The next frame; a frame earlier than minTime answers true without
  // becoming the output frame. At the end of the file it answers false and
  // the frame before stays the output.
  bool DecodeNextFrame(int64_t minTime);
  // A minTime below every frame's time: the first frame decoded after
  // opening or a seek becomes the output.
  static constexpr int64_t kFirstFrameTime = -2147483647;
  // Positions on the frame that starts within half a frame step of time.
  bool SeekToTime(int64_t time);
  bool AtEndOfFile() const;
  bool CopyToBitmap(TBitmap* bitmap);
  bool IsHighLoad() const;
  bool SupportsThreads() const;

  // The frame the copies read (nil until a frame is delivered).
  AVFrame* OutputFrameOf() const { return OutputFrame; }
  TFramePlanes OutputPlanes() const;
  int32_t HWDeviceUsers() const;

  TRef<TFFAVStream> Input;
  int32_t StreamCount = -1;
  int64_t Duration = 0;
  bool HwActive = false;
  bool HwLatched = false;
  int32_t ThreadCount = 0;
  int32_t SelectedStream = -1;
  AVCodecContext* Decoder = nullptr;
  FFMpegVideo::TFrameInfo FrameInfo;
  AVFrame* TransferFrame = nullptr;
  AVFrame* DecodeFrame = nullptr;
  AVFrame* FilterFrame = nullptr;
  AVFrame* CurrentFrame = nullptr;
  AVFrame* OutputFrame = nullptr;
  AVFrameSideData* MasteringDisplaySideData = nullptr;
  AVFrameSideData* ContentLightSideData = nullptr;
  const void* MasteringDisplay = nullptr;
  const void* ContentLight = nullptr;
  int32_t SeekStreamIndex = -1;
  int32_t FirstVideoStream = -1;
  int32_t VideoStreamCount = -1;
  int64_t FrameCount = 0;
  TVideoStreamInfo StreamInfo;
  TRef<TFFVideoFormatConvertor> Convertor;
  bool EndReached = false;
  // Why the last decode gave no frame, in FFmpeg's words where it gave a
  // code; empty after a decode that delivered one, and at the end of the file.
  UString ErrorText;
  // Calls since the decoder was made, seeks' own decodes included: what a
  // positioning cost (diagnostics and tests).
  int64_t DecodeCalls = 0;
  int64_t SeekCalls = 0;

  bool HwRequested = false;
  int32_t ThreadsRequested = 1;
  UString FilterDescription;

protected:
  // Loads the filter library; false when it is not there (frames then pass
  // unfiltered). Tests override it.
  virtual bool FilterLibraryReady();

private:
  void Analyse();
  bool SelectStream(int32_t& index);
  bool OpenVideoDecoder();
  // Logs why the decoder cannot open or decode and keeps it as ErrorText
  // (with FFmpeg's words for a code below 0); false.
  bool DecoderRefused(const UString& text, int code = 0);
  void CloseDecoder();
  bool BuildFilterGraph(const AVCodecContext* context, const std::string& description);
  void FreeFilterGraph();
  bool FilterCurrentFrame();
  void StampFrameTime();
  void UpdateFrameInfo(const AVFrame& decoded);
  // Drops the pointers to the output frame and its side data, not the frames.
  void ForgetOutput();
  void ClearFrameState();
  void LatchHardware();
  bool UsesHardware() const;

  THWDeviceState& fDevice;
  const AVFilter* fBufferFilter = nullptr;
  const AVFilter* fBufferSinkFilter = nullptr;
  AVFilterContext* fBufferSource = nullptr;
  AVFilterContext* fBufferSink = nullptr;
  AVFilterGraph* fFilterGraph = nullptr;
  // What the decoder hands out next, moved into DecodeFrame once it is a frame.
  AVFrame* fReceivedFrame = nullptr;
  char fSourceArgs[512] = {};
  std::string fFilterText;
  AVFilterInOut* fOutputs = nullptr;
  AVFilterInOut* fInputs = nullptr;
  bool fUnfiltered = false;  // no graph could be built: frames pass as they are
};

}  // namespace tamrel
