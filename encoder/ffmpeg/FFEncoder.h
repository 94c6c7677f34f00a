// The FFmpeg encoder: TFFEncoder writes a video file, an audio file or a
// video file with sound into the program's own stream, one step per Encode
// call, interleaving the two streams by their time stamps; TFFAudioResampler
// turns the caller's samples into the audio encoder's format.
//
// The caller fills the settings, calls OpenFile, then Encode until it has
// delivered everything, and CloseFile, which drains both encoders and writes
// the trailer. Failures are answered false and written to the log with fixed
// texts; nothing is shown to the user.
#pragma once

#include <cstdint>
#include <vector>
#include <memory>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "media/ffmpeg/FFHolder.h"

struct AVCodec;
struct AVCodecContext;
struct AVCodecParameters;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVOutputFormat;
struct AVPacket;
struct AVStream;
struct SwrContext;

namespace tamrel {

class TCommandLine;
class TStream;
class TFFEncoder;


// Fills the encoder's VideoFrame (allocated in the codec's pixel format and
// size) with the picture of the index (0 first), or hands over a picture of
// its own with SendPictureOf; false: no picture, nothing is sent.
using TVideoFrameProc = TMethod<bool(TFFEncoder* encoder, AVFrame* frame, int32_t index)>;
// Fills the buffer with up to count bytes of input samples; answers how many
// it wrote, negative on failure.
using TAudioDataProc = TMethod<int32_t(TFFEncoder* encoder, uint8_t* buffer, int32_t count)>;

class TFFAudioResampler : public TRefObject {
public:
  void Cleanup() override;

  // Fills in the unset values (stereo, 44100 Hz, 16-bit in, planar float
  // out) and makes the converter; false when already made, without
  // OutFrame, or when libswresample refuses the formats (logged).
  bool Init();
  // Converts OutFrame's nb_samples input samples from InputData into
  // OutFrame; the bytes produced, 0 on failure (logged). Output the
  // converter still holds back is filled with silence.
  int32_t Resample();

  TFFHolder<::SwrContext> SwrContext;
  const uint8_t* InputData = nullptr;
  int64_t InChannelLayout = 0;
  int32_t InSampleRate = 0;
  int32_t InChannels = 0;
  int32_t InSampleFormat = -1;
  int64_t OutChannelLayout = 0;
  int32_t OutSampleRate = 0;
  int32_t OutChannels = 0;
  int32_t OutSampleFormat = -1;
  AVFrame* OutFrame = nullptr;
};

class TFFEncoder : public TRefObject {
public:
  enum TMode : uint8_t { kVideoOnly = 0, kAudioOnly = 1, kVideoAndAudio = 2 };
  static constexpr int32_t kIoBufferSize = 32832;

  // Masks the thread's floating-point exceptions and loads FFmpeg.
  TFFEncoder();
  // Closes an open output with its trailer.
  void Cleanup() override;

  // Opens the container that the file name's extension chooses over the
  // stream (kept alive by the caller until CloseFile), adds the streams of
  // the mode with their codec options ('-name value' texts) and writes the
  // header when asked. False on the first failure (logged); the output then
  // stays open for CloseFile or the release to free.
  bool OpenFile(TStream* stream, const UString& fileName, const UString& videoOptions, const UString& audioOptions,
                uint8_t mode, bool writeHeader);
  // Finishing: drains the encoders and writes the trailer (only after a
  // written header and when both encoders opened); then frees the output.
  // Without finishing (an output that is given up) what the encoders still
  // hold is dropped at once: a slow codec's backlog would otherwise be
  // encoded for nothing. Nothing happens when no output is open.
  void CloseFile(bool finish);

  // One step: a video frame, or a block of sound when the video is ahead.
  // False when a callback failed, and from the first failure of the encoders
  // or of the output on (IsFailed).
  bool Encode();
  // Sends a frame (nil: drains the encoder) and writes at most one packet
  // of it.
  bool EncodeVideoEx(AVFrame* frame);
  bool EncodeAudioEx(AVFrame* frame);
  bool EncodeVideoFrame();
  bool EncodeAudioFrame();
  // Fills AudioFrame from OnAudioData through the resampler.
  bool FetchAudio();
  // From the video callback: this step sends the picture's planes (of
  // VideoFrame's format and size) by reference instead of VideoFrame, with
  // none of its side data, type or tags; the caller's frame may go at once.
  // False, and VideoFrame goes, for another format or size.
  bool SendPictureOf(const AVFrame* picture);

