// JPEG fixtures for the tests and benchmarks: files compressed here with
// libjpeg-turbo, and a plain libjpeg-turbo decode with the loader's
// settings to compare against.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace tamrel::jpegtest {

struct TJpegSpec {
  int Width = 16;
  int Height = 16;
  // JCS_RGB, JCS_GRAYSCALE, JCS_CMYK (stored as CMYK, or as YCCK with Ycck).
  J_COLOR_SPACE Input = JCS_RGB;
  bool Ycck = false;
  bool Progressive = false;
  int Quality = 90;
};

// A smooth pattern with some detail, so every scale has something to show.
inline uint8_t PatternSample(int x, int y, int c) {
  return static_cast<uint8_t>((x * 3 + y * 2 + c * 60 + ((x / 7 + y / 5) % 3) * 40) & 0xFF);
}

inline std::vector<uint8_t> EncodeJpeg(const TJpegSpec& spec) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* memory = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &memory, &size);
  const int components = spec.Input == JCS_GRAYSCALE ? 1 : spec.Input == JCS_CMYK ? 4 : 3;
  info.image_width = static_cast<JDIMENSION>(spec.Width);
  info.image_height = static_cast<JDIMENSION>(spec.Height);
  info.input_components = components;
  info.in_color_space = spec.Input;
  jpeg_set_defaults(&info);
  if (spec.Ycck) jpeg_set_colorspace(&info, JCS_YCCK);
  jpeg_set_quality(&info, spec.Quality, TRUE);
  if (spec.Progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(static_cast<std::size_t>(spec.Width * components));
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < spec.Width; ++x)
      for (int c = 0; c < components; ++c) row[static_cast<std::size_t>(x * components + c)] = PatternSample(x, y, c);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<uint8_t> bytes(memory, memory + size);
  jpeg_destroy_compress(&info);
  std::free(memory);
  return bytes;
}

struct TPlainDecode {
  int Width = 0;
  int Height = 0;
  int Components = 0;
  std::vector<uint8_t> Pixels;  // rows top-down, Width * Components bytes each
  std::vector<uint8_t> GreyLevels;
};

// Decodes with the loader's fast settings: scale 1 / 2^level, block
// smoothing, grey quantised to 236 levels with ordered dithering, colour
// as blue, green, red.
inline TPlainDecode PlainDecode(const std::vector<uint8_t>& bytes, int level) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  info.scale_num = 1;
  info.scale_denom = 1u << level;
  info.do_block_smoothing = TRUE;
  if (info.out_color_space == JCS_GRAYSCALE) {
    info.quantize_colors = TRUE;
    info.desired_number_of_colors = 236;
  } else {
    info.out_color_space = JCS_EXT_BGR;
  }
  info.dct_method = JDCT_IFAST;
  info.two_pass_quantize = FALSE;
  info.dither_mode = JDITHER_ORDERED;
  jpeg_start_decompress(&info);
  TPlainDecode result;
  result.Width = static_cast<int>(info.output_width);
  result.Height = static_cast<int>(info.output_height);
  result.Components = info.quantize_colors ? 1 : info.output_components;
  if (info.quantize_colors)
    result.GreyLevels.assign(info.colormap[0], info.colormap[0] + info.actual_number_of_colors);
  const std::size_t stride = static_cast<std::size_t>(result.Width * result.Components);
  result.Pixels.resize(stride * static_cast<std::size_t>(result.Height));
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = result.Pixels.data() + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return result;
}

}  // namespace tamrel::jpegtest
