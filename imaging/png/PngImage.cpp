/*
 * Decodes a PNG from a stream into a TPNGObject through libpng, and supplies the gamma table and
 * zlib inflation that the PNG code shares. TryLoadFromStream builds a TPngRead and runs ReadHeader
 * under setjmp, which fills the header fields and sets libpng's transforms. It then copies the
 * palette, tRNS alphas and gamma into the object, allocates rows and runs ReadRowsInOrder or
 * ReadInterlaced under the same guard. OnError copies libpng's message and jumps back to
 * RunGuarded, whose false result becomes fError; on failure the object is cleared, the reason kept
 * and the stream rewound.
 */
#include "imaging/png/PngImage.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstring>

#include "core/streams/kxStream.h"

namespace tamrel {

namespace {

// This is the longest libpng message kept; Message holds one more byte for the terminator.
constexpr std::size_t kMessageLength = 200;

}  // namespace

// One libpng read. libpng reports errors by longjmp to the setjmp of
// RunGuarded, so everything with a destructor lives here, outside the
// frames that the jump leaves, and the callbacks never let a C++ exception
// reach libpng.
struct TPngRead {
  TPngRead(TStream* stream, TPNGObject* target) : Stream(stream), Target(target) {}
  // This frees both libpng structs on every exit from TryLoadFromStream, an exception included,
  // because the read is a local there.
  ~TPngRead() { png_destroy_read_struct(&Png, &Info, nullptr); }
  TPngRead(const TPngRead&) = delete;
  TPngRead& operator=(const TPngRead&) = delete;

  static void OnError(png_structp png, png_const_charp message) {
    auto* read = static_cast<TPngRead*>(png_get_error_ptr(png));
    std::strncpy(read->Message, message ? message : "", kMessageLength);
    // strncpy leaves a message of kMessageLength characters or more unterminated, so the last byte
    // is set by hand.
    read->Message[kMessageLength] = 0;
    // An error callback must not return to libpng; the jump lands in RunGuarded's setjmp, which
    // then returns false.
    png_longjmp(png, 1);
  }
  // Warnings are dropped, so only errors end the read.
  static void OnWarning(png_structp, png_const_charp) {}
  static void OnRead(png_structp png, png_bytep data, std::size_t length) {
    auto* read = static_cast<TPngRead*>(png_get_io_ptr(png));
    bool whole = false;
    try {
      // A length beyond the int32 range cannot be passed to Read, so it counts as a short read.
      whole = length <= 0x7FFFFFFF &&
              read->Stream->Read(std::span<uint8_t>(data, length), static_cast<int32_t>(length)) ==
                  static_cast<int32_t>(length);
    } catch (...) {
      whole = false;
    }
    // png_error is called outside the try block so the longjmp does not cross a C++ handler;
    // OnError records this message.
    if (!whole) png_error(png, "Unexpected end of PNG data");
  }

  bool Create() {
    // this is passed as the error pointer, and OnError recovers it with png_get_error_ptr.
    Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, &OnError, &OnWarning);
    if (Png) Info = png_create_info_struct(Png);
    if (!Png || !Info) return false;
    png_set_read_fn(Png, this, &OnRead);
    return true;
  }

  // Runs one step with libpng's errors caught; false when libpng gave up.
  bool RunGuarded(void (*step)(TPngRead&)) {
    // setjmp returns nonzero when OnError jumps back, and by then the frame of step is gone.
    if (setjmp(png_jmpbuf(Png))) return false;
    step(*this);
    return true;
  }

  static void ReadHeader(TPngRead& read) {
    png_structp png = read.Png;
    png_infop info = read.Info;
    png_read_info(png, info);
    TPNGObject& target = *read.Target;
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // The sides are widened to 64 bits so the product cannot overflow; 20000 x 20000 = 400,000,000
    // exceeds kMaxPngPixels (268,435,456) and is refused before any row exists.
    if (width == 0 || height == 0 || int64_t{width} * int64_t{height} > kMaxPngPixels) {
      png_error(png, "PNG picture too large");
    }
    target.fWidth = static_cast<int32_t>(width);
    target.fHeight = static_cast<int32_t>(height);
    target.fBitDepth = png_get_bit_depth(png, info);
    const int colorType = png_get_color_type(png, info);
    switch (colorType) {
      case PNG_COLOR_TYPE_GRAY: target.fColorType = TPngColorType::Grey; break;
      case PNG_COLOR_TYPE_RGB: target.fColorType = TPngColorType::RGB; break;
      case PNG_COLOR_TYPE_PALETTE: target.fColorType = TPngColorType::Palette; break;
      case PNG_COLOR_TYPE_GRAY_ALPHA: target.fColorType = TPngColorType::GreyAlpha; break;
      default: target.fColorType = TPngColorType::RGBA; break;
    }
    read.HasTRNS = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
      png_colorp palette = nullptr;
      int count = 0;
      // PaletteCount stays 0 without a PLTE chunk, which leaves fPalette empty.
      if (png_get_PLTE(png, info, &palette, &count)) read.PaletteCount = count;
      // These pointers point into libpng's info struct and die with TPngRead, so TryLoadFromStream
      // copies them first.
      read.Palette = palette;
      if (read.HasTRNS) {
        png_bytep alphas = nullptr;
        int alphaCount = 0;
        png_get_tRNS(png, info, &alphas, &alphaCount, nullptr);
        read.Alphas = alphas;
        read.AlphaCount = alphas ? alphaCount : 0;
      }
    }
    png_fixed_point gamma = 0;
    if (png_get_valid(png, info, PNG_INFO_gAMA)) png_get_gAMA_fixed(png, info, &gamma);
    // A missing or nonpositive gAMA becomes 0, which PngGammaTable treats as identity.
    read.Gamma = gamma > 0 ? static_cast<uint32_t>(gamma) : 0;