  // True once sending, receiving or writing failed (the file is damaged or
  // incomplete), or the opening failed; cleared by the next OpenFile.
  bool IsFailed() const { return fFailed; }
  // What failed first, in FFmpeg's words where it gave a code ("avcodec_open2(video)
  // failed: Invalid argument"); empty while nothing failed. Cleared by the next OpenFile.
  const UString& FailureText() const { return fFailureText; }

  // --- State of an open output
  TStream* OutputStream = nullptr;
  bool Opened = false;
  UString FileName;
  TFFHolder<AVFormatContext> FormatContext;
  // The custom I/O context; it owns its buffer.
  TFFHolder<AVIOContext> IoContext;
  uint8_t Mode = kVideoOnly;

  AVStream* VideoStream = nullptr;
  const AVOutputFormat* OutputFormat = nullptr;
  TFFHolder<AVCodecContext> VideoContext;
  const AVCodec* VideoCodec = nullptr;
  AVCodecParameters* VideoParams = nullptr;
  bool VideoOpenFailed = false;
  TFFHolder<AVFrame> VideoFrame;
  TFFHolder<AVPacket> VideoPacket;
  bool VideoPacketReset = false;
  int64_t LastVideoPts = 0;
  int32_t VideoFramesSent = 0;
  bool VideoNeedsFlush = false;
  TRef<TCommandLine> VideoOptions;

  AVStream* AudioStream = nullptr;
  TFFHolder<AVCodecContext> AudioContext;
  AVCodecParameters* AudioParams = nullptr;
  const AVCodec* AudioCodec = nullptr;
  bool AudioOpenFailed = false;
  TFFHolder<AVFrame> AudioFrame;
  TFFHolder<AVPacket> AudioPacket;
  bool AudioPacketReset = false;
  int32_t AudioFrameBytes = 0;
  int64_t LastAudioPts = 0;
  int32_t AudioFramesSent = 0;
  TRef<TFFAudioResampler> Resampler;
  TFFHolder<uint8_t> InputBuffer;
  int32_t InputBufferSize = 0;
  bool AudioNeedsFlush = false;
  TRef<TCommandLine> AudioOptions;

  // --- Settings, given before OpenFile
  UString VideoCodecName;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t VideoBitRate = 0;  // bit/s; 0 for constant quality
  int32_t PixelFormat = 0;   // AVPixelFormat: 0 planar YUV 4:2:0, 23 NV12
  // The frames' limited-range YUV is BT.601 (else BT.709); the stream's
  // colour tags say so.
  bool Rec601 = false;
  int32_t FrameRateNum = 0;
  int32_t FrameRateDen = 1;
  UString AudioCodecName;
  int32_t AudioBitRate = 0;
  int32_t SampleRate = 44100;
  int32_t ChannelLayout = 3;  // FFmpeg channel mask
  int64_t InputChannelLayout = 0;
  int32_t InputSampleRate = 0;
  int32_t InputChannels = 0;
  int32_t InputSampleFormat = -1;
  TVideoFrameProc OnVideoFrame;
  TAudioDataProc OnAudioData;

private:
  bool CreateOutput();
  bool AddVideoStream();
  bool AddAudioStream();
  bool AllocateVideoFrame();
  // A black picture of the codec's format and size; nil (logged) when
  // there is no memory.
  TFFHolder<AVFrame> NewVideoFrame();
  // Makes VideoFrame one the encoder holds no reference to: as it is, or
  // swapped for a kept frame the encoder has let go of, or for a new one
  // kept from then on. Nothing is copied: the callback fills the whole
  // picture.
  bool UnheldVideoFrame();
  bool AllocateAudioFrame();
  void ApplyOptions(AVCodecContext* context, const TCommandLine* options);
  bool VideoStep();
  bool AudioStep();
  bool VideoIsAhead() const;
  // Logs the text followed by the code and keeps the failure.
  bool Failure(const UString& text, int32_t code);
  // Logs why a step cannot go on and keeps the first such text; false.
  bool Refusal(const UString& text);
  bool Refusal(const UString& text, int32_t code);

  bool fHeaderWritten = false;
  bool fFailed = false;
  UString fFailureText;
  // The planes SendPictureOf referenced for the current step; empty otherwise.
  TFFHolder<AVFrame> fBorrowed;
  // Pictures sent earlier that an encoder which keeps its input (B-frames,
  // frame threads) may still hold: as many as it holds at most, made once
  // for the output and reused as it lets go of them.
  std::vector<TFFHolder<AVFrame>> fSentVideoFrames;
};

}  // namespace tamrel
