// PNG fixtures written with libpng, and raw chunks spliced in after the
// header for the cases libpng's writer refuses to make.
#pragma once

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

namespace tamrel::pngtest {

struct TPngSpec {
  int32_t Width = 1;
  int32_t Height = 1;
  int ColorType = PNG_COLOR_TYPE_RGB;
  int BitDepth = 8;
  bool Interlaced = false;
  // Rows as libpng takes them: samples packed at the bit depth, RGB order,
  // 16-bit samples big-endian.
  std::vector<std::vector<uint8_t>> Rows{};
  std::vector<png_color> Palette{};
  std::vector<uint8_t> PaletteAlpha{};  // tRNS of a palette picture
  bool HasKey = false;                // tRNS of a grey or RGB picture
  png_color_16 Key{};
  uint32_t Gamma = 0;                 // gAMA x 100000; 0: no chunk
};

inline void AppendBytes(png_structp png, png_bytep data, std::size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

inline void NoFlush(png_structp) {}

inline std::vector<uint8_t> EncodePng(const TPngSpec& spec) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows;
  for (const auto& row : spec.Rows) rows.push_back(const_cast<png_bytep>(row.data()));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, &AppendBytes, &NoFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(spec.Width), static_cast<png_uint_32>(spec.Height), spec.BitDepth,
               spec.ColorType, spec.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!spec.Palette.empty()) {
    png_set_PLTE(png, info, spec.Palette.data(), static_cast<int>(spec.Palette.size()));
  }
  if (!spec.PaletteAlpha.empty()) {
    png_set_tRNS(png, info, spec.PaletteAlpha.data(), static_cast<int>(spec.PaletteAlpha.size()), nullptr);
  }
  if (spec.HasKey) png_set_tRNS(png, info, nullptr, 0, const_cast<png_color_16p>(&spec.Key));
  if (spec.Gamma) png_set_gAMA_fixed(png, info, static_cast<png_fixed_point>(spec.Gamma));
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A chunk with its length and CRC.
inline std::vector<uint8_t> Chunk(const char* type, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  const uint32_t length = static_cast<uint32_t>(data.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(length >> shift));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(crc >> shift));
  return out;
}

// The file with a chunk put right after IHDR (8 + 25 bytes in).
inline std::vector<uint8_t> WithChunkAfterHeader(std::vector<uint8_t> file, const std::vector<uint8_t>& chunk) {
  file.insert(file.begin() + 33, chunk.begin(), chunk.end());
  return file;
}

inline std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data, int level = 9) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<uint8_t> out(size);
  compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level);
  out.resize(size);
  return out;
}

// An iCCP chunk: name, zero, method, then the data as given.
inline std::vector<uint8_t> IccpChunk(const std::string& name, uint8_t method, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> body(name.begin(), name.end());
  body.push_back(0);
  body.push_back(method);
  body.insert(body.end(), data.begin(), data.end());
  return Chunk("iCCP", body);
}

}  // namespace tamrel::pngtest