    // Transforms must be set before png_read_update_info so RowBytes reflects them: 16-bit samples
    // are scaled to 8, RGB is stored as BGR, and a tRNS key is expanded into an alpha channel.
    if (target.fBitDepth == 16) png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_RGB_ALPHA) png_set_bgr(png);
    if ((colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_GRAY) && read.HasTRNS)
      png_set_tRNS_to_alpha(png);
    read.Interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    // libpng then runs every pass itself, so the rows are read in one png_read_image call over
    // buffers allocated beforehand.
    if (read.Interlaced) png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // These are the bytes per row after all transforms; 8-bit RGB with a tRNS key and width 10
    // gives 4 x 10 = 40.
    read.RowBytes = png_get_rowbytes(png, info);
  }

  // Each row is made just before libpng fills it, so a truncated file costs
  // only what it held. No local with a destructor is alive across a libpng call.
  static void ReadRowsInOrder(TPngRead& read) {
    auto& rows = read.Target->fRows;
    for (int32_t y = 0; y < read.Target->fHeight; ++y) {
      rows.push_back(std::make_unique<uint8_t[]>(read.RowBytes));
      png_read_row(read.Png, rows.back().get(), nullptr);
    }
  }

  // RowPointers must already hold one pointer per row; TryLoadFromStream fills it.
  static void ReadInterlaced(TPngRead& read) { png_read_image(read.Png, read.RowPointers.data()); }

  TStream* Stream;
  TPNGObject* Target;
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  char Message[kMessageLength + 1] = {};
  bool HasTRNS = false;
  bool Interlaced = false;
  png_colorp Palette = nullptr;
  int PaletteCount = 0;
  png_bytep Alphas = nullptr;
  int AlphaCount = 0;
  uint32_t Gamma = 0;
  std::size_t RowBytes = 0;
  // These are raw pointers into the target's fRows and are used only for the interlaced read.
  std::vector<png_bytep> RowPointers;
};

bool TPNGObject::TryLoadFromStream(TStream* stream) {
  // Clearing first also empties fError, so a success leaves LastError empty.
  Clear();
  if (!stream) {
    fError = "No stream";
    return false;
  }
  // The start is kept so that a failed read can rewind the stream.
  const int64_t start = stream->GetPosition();
  bool ok = false;
  try {
    TPngRead read(stream, this);
    // The header step runs only when both structs exist; if Create failed, Message stays empty and
    // the generic text is used.
    ok = read.Create() && read.RunGuarded(&TPngRead::ReadHeader);
    if (ok) {
      fHasTRNS = read.HasTRNS;
      // The palette is copied now because read's pointers into libpng die at the end of the try
      // block.
      fPalette.resize(static_cast<std::size_t>(read.PaletteCount));
      for (int i = 0; i < read.PaletteCount; ++i) {
        fPalette[static_cast<std::size_t>(i)] = {read.Palette[i].red, read.Palette[i].green, read.Palette[i].blue};
      }
      fPaletteAlpha.assign(read.Alphas, read.Alphas + read.AlphaCount);
      fGamma = PngGammaTable(read.Gamma);
      fRowBytes = static_cast<int32_t>(read.RowBytes);
      fRows.reserve(static_cast<std::size_t>(fHeight));
      // Interlaced passes revisit every row, so those rows are all made first.
      if (read.Interlaced) {
        for (int32_t y = 0; y < fHeight; ++y) {
          fRows.push_back(std::make_unique<uint8_t[]>(read.RowBytes));
          read.RowPointers.push_back(fRows.back().get());
        }
        ok = read.RunGuarded(&TPngRead::ReadInterlaced);
      } else {
        ok = read.RunGuarded(&TPngRead::ReadRowsInOrder);
      }
    }
    // An empty Message means the failure did not come through libpng's error callback.
    if (!ok) fError = read.Message[0] ? read.Message : "Cannot read PNG";
  } catch (const std::exception& e) {
    ok = false;
    fError = e.what();
  }
  if (!ok) {
    // Clear empties fError too, so the reason is saved across it.
    const std::string reason = fError;
    Clear();
    fError = reason;
    try {
      // A failing seek is swallowed so that the caller sees the load's own reason.
      stream->SetPosition(start);
    } catch (...) {
    }
  }
  return ok;
}

