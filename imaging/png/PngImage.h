// The decoded PNG picture, read with libpng: its header values, the
// transparency mode, the rows top-down, the palette with its tRNS alphas,
// the transparent colour key, and a gamma table for the palette. Rows keep
// the samples the conversion needs at 8 bits or fewer:
//   grey (0)          grey samples packed at the bit depth (16 bits scaled to 8);
//                     with a tRNS key grey, alpha at 8 bits (lower depths
//                     spread over 0..255, the key compared before that)
//   palette (3)       indexes packed at the bit depth
//   RGB (2)           blue, green, red; with a tRNS key blue, green, red, alpha
//                     (libpng turns the key into alpha 0, compared at full depth)
//   grey + alpha (4)  grey, alpha
//   RGBA (6)          blue, green, red, alpha
// The alpha of colour types 4 and 6 travels in its row rather than in a
// separate plane: one copy less, and AlphaAt reads it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpExceptions.h"

namespace tamrel {

class TStream;

// The picture could not be read; the message is libpng's (or ours).
TAMREL_EXCEPTION(EPNGError, TCommonException);

// Pictures of more pixels are refused after the header, before any row is
// allocated.
inline constexpr int64_t kMaxPngPixels = int64_t{1} << 28;

enum class TPngColorType : uint8_t { Grey = 0, RGB = 2, Palette = 3, GreyAlpha = 4, RGBA = 6 };

// None; one transparent colour (a tRNS key, or a palette whose tRNS has
// exactly one entry below 255); partial (an alpha channel, or any other
// palette tRNS).
enum class TPngTransparency : uint8_t { None, Bit, Partial };

struct TPngPaletteEntry {
  uint8_t Red, Green, Blue;
};

class TPNGObject : public TRefObject {
public:
  // Reads a whole PNG from the stream's position. False for anything libpng
  // refuses (bad signature, CRC, truncated data, a size beyond
  // kMaxPngPixels); the stream is then back where it was and the object
  // empty. libpng's errors end inside the reader: nothing unwinds through it.
  bool TryLoadFromStream(TStream* stream);
  // The same, raising EPNGError with the reason.
  void LoadFromStream(TStream* stream);
  // Why the last load failed; empty after a success.
  const std::string& LastError() const noexcept { return fError; }

  int32_t Width() const noexcept { return fWidth; }
  int32_t Height() const noexcept { return fHeight; }
  // As stored in the file (1, 2, 4, 8 or 16).
  uint8_t BitDepth() const noexcept { return fBitDepth; }
  TPngColorType ColorType() const noexcept { return fColorType; }
  // Bits per sample in the rows: the depth, 16 scaled to 8, and 8 for grey
  // rows that carry key alpha.
  uint8_t SampleBits() const noexcept { return fBitDepth > 8 || RowsHaveKeyAlpha() ? 8 : fBitDepth; }
  bool HasTransparencyChunk() const noexcept { return fHasTRNS; }
  TPngTransparency TransparencyMode() const noexcept;
  // Rows of grey and RGB pictures with a tRNS colour key carry alpha after
  // each pixel: 0 on the key's pixels, 255 elsewhere.
  bool RowsHaveKeyAlpha() const noexcept {
    return (fColorType == TPngColorType::RGB || fColorType == TPngColorType::Grey) && fHasTRNS;
  }

  // Row y from the top, laid out as the header comment says.
  const uint8_t* Scanline(int32_t y) const noexcept { return fRows[static_cast<std::size_t>(y)].get(); }
  int32_t ScanlineBytes() const noexcept { return fRowBytes; }
  // The alpha of a pixel of a grey-alpha or RGBA picture; 255 otherwise.
  uint8_t AlphaAt(int32_t x, int32_t y) const noexcept;

  const std::vector<TPngPaletteEntry>& Palette() const noexcept { return fPalette; }
  // The tRNS alphas of the palette entries (fewer entries than the palette
  // when the chunk is shorter; the rest are opaque).
  const std::vector<uint8_t>& PaletteAlpha() const noexcept { return fPaletteAlpha; }
  // Identity without a gAMA chunk; otherwise sample^(1 / (gamma x 2.2)),
  // the exponent PNG decoders use for a 2.2 display.
  const std::array<uint8_t, 256>& GammaTable() const noexcept { return fGamma; }

  void Cleanup() override;

private:
  friend struct TPngRead;
  void Clear() noexcept;

  int32_t fWidth = 0;
  int32_t fHeight = 0;
  uint8_t fBitDepth = 0;
  TPngColorType fColorType = TPngColorType::Grey;
  bool fHasTRNS = false;
  int32_t fRowBytes = 0;
  std::vector<std::unique_ptr<uint8_t[]>> fRows;
  std::vector<TPngPaletteEntry> fPalette;
  std::vector<uint8_t> fPaletteAlpha;
  std::array<uint8_t, 256> fGamma{};
  std::string fError;
};

// The gamma table for a gAMA value (the file's gamma x 100000): identity
// for 0, else each entry 255 x (i / 255)^(100000 / (gAMA x 2.2)) rounded
// half to even.
std::array<uint8_t, 256> PngGammaTable(uint32_t gama);

// Inflates zlib data into out; false for bad data, data that does not end
// its stream, or output beyond limit bytes (out is then empty).
bool PngInflate(std::span<const uint8_t> data, std::vector<uint8_t>& out, std::size_t limit);

}  // namespace tamrel
