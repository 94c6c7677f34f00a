#include "tests/kits/media/MediaFixtures.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>

namespace tamrel {

namespace {

// The fixture's path, made by the maker when missing: written under a
// private name first and renamed into place; empty when making fails.
std::string MadeFixture(const std::string& name, const std::function<bool(const std::filesystem::path&)>& make) {
  const char* root = std::getenv("TAMREL_TEST_BINARY_DIR");
  const std::filesystem::path folder =
      std::filesystem::path(root ? root : std::filesystem::temp_directory_path().string()) / "media-fixtures";
  const std::filesystem::path target = folder / name;
  if (std::filesystem::exists(target)) return target.string();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // The private name keeps the extension: the tool picks the container by it.
  const std::filesystem::path partial = folder / ("partial-" + std::to_string(::getpid()) + "-" + name);
  if (!make(partial)) {
    std::filesystem::remove(partial, error);
    return {};
  }
  std::filesystem::rename(partial, target, error);
  return error ? std::string() : target.string();
}

}  // namespace

std::string MediaFixture(const std::string& name, const std::vector<std::string>& args) {
  return MadeFixture(name, [&](const std::filesystem::path& partial) {
    std::vector<std::string> all = args;
    all.push_back(partial.string());
    return RunFFmpegTool(all);
  });
}

std::string DamagedCopyFixture(const std::string& clip, const std::string& name) {
  if (clip.empty()) return {};
  return MadeFixture(name, [&](const std::filesystem::path& partial) {
    std::vector<uint8_t> bytes = FileBytes(clip);
    if (bytes.size() < 3) return false;
    std::mt19937 noise(kDamageSeed);
    for (size_t i = bytes.size() / 3; i < bytes.size() * 2 / 3; ++i) bytes[i] = static_cast<uint8_t>(noise());
    std::ofstream out(partial, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
  });
}

std::string KeyedClipFixture(bool withSound) {
  constexpr double kSeconds = 8;
  std::vector<std::string> args = TestPattern(176, 144, kSeconds);
  if (withSound) {
    const std::vector<std::string> tone = SineTone(kSeconds);
    args.insert(args.end(), tone.begin(), tone.end());
  }
  args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25"});
  if (withSound) args.insert(args.end(), {"-c:a", "aac", "-shortest"});
  return MediaFixture(withSound ? "keyed-8s-tone.mp4" : "keyed-8s.mp4", args);
}

std::vector<std::string> TestPattern(int width, int height, double seconds, double fps) {
  std::ostringstream rate;
  rate << fps;
  return {"-f", "lavfi", "-i",
          "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=" + rate.str() +
              ":duration=" + std::to_string(seconds)};
}

std::vector<std::string> SineTone(double seconds) {
  return {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds)};
}

std::string PatternWithToneFixture(const std::string& name, int width, int height, double seconds,
                                   const std::string& x264Preset, double fps, const std::string& videoFilter,
                                   const std::vector<std::string>& x264Options) {
  std::vector<std::string> args = TestPattern(width, height, seconds, fps);
  for (const std::string& option : SineTone(seconds)) args.push_back(option);
  if (!videoFilter.empty()) args.insert(args.end(), {"-vf", videoFilter});
  for (const std::string& option :
       {std::string("-c:v"), std::string("libx264"), std::string("-preset"), x264Preset, std::string("-pix_fmt"),
        std::string("yuv420p"), std::string("-c:a"), std::string("aac"), std::string("-shortest")})
    args.push_back(option);
  args.insert(args.end(), x264Options.begin(), x264Options.end());
  return MediaFixture(name, args);
}

namespace {

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

std::string H264Fixture() {
  return MediaFixture("h264.mp4", Join(TestPattern(320, 240, 2),
                                       {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25"}));
}

std::string Mpeg4Fixture() {
  return MediaFixture("mpeg4.avi", Join(TestPattern(320, 240, 2), {"-c:v", "mpeg4", "-q:v", "5", "-g", "25"}));
}

std::string OddMpeg4Fixture() {
  return MediaFixture("odd-321x241.avi",
                      Join(TestPattern(320, 240, 0.4), {"-vf", "scale=321:241", "-c:v", "mpeg4", "-q:v", "5"}));
}

std::string Vp9Fixture() {
  return MediaFixture("vp9.webm", Join(TestPattern(320, 240, 2), {"-c:v", "libvpx-vp9", "-deadline", "realtime",
                                                                  "-cpu-used", "8", "-b:v", "200k", "-g", "25"}));
}

std::string VideoSecondFixture() {
  return MediaFixture("video-second.mkv", Join(Join(SineTone(2), TestPattern(320, 240, 2)),
                                               {"-map", "0:a", "-map", "1:v", "-c:a", "flac", "-c:v", "libx264",
                                                "-preset", "veryfast", "-bf", "3", "-g", "25"}));
}

std::string TaggedFixture() {
  return MediaFixture("tagged.mkv", Join(TestPattern(160, 120, 1),
                                         {"-c:v", "mpeg4", "-metadata", "title=Test Pattern", "-metadata",
                                          "author=Tamrel", "-metadata", "year=2021", "-metadata", "track=7",
                                          "-metadata", "album=Fixtures", "-metadata", "genre=Noise", "-metadata",
                                          "comment=made by lavfi", "-metadata", "copyright=none"}));
}

std::vector<std::string> SineTone(double seconds, int sampleRate) {
  return {"-f", "lavfi", "-i",
          "sine=frequency=440:sample_rate=" + std::to_string(sampleRate) + ":duration=" + std::to_string(seconds)};
}

std::vector<std::string> StereoTone(double seconds, int sampleRate) {
  return {"-f", "lavfi", "-i",
          "aevalsrc=0.25*sin(2*PI*440*t)|0.25*sin(2*PI*660*t):s=" + std::to_string(sampleRate) +
              ":d=" + std::to_string(seconds)};
}

std::string WavMono22050Fixture() {
  return MediaFixture("tone-mono-22050.wav", Join(SineTone(3, 22050), {"-ac", "1", "-c:a", "pcm_s16le"}));
}

std::string WavStereo44100Fixture() {
  return MediaFixture("tone-stereo-44100.wav", Join(StereoTone(3, 44100), {"-c:a", "pcm_s16le"}));
}

std::string Wav8BitFixture() {
  return MediaFixture("tone-u8.wav", Join(StereoTone(3, 44100), {"-c:a", "pcm_u8"}));
}

std::string Wav6ChannelFixture() {
  return MediaFixture("tone-6ch.wav",
                      Join(SineTone(3, 44100), {"-af", "pan=5.1|c0=c0|c1=0.5*c0|c2=0.7*c0|c3=0.1*c0|c4=0.3*c0|c5=0.2*c0",
                                                "-c:a", "pcm_s16le"}));
}

std::string AacFixture() {
  return MediaFixture("tone-48000.m4a", Join(StereoTone(3, 48000), {"-c:a", "aac", "-b:a", "128k"}));
}

std::string Mp3Fixture() {
  return MediaFixture("tone.mp3", Join(StereoTone(3, 44100), {"-c:a", "libmp3lame", "-b:a", "128k"}));
}

std::string Mp2Fixture() { return MediaFixture("tone.mp2", Join(StereoTone(3, 44100), {"-c:a", "mp2", "-b:a", "192k"})); }

std::string VorbisFixture() {
  return MediaFixture("tone.ogg", Join(StereoTone(3, 44100), {"-c:a", "libvorbis", "-q:a", "4"}));
}

std::vector<uint8_t> ToolPcm(const std::string& file, const std::vector<std::string>& options) {
  std::string suffix;
  for (const std::string& option : options) suffix += option;
  std::vector<std::string> args = {"-i", file};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"-f", "s16le"});
  const std::string name = std::filesystem::path(file).filename().string() +
                           std::to_string(std::hash<std::string>()(suffix)) + ".s16";
  return FileBytes(MediaFixture(name, args));
}

std::vector<uint8_t> ToolFrames(const std::string& clip, const std::string& filter) {
  std::vector<std::string> args = {"-i", clip};
  if (!filter.empty()) args.insert(args.end(), {"-vf", filter});
  args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "yuv420p"});
  const std::string name = std::filesystem::path(clip).stem().string() + (filter.empty() ? "" : "-filtered") +
                           std::to_string(std::hash<std::string>()(filter)) + ".yuv";
  return FileBytes(MediaFixture(name, args));
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

}  // namespace tamrel
