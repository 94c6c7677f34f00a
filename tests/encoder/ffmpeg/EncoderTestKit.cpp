/*
 * Implements the helpers the encoder tests share. TEncodeFeed answers TFFEncoder's video and audio
 * callbacks with computed frames and a sine tone, counts what it delivered, and records the order
 * of the calls. The tool functions spawn ffprobe and the ffmpeg tool to read the written file back
 * as stream facts, key-frame flags, raw frames and 16-bit samples. Attach must come before Run,
 * because Run only steps the encoder and relies on the callbacks to advance FramesDelivered and
 * SamplesDelivered. PlaneMean, ToneFrequency and ToneOnset turn the decoded data into numbers that
 * tests compare with ExpectedColour and the tone settings.
 */
#include "tests/encoder/ffmpeg/EncoderTestKit.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <sstream>

#include "core/files/kpFileUtils.h"
#include "core/streams/kpFileStream.h"
#include "media/ffmpeg/FFmpegApi.h"
#include "tests/kits/media/FFmpegTool.h"
#include "tests/kits/media/MediaFixtures.h"

namespace tamrel {

// --- TTempFolder --------------------------------------------------------------

TTempFolder::TTempFolder() {
  // mkdtemp replaces the trailing XXXXXX in place, so the string's own buffer is passed; if it
  // fails, fPath stays empty and the destructor removes nothing.
  std::string pattern = (std::filesystem::temp_directory_path() / "tamrel-encoder-XXXXXX").string();
  if (::mkdtemp(pattern.data())) fPath = pattern;
}

TTempFolder::~TTempFolder() {
  // The error_code overload keeps remove_all from throwing out of a destructor.
  std::error_code error;
  if (!fPath.empty()) std::filesystem::remove_all(fPath, error);
}

// --- TEncodeFeed -----------------------------------------------------------------

TYUV TEncodeFeed::ColourOf(int32_t index) { return {16 + 3 * index, 60 + 2 * index, 200 - 2 * index}; }

// Mixes x, y, frame index and plane so that neighbouring pixels, planes and frames differ; % 220
// plus 16 keeps every value in 16..235. Example: plane 0, x 1, y 2, index 0 gives 7 + 6 + 2 = 15,
// so 31.
uint8_t TEncodeFeed::PatternOf(int32_t plane, int32_t x, int32_t y, int32_t index) {
  return static_cast<uint8_t>(16 + (x * 7 + y * 3 + index * 11 + plane * 50 + (x * y) % 13) % 220);
}

// With ChangeAt set, every frame before it shows ColourOf(0) and every frame from it on shows
// ChangeColour, so there is one step change; for ChangeAt 30, index 29 gives ColourOf(0) and index
// 30 gives ChangeColour. Without ChangeAt, each frame has its own ColourOf(index).
TYUV TEncodeFeed::ExpectedColour(int32_t index) const {
  return ChangeAt >= 0 && index >= ChangeAt ? ChangeColour : ColourOf(ChangeAt >= 0 ? 0 : index);
}

void TEncodeFeed::Attach(TFFEncoder& encoder) {
  encoder.OnVideoFrame = TVideoFrameProc::Bind<&TEncodeFeed::FillFrame>(this);
  encoder.OnAudioData = TAudioDataProc::Bind<&TEncodeFeed::FillSound>(this);
  // These input settings must describe what FillSound writes: two interleaved 16-bit channels at
  // kSampleRate.
  encoder.InputChannelLayout = 3;
  encoder.InputChannels = 2;
  encoder.InputSampleRate = kSampleRate;
  encoder.InputSampleFormat = AV_SAMPLE_FMT_S16;
}

void TEncodeFeed::Run(TFFEncoder& encoder) {
  const bool audioOnly = encoder.Mode == TFFEncoder::kAudioOnly;
  // The guard caps the run at 100000 steps so a feed that never finishes cannot hang a test; an
  // Encode that answers false without the encoder being failed keeps the loop stepping.
  for (int32_t guard = 0; guard < 100000; ++guard) {
    if (audioOnly ? SamplesDelivered >= TotalSamples() : FramesDelivered >= Frames) break;
    if (!encoder.Encode() && encoder.IsFailed()) break;
  }
  // Closes with true even after a failed step, so the file is always finished the same way.
  encoder.CloseFile(true);
}

// For SoundSeconds 2 this is llround(88200) = 88200 sample frames.
int64_t TEncodeFeed::TotalSamples() const { return std::llround(SoundSeconds * kSampleRate); }

bool TEncodeFeed::FillFrame(TFFEncoder*, AVFrame* frame, int32_t index) {
  Steps += 'V';
  // The call is recorded in Steps before the check, so calls past the last frame still show; false
  // tells the encoder there is no picture.
  if (index >= Frames) return false;
  const TYUV colour = ExpectedColour(index);
  // NV12 interleaves U and V in plane 1 and YUV422P keeps full-height chroma; any other format is
  // filled as three planes with half-height chroma. Chroma width is halved in every case.
  const bool nv12 = frame->format == AV_PIX_FMT_NV12;
  const bool chromaFullHeight = frame->format == AV_PIX_FMT_YUV422P;
  const int32_t chromaWidth = frame->width / 2;
  const int32_t chromaHeight = chromaFullHeight ? frame->height : frame->height / 2;
  // Rows are addressed through linesize, not width, because planes may be padded.
  for (int32_t y = 0; y < frame->height; ++y)
    for (int32_t x = 0; x < frame->width; ++x)
      frame->data[0][y * frame->linesize[0] + x] =
          Patterned ? PatternOf(0, x, y, index) : static_cast<uint8_t>(colour.Y);
  for (int32_t y = 0; y < chromaHeight; ++y)
    for (int32_t x = 0; x < chromaWidth; ++x) {
      const uint8_t u = Patterned ? PatternOf(1, x, y, index) : static_cast<uint8_t>(colour.U);
      const uint8_t v = Patterned ? PatternOf(2, x, y, index) : static_cast<uint8_t>(colour.V);
      if (nv12) {
        frame->data[1][y * frame->linesize[1] + 2 * x] = u;
        frame->data[1][y * frame->linesize[1] + 2 * x + 1] = v;
      } else {
        frame->data[1][y * frame->linesize[1] + x] = u;
        frame->data[2][y * frame->linesize[2] + x] = v;
      }
    }
  ++FramesDelivered;
  return true;
}

// count is in bytes and each stereo S16 sample frame takes 4. The clamp gives 0 once all the sound
// is out, so a short read is followed by 0. Example: count 4096 wants 1024 frames; with 500 left
// it returns 2000.
int32_t TEncodeFeed::FillSound(TFFEncoder* encoder, uint8_t* buffer, int32_t count) {
  Steps += 'A';
  VideoPtsAtAudio.push_back(encoder->LastVideoPts);
  const int64_t wanted = count / 4;
  const int64_t given = std::clamp<int64_t>(TotalSamples() - SamplesDelivered, 0, wanted);
  auto* samples = reinterpret_cast<int16_t*>(buffer);
  for (int64_t i = 0; i < given; ++i) {
    // Time is taken from the absolute sample position, so the sine runs on without a jump across
    // calls.
    const double t = static_cast<double>(SamplesDelivered + i) / kSampleRate;
    const double value =
        t < ToneStart ? 0 : kAmplitude * 32767 * std::sin(2 * std::numbers::pi * ToneHz * (t - ToneStart));
    // Both channels get the same value, with a peak of lround(0.5 * 32767) = 16384.
    samples[2 * i] = samples[2 * i + 1] = static_cast<int16_t>(std::lround(value));
  }
  SamplesDelivered += given;
  return static_cast<int32_t>(given * 4);
}

// --- The tools -------------------------------------------------------------------

std::string RunToolOutput(const std::vector<std::string>& args, bool* ok) {
  // ok stays false on every early return.
  if (ok) *ok = false;
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> all = args;
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  std::string output;
  char chunk[4096];
  ssize_t got;
  // Retries reads interrupted by a signal and stops at end of file or another error; it is skipped
  // entirely when the spawn failed.
  while (spawned == 0 && ((got = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR)))
    if (got > 0) output.append(chunk, static_cast<size_t>(got));
  ::close(pipeEnds[0]);
  if (spawned != 0) return {};
  int status = 0;
  // Reaps the child, retrying on EINTR. ok is true only for a normal exit with status 0, but the
  // output is returned whatever the exit status.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return {};
  if (ok) *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return output;
}

std::vector<std::map<std::string, std::string>> ProbeStreams(const std::string& path) {
  const std::string entries =
      "stream=index,codec_name,codec_type,pix_fmt,color_range,color_space,color_primaries,color_transfer,"
      "r_frame_rate,nb_read_frames,sample_rate,channels,start_time,duration";
  std::istringstream lines(RunToolOutput(
      {"ffprobe", "-v", "error", "-count_frames", "-show_entries", entries, "-of", "default=noprint_wrappers=1", path}));
  std::vector<std::map<std::string, std::string>> streams;
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    // Lines without '=' and any lines before the first index are dropped.
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    if (key == "index") streams.emplace_back();
    if (!streams.empty()) streams.back()[key] = line.substr(equals + 1);
  }
  return streams;
}