void TPNGObject::LoadFromStream(TStream* stream) {
  if (!TryLoadFromStream(stream)) throw EPNGError(fError);
}

TPngTransparency TPNGObject::TransparencyMode() const noexcept {
  switch (fColorType) {
    case TPngColorType::GreyAlpha:
    case TPngColorType::RGBA: return TPngTransparency::Partial;
    case TPngColorType::Palette: {
      if (!fHasTRNS) return TPngTransparency::None;
      int32_t below = 0;
      // Only entries with alpha below 255 count; alphas {255, 0, 255} give Bit, and {0, 128} give
      // Partial.
      for (uint8_t alpha : fPaletteAlpha) below += alpha < 255 ? 1 : 0;
      return below == 1 ? TPngTransparency::Bit : TPngTransparency::Partial;
    }
    default: return fHasTRNS ? TPngTransparency::Bit : TPngTransparency::None;
  }
}

uint8_t TPNGObject::AlphaAt(int32_t x, int32_t y) const noexcept {
  const uint8_t* row = Scanline(y);
  switch (fColorType) {
    case TPngColorType::GreyAlpha: return row[2 * x + 1];
    case TPngColorType::RGBA: return row[4 * x + 3];
    // Key-alpha rows add a fourth byte to RGB and a second to grey, so alpha sits where it does in
    // RGBA and grey-alpha rows.
    case TPngColorType::RGB: return RowsHaveKeyAlpha() ? row[4 * x + 3] : 255;
    case TPngColorType::Grey: return RowsHaveKeyAlpha() ? row[2 * x + 1] : 255;
    // Palette rows carry indexes and no alpha; their alpha comes from PaletteAlpha.
    default: return 255;
  }
}

void TPNGObject::Clear() noexcept {
  fWidth = fHeight = 0;
  fBitDepth = 0;
  fColorType = TPngColorType::Grey;
  fHasTRNS = false;
  fRowBytes = 0;
  fRows.clear();
  fPalette.clear();
  fPaletteAlpha.clear();
  // This is the identity table, the same one a picture without gAMA gets.
  fGamma = PngGammaTable(0);
  fError.clear();
}

void TPNGObject::Cleanup() {
  Clear();
  TRefObject::Cleanup();
}

std::array<uint8_t, 256> PngGammaTable(uint32_t gama) {
  std::array<uint8_t, 256> table{};
  // For example, a gAMA of 45455 gives the exponent 100000 / (45455 x 2.2) ≈ 1.0, so the table is
  // nearly identity.
  const double exponent = gama ? 100000.0 / (static_cast<double>(gama) * 2.2) : 1.0;
  for (int i = 0; i < 256; ++i) {
    if (!gama) {
      table[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
      continue;
    }
    const double value = 255.0 * std::pow(i / 255.0, exponent);
    // nearbyint uses the current rounding mode, and clamp keeps the cast in range.
    table[static_cast<std::size_t>(i)] = static_cast<uint8_t>(std::clamp(std::nearbyint(value), 0.0, 255.0));
  }
  return table;
}

bool PngInflate(std::span<const uint8_t> data, std::vector<uint8_t>& out, std::size_t limit) {
  out.clear();
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data.data());
  std::size_t inputLeft = data.size();
  std::size_t produced = 0;
  // One byte of room beyond the limit tells a profile that exceeds it.
  const std::size_t ceiling = limit == SIZE_MAX ? limit : limit + 1;
  int result = Z_OK;
  while (result == Z_OK) {
    if (z.avail_in == 0 && inputLeft > 0) {
      // zlib's counters are uInt, so input is fed in pieces of at most 2^30 bytes.
      const std::size_t step = std::min<std::size_t>(inputLeft, 0x40000000);
      z.avail_in = static_cast<uInt>(step);
      inputLeft -= step;
    }
    if (produced == out.size()) {
      // A full buffer at ceiling stops the loop with result still Z_OK, and the check below
      // reports that as failure.
      if (out.size() >= ceiling) break;
      // Output doubles from 64 KiB but never passes ceiling; a limit of 100000 gives sizes of
      // 65536 and then 100001.
      out.resize(std::min(ceiling, std::max<std::size_t>(out.size() * 2, 65536)));
    }
    const std::size_t room = std::min<std::size_t>(out.size() - produced, 0x40000000);
    z.next_out = out.data() + produced;
    z.avail_out = static_cast<uInt>(room);
    result = inflate(&z, Z_NO_FLUSH);
    // The bytes written are the amount avail_out lost during the call.
    produced += room - z.avail_out;
    // Z_BUF_ERROR: no progress, the data ends before its stream does.
  }
  inflateEnd(&z);
  // produced can exceed limit only by reaching ceiling, the extra byte, and the output is then
  // dropped.
  const bool ok = result == Z_STREAM_END && produced <= limit;
  out.resize(ok ? produced : 0);
  return ok;
}

}  // namespace tamrel
