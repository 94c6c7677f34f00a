// TFFMpegAudio decodes the audio stream of one media file into interleaved
// PCM of a fixed output format (16-bit stereo at 44100 Hz unless told to
// keep the file's rate and mono), converting frames with libswresample where
// they differ, and seeks by time. It belongs with the input and the loader
// of FFMpegDll2 and lives in its own pair, as the video decoder does.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "media/ffmpeg/FFMpegDll2.h"

struct AVCodecContext;
struct AVFrame;
struct SwrContext;

namespace tamrel {

class TStream;

// Facts of one audio stream.
struct TAudioStreamInfo {
  UString Language;
  UString CodecName;
  int64_t StartTime = -1, StartTimeUs = -1;  // stream time base, microseconds
  int64_t Duration = -1, DurationUs = -1;
  int32_t BitRate = -1, Channels = -1, SampleRate = -1;
  int32_t SampleFormat = -1;  // FFmpeg's
};

// The input format the resampler was made for.
struct TAudioParam {
  int32_t SampleRate = -1;
  int32_t Channels = -1;
  uint64_t ChannelLayout = 0;  // FFmpeg channel mask; 0 for an unordered layout
  int32_t SampleFormat = -1;
  SwrContext* Resampler = nullptr;
};

// Hands every frame the decoder holds to append, each at the offset after
// the bytes appended before: the frame in hand first, then one per receive,
// until receive answers a negative code (EAGAIN once the packet is used up).
// Returns the code that ended it, an append failure's included; appended is
// the byte count appended.
template <class Receive, class Append>
int32_t AppendDecodedFrames(Receive&& receive, Append&& append, int32_t& appended) {
  appended = 0;
  for (;;) {
    const int32_t length = append(appended);
    if (length < 0) return length;
    appended += length;
    const int32_t code = receive();
    if (code < 0) return code;
  }
}

class TFFMpegAudio : public TRefObject {
public:
  // The default output: signed 16-bit interleaved stereo at 44100 Hz.
  static constexpr int32_t kDefaultChannels = 2;
  static constexpr int32_t kDefaultSampleRate = 44100;
  static constexpr int32_t kDefaultSampleFormat = 1;

  TFFMpegAudio();
  void Cleanup() override;

  // Closes, opens the input over the stream (kept alive by the caller while
  // open) and analyses it. keepSourceFormat: the output keeps the default
  // stream's rate, and mono for a mono stream.
  bool Open(TStream* stream, const UString& fileName, bool keepSourceFormat);
  void Close();
  // Index -1: the default stream; other indexes past the streams or not
  // audio leave the initial values.
  void GetAudioStreamInfo(TAudioStreamInfo& info, int32_t index = -1);
  void GetFileInfo(TFileStreamInfo& info) const;
  // The next block of decoded audio: every frame of the next packet, from
  // offset 0 of OutputBuffer, LastAppendSize bytes.
  bool DecodeBlock();
  // Microseconds from the stream start; decodes up to the block that
  // reaches the time.
  bool SeekToTime(int64_t time);

  TRef<TFFAVStream> Input;
  int32_t StreamCount = -1;
  int64_t Duration = 0;  // of the container, microseconds
  AVCodecContext* Decoder = nullptr;
  int32_t AudioStreamCount = -1;
  int32_t FirstAudioStream = -1;
  int32_t SelectedStream = -1;

  int32_t OutChannels = 0;
  int32_t OutSampleRate = 0;
  int32_t OutSampleFormat = -1;
  int32_t BytesPerSample = 0;
  int32_t BytesPerSecond = 0;

  int64_t FrameTime;  // microseconds from the stream start
  int64_t PacketDTS;
  int64_t PacketPTS;
  int32_t PacketStreamIndex = -1;
  bool HasData = false;
  uint8_t* Data = nullptr;
  int32_t DataSize = 0;
  int64_t DataDurationUs;

  int32_t ReqChannels = kDefaultChannels;
  int32_t ReqSampleRate = kDefaultSampleRate;
  int32_t ReqSampleFormat = kDefaultSampleFormat;

  TAudioParam ResamplerInput;
  AVFrame* DecodeFrame = nullptr;
  uint64_t OutChannelLayout = 0;  // of ReqChannels, made on first use
  uint8_t* OutputBuffer = nullptr;
  int32_t OutputCapacity = 0;
  int32_t LastAppendSize = 0;  // negative on error
  uint8_t* ResampleBuffer = nullptr;
  uint32_t ResampleBufferSize = 0;
  int32_t SeekStreamIndex = -1;
  TAudioStreamInfo StreamInfo;
  int32_t DecodeCount = 0;

private:
  void Analyse();
  void ResetOutputFormat();
  bool SelectStream(int32_t& index);
  bool OpenAudioDecoder();
  void CloseDecoder();
  void FreeResampler();
  void StampFrameTime();
  // Appends the decoded frame at the offset; its byte length, or negative.
  int32_t AppendFrame(const AVFrame& frame, int32_t offset);
  int32_t ConvertFrame(const AVFrame& frame, const uint8_t*& bytes);
  bool IsMP2Stream() const;

  bool fDecoderFailed = false;  // until the next open: no audio to decode
};

}  // namespace tamrel
