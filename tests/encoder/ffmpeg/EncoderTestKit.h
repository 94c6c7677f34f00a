// What the encoder tests share: a caller that feeds TFFEncoder with flat
// colour frames and a sine tone through its two callbacks, the file it
// writes in a private folder, and ffprobe and the ffmpeg tool to read the
// file back.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/streams/kxStream.h"
#include "encoder/ffmpeg/FFEncoder.h"

struct AVFrame;

namespace tamrel {

// A folder of its own under the temporary folder, removed with its files.
class TTempFolder {
public:
  TTempFolder();
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  std::string File(const std::string& name) const { return fPath + "/" + name; }

private:
  std::string fPath;
};

struct TYUV {
  int32_t Y, U, V;
};

// The caller's side of an encode: frame i is flat colour ColourOf(i) (or a
// pattern that changes with i), the sound is a 16-bit stereo sine at 44100 Hz
// that starts at ToneStart seconds and ends at SoundSeconds; the samples run
// out there (a short read, then 0). Records the order of the steps.
class TEncodeFeed {
public:
  static constexpr int32_t kSampleRate = 44100;
  static constexpr double kAmplitude = 0.5;

  int32_t Frames = 60;
  double ToneHz = 440;
  double ToneStart = 0;
  double SoundSeconds = 2;
  // Frames from this index on take the colour of ChangeColour (sync test).
  int32_t ChangeAt = -1;
  TYUV ChangeColour{};
  // Frames carry a per-pixel pattern instead of a flat colour.
  bool Patterned = false;

  static TYUV ColourOf(int32_t index);
  // The pattern value of plane p at (x, y) in frame i.
  static uint8_t PatternOf(int32_t plane, int32_t x, int32_t y, int32_t index);
  TYUV ExpectedColour(int32_t index) const;

  // Installs the callbacks on the encoder, for the encoder's input format.
  void Attach(TFFEncoder& encoder);
  // Steps until every frame (video modes) or all the sound (audio only) was
  // delivered or a step failed for good, then closes the file.
  void Run(TFFEncoder& encoder);

  int32_t FramesDelivered = 0;
  int64_t SamplesDelivered = 0;
  // 'V' or 'A' per callback call, in order.
  std::string Steps;
  // LastVideoPts at each audio callback.
  std::vector<int64_t> VideoPtsAtAudio;

private:
  bool FillFrame(TFFEncoder* encoder, AVFrame* frame, int32_t index);
  int32_t FillSound(TFFEncoder* encoder, uint8_t* buffer, int32_t count);
  int64_t TotalSamples() const;
};

// A new file at path, opened for writing.
TRef<TStream> WriteStream(const std::string& path);
// An encoder of 320 x 240 at 30/1 with the video codec and aac.
TRef<TFFEncoder> Mp4Encoder(const char16_t* videoCodec = u"libx264");

// Writes succeed up to a limit, then raise, as a full disk would.
class TFullStream : public TMemoryStream {
public:
  explicit TFullStream(int64_t limit) : fLimit(limit) {}
  int32_t WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) override {
    if (GetPosition() + count > fLimit) throw EStreamWriteError("the disk is full");
    return TMemoryStream::WriteData(buffer, offset, count);
  }

private:
  int64_t fLimit;
};

// Runs a program of the ffmpeg suite without a shell; its standard output,
// empty when it fails.
std::string RunToolOutput(const std::vector<std::string>& argv, bool* ok = nullptr);

// ffprobe's facts of each stream (-count_frames), as key=value maps.
std::vector<std::map<std::string, std::string>> ProbeStreams(const std::string& path);
// ffprobe's key-frame flag of every video frame.
std::vector<bool> ProbeKeyFrames(const std::string& path);

// The tool's decoding of the video into raw frames of the format
// ("yuv420p", "nv12"), one vector per frame.
std::vector<std::vector<uint8_t>> DecodeVideo(const std::string& path, int32_t width, int32_t height,
                                              const std::string& pixelFormat = "yuv420p");
// The tool's decoding of the sound as 16-bit stereo at 44100 Hz, gaps
// before the first sample filled from time 0.
std::vector<int16_t> DecodeSound(const std::string& path);

// The mean of a plane of a yuv420p frame (0 Y, 1 U, 2 V).
double PlaneMean(const std::vector<uint8_t>& frame, int32_t width, int32_t height, int32_t plane);
// Zero crossings of the left channel per second over [from, to) seconds / 2.
double ToneFrequency(const std::vector<int16_t>& stereo, double from, double to);
// The first sample frame whose left channel exceeds a tenth of the tone.
int64_t ToneOnset(const std::vector<int16_t>& stereo);

}  // namespace tamrel
