// Picture and sound files written for tests and for the window tools that
// show real files: JPEG through libjpeg-turbo, PNG through libpng, and a
// 16-bit mono WAV of a sine tone. No test framework needed.
#pragma once

#include <jpeglib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/imaging/png/PngTestFiles.h"

namespace tamrel::picturefiles {

// Colours are 0xAARRGGBB.
using TColour = uint32_t;

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A baseline JPEG of one colour; false when the file cannot be made.
inline bool WriteSolidJpeg(const std::string& path, int width, int height, TColour colour) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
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
  return std::fclose(file) == 0;
}

// An RGB (or RGBA) PNG whose pixel colour comes from a function of (x, y).
template <class ColourOf>
std::vector<uint8_t> PngBytes(int32_t width, int32_t height, bool alpha, ColourOf colourOf) {
  pngtest::TPngSpec spec;
  spec.Width = width;
  spec.Height = height;
  spec.ColorType = alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
  for (int32_t y = 0; y < height; ++y) {
    std::vector<uint8_t> row;
    for (int32_t x = 0; x < width; ++x) {
      const TColour c = colourOf(x, y);
      row.push_back(static_cast<uint8_t>(c >> 16));
      row.push_back(static_cast<uint8_t>(c >> 8));
      row.push_back(static_cast<uint8_t>(c));
      if (alpha) row.push_back(static_cast<uint8_t>(c >> 24));
    }
    spec.Rows.push_back(std::move(row));
  }
  return pngtest::EncodePng(spec);
}

inline void WriteSolidPng(const std::string& path, int32_t width, int32_t height, bool alpha, TColour colour) {
  WriteBytes(path, PngBytes(width, height, alpha, [&](int32_t, int32_t) { return colour; }));
}

// A 16-bit mono PCM WAV of a 440 Hz tone.
inline void WriteSineWav(const std::string& path, double seconds, int32_t rate = 22050) {
  const auto samples = static_cast<uint32_t>(seconds * rate);
  std::vector<uint8_t> bytes;
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto put16 = [&](uint16_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto tag = [&](const char* t) { bytes.insert(bytes.end(), t, t + 4); };
  tag("RIFF");
  put32(36 + samples * 2);
  tag("WAVE");
  tag("fmt ");
  put32(16);
  put16(1);  // PCM
  put16(1);  // mono
  put32(static_cast<uint32_t>(rate));
  put32(static_cast<uint32_t>(rate) * 2);
  put16(2);
  put16(16);
  tag("data");
  put32(samples * 2);
  for (uint32_t i = 0; i < samples; ++i)
    put16(static_cast<uint16_t>(static_cast<int16_t>(12000 * std::sin(2 * 3.14159265358979 * 440 * i / rate))));
  WriteBytes(path, bytes);
}

}  // namespace tamrel::picturefiles
