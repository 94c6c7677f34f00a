// A folder of real files for the thumbnail loader: a large JPEG of one
// colour, a PNG with alpha, a short video and a WAV from the ffmpeg tool, a
// sub-folder with two pictures, an empty sub-folder, a ".tif", an unknown
// file and broken pictures. Shared by the loader's tests and benchmark.
#pragma once

#include <jpeglib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/text/kxUTF8.h"
#include "imaging/pixels/kxColorTypes.h"
#include "tests/imaging/thumbs/ThumbTestKit.h"

namespace tamrel::thumbfolder {

// A baseline JPEG of one colour written with libjpeg-turbo.
inline void WriteSolidJpeg(const std::string& path, int width, int height, TColor colour) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return;
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
  for (int x = 0; x < width; ++x) {
    row[x * 3] = static_cast<JSAMPLE>(colour >> 16);
    row[x * 3 + 1] = static_cast<JSAMPLE>(colour >> 8);
    row[x * 3 + 2] = static_cast<JSAMPLE>(colour);
  }
  JSAMPROW rows[1] = {row.data()};
  while (info.next_scanline < info.image_height) jpeg_write_scanlines(&info, rows, 1);
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
}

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
    WriteSolidJpeg(Path("big.jpg"), 4000, 3000, kJpegColour);
    thumbtest::WriteBytes(Path("alpha.png"),
                          thumbtest::PngBytes(300, 200, true, [](int32_t, int32_t) { return kAlphaPngColour; }));
    std::filesystem::create_directory(Root / "pictures");
    thumbtest::WriteBytes(Path("pictures/first.png"), thumbtest::SolidPng(200, 200, kFirstFolderColour));
    thumbtest::WriteBytes(Path("pictures/second.png"), thumbtest::SolidPng(200, 150, kSecondFolderColour));
    std::filesystem::create_directory(Root / "empty");
    std::ofstream(Root / "image.tif") << "II*\0";
    std::ofstream(Root / "notes.xyz") << "notes";
    std::ofstream(Root / "zero.jpg");
    std::ofstream(Root / "garbage.png") << "this is no picture";
    const std::vector<uint8_t> png = thumbtest::SolidPng(64, 64, kJpegColour);
    thumbtest::WriteBytes(Path("truncated.png"), std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 3));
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
