// A folder of real files for the thumbnail loader: a large JPEG of one
// colour, a PNG with alpha, a short video and a WAV from the ffmpeg tool, a
// sub-folder with two pictures, an empty sub-folder, a ".tif", an unknown
// file and broken pictures. Shared by the loader's tests and benchmark.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/text/kxUTF8.h"
#include "imaging/pixels/kxColorTypes.h"
#include "tests/kits/files/PictureFiles.h"

namespace tamrel::thumbfolder {

inline constexpr TColor kJpegColour = 0xFF2F6FB5u;
inline constexpr TColor kAlphaPngColour = 0x80C03020u;
inline constexpr TColor kFirstFolderColour = 0xFFE01010u;   // the larger picture, drawn first
inline constexpr TColor kSecondFolderColour = 0xFF10C010u;  // drawn second, over the first

// Made in a new folder under /tmp, removed with the object.
class TThumbnailFolder {
public:
  // clip and wav: media fixtures copied in as "clip.mp4" and "tone.wav"
  // when given.
  explicit TThumbnailFolder(const std::string& clip = {}, const std::string& wav = {}) {
    char pattern[] = "/tmp/thumbnails-XXXXXX";
    if (!mkdtemp(pattern)) return;
    Root = pattern;
    using namespace picturefiles;
    WriteSolidJpeg(Path("big.jpg"), 4000, 3000, kJpegColour);
    WriteSolidPng(Path("alpha.png"), 300, 200, true, kAlphaPngColour);
    std::filesystem::create_directory(Root / "pictures");
    WriteSolidPng(Path("pictures/first.png"), 200, 200, false, kFirstFolderColour);
    WriteSolidPng(Path("pictures/second.png"), 200, 150, false, kSecondFolderColour);
    std::filesystem::create_directory(Root / "empty");
    std::ofstream(Root / "image.tif") << "II*\0";
    std::ofstream(Root / "notes.xyz") << "notes";
    std::ofstream(Root / "zero.jpg");
    std::ofstream(Root / "garbage.png") << "this is no picture";
    const std::vector<uint8_t> png = PngBytes(64, 64, false, [](int32_t, int32_t) { return kJpegColour; });
    WriteBytes(Path("truncated.png"), std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 3));
    Link(clip, "clip.mp4");
    Link(wav, "tone.wav");
  }
  ~TThumbnailFolder() {
    std::error_code ignored;
    if (!Root.empty()) std::filesystem::remove_all(Root, ignored);
  }
  TThumbnailFolder(const TThumbnailFolder&) = delete;
  TThumbnailFolder& operator=(const TThumbnailFolder&) = delete;

  std::string Path(const std::string& name) const { return (Root / name).string(); }
  UString PathText(const std::string& name) const { return Utf8ToUtf16(Path(name)); }

  std::filesystem::path Root;

private:
  void Link(const std::string& fixture, const std::string& name) {
    if (!fixture.empty()) std::filesystem::copy_file(fixture, Root / name);
  }
};

}  // namespace tamrel::thumbfolder