std::vector<bool> ProbeKeyFrames(const std::string& path) {
  std::istringstream lines(RunToolOutput(
      {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=key_frame", "-of", "csv=p=0", path}));
  std::vector<bool> keys;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) keys.push_back(line[0] == '1');
  return keys;
}

std::vector<std::vector<uint8_t>> DecodeVideo(const std::string& path, int32_t width, int32_t height,
                                              const std::string& pixelFormat) {
  TTempFolder folder;
  const std::string raw = folder.File("video.raw");
  // Raw video is frames back to back. yuv422p takes width * height * 2 bytes per frame and other
  // formats take 3/2 of that (320 x 240 gives 115200); a trailing partial frame is dropped.
  if (!RunFFmpegTool({"-i", path, "-map", "0:v:0", "-f", "rawvideo", "-pix_fmt", pixelFormat, raw})) return {};
  const std::vector<uint8_t> bytes = FileBytes(raw);
  const size_t frameSize = pixelFormat == "yuv422p" ? static_cast<size_t>(width) * height * 2
                                                    : static_cast<size_t>(width) * height * 3 / 2;
  std::vector<std::vector<uint8_t>> frames;
  for (size_t at = 0; at + frameSize <= bytes.size(); at += frameSize)
    frames.emplace_back(bytes.begin() + static_cast<ptrdiff_t>(at), bytes.begin() + static_cast<ptrdiff_t>(at + frameSize));
  return frames;
}

std::vector<int16_t> DecodeSound(const std::string& path) {
  TTempFolder folder;
  const std::string raw = folder.File("sound.raw");
  // aresample with async=1 and first_pts=0 pads from time 0, so sample indices are times from the
  // start of the file, which ToneOnset relies on.
  if (!RunFFmpegTool({"-i", path, "-map", "0:a:0", "-af", "aresample=async=1:first_pts=0", "-f", "s16le", "-ac", "2",
                      "-ar", "44100", raw}))
    return {};
  const std::vector<uint8_t> bytes = FileBytes(raw);
  // An odd trailing byte is dropped; the bytes are copied as they are, so the values are right on
  // a little-endian host.
  std::vector<int16_t> samples(bytes.size() / 2);
  std::copy_n(bytes.begin(), samples.size() * 2, reinterpret_cast<uint8_t*>(samples.data()));
  return samples;
}

double PlaneMean(const std::vector<uint8_t>& frame, int32_t width, int32_t height, int32_t plane) {
  const size_t lumaSize = static_cast<size_t>(width) * height;
  const size_t chromaSize = lumaSize / 4;
  // The planes lie as Y, then U, then V, each chroma plane a quarter of luma; for 320 x 240, U
  // starts at 76800 and spans 19200. The sum is divided by the full plane size even when the frame
  // is shorter.
  const size_t start = plane == 0 ? 0 : lumaSize + (plane - 1) * chromaSize;
  const size_t size = plane == 0 ? lumaSize : chromaSize;
  double sum = 0;
  for (size_t i = start; i < start + size && i < frame.size(); ++i) sum += frame[i];
  return sum / static_cast<double>(size);
}

// Each cycle of the left channel crosses zero twice, so crossings / 2 divided by the span in
// seconds gives Hz. Example: 440 Hz over 2.6 s gives about 2288 crossings, hence 440. last is
// clamped to the samples that are present.
double ToneFrequency(const std::vector<int16_t>& stereo, double from, double to) {
  const size_t first = static_cast<size_t>(from * TEncodeFeed::kSampleRate);
  const size_t last = std::min(stereo.size() / 2, static_cast<size_t>(to * TEncodeFeed::kSampleRate));
  int32_t crossings = 0;
  for (size_t i = first + 1; i < last; ++i)
    if ((stereo[2 * (i - 1)] < 0) != (stereo[2 * i] < 0)) ++crossings;
  return crossings / 2.0 / (static_cast<double>(last - first) / TEncodeFeed::kSampleRate);
}

int64_t ToneOnset(const std::vector<int16_t>& stereo) {
  // About 1638, a tenth of the feed's peak; the result is a sample-frame index, or -1 if no sample
  // rises above it.
  const double threshold = 0.1 * TEncodeFeed::kAmplitude * 32767;
  for (size_t i = 0; i < stereo.size() / 2; ++i)
    if (std::abs(stereo[2 * i]) > threshold) return static_cast<int64_t>(i);
  return -1;
}

TRef<TStream> WriteStream(const std::string& path) {
  return TFileStream::CreateOpen(FromFileSystemName(path), am_ReadWrite, dm_DenyNone, om_CreateAlways);
}

// Settings not set here, such as bit rate and pixel format, keep the encoder's defaults unless a
// test sets them.
TRef<TFFEncoder> Mp4Encoder(const char16_t* videoCodec) {
  TRef<TFFEncoder> encoder = MakeRef<TFFEncoder>();
  encoder->VideoCodecName = videoCodec;
  encoder->AudioCodecName = u"aac";
  encoder->Width = 320;
  encoder->Height = 240;
  encoder->FrameRateNum = 30;
  encoder->FrameRateDen = 1;
  encoder->AudioBitRate = 128000;
  return encoder;
}

}  // namespace tamrel
