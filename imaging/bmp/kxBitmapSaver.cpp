#include "imaging/bmp/kxBitmapSaver.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <vector>

#include "core/streams/kxStream.h"
#include "formats/services/ImagingServices.h"
#include "imaging/pixels/SysPixelFormat.h"

namespace tamrel {

// --- BMP writing ---

namespace {

constexpr uint32_t kBmpHeadersSize = 54;

void Put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void WriteAll(TStream* stream, const uint8_t* bytes, std::size_t count) {
  const auto n = static_cast<int32_t>(count);
  if (stream->Write(std::span<const uint8_t>(bytes, count), n) != n) throw EStreamWriteError();
}

// Copies row y of any bitmap class as stored into buffer.
void CopyRowBytes(TBitmap* bitmap, int32_t y, std::vector<uint8_t>& buffer) {
  const int32_t width = bitmap->Width();
  const auto rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(bitmap->BytesPerPixel());
  if (auto* direct = dynamic_cast<TDirectBitmap*>(bitmap)) {
    std::copy_n(direct->RowBytes(y), rowBytes, buffer.begin());
    return;
  }
  if (auto* system = dynamic_cast<TSysBitmap*>(bitmap)) {
    std::copy_n(system->Row(y), rowBytes, buffer.begin());
    return;
  }
  // Any other class through its row readers; the buffer's block is aligned
  // for every pixel record.
  uint8_t* data = buffer.data();
  switch (bitmap->BytesPerPixel()) {
    case 2:
      bitmap->ReadRow16(std::span<uint16_t>(reinterpret_cast<uint16_t*>(data), width), 0, 0, y, width);
      break;
    case 3:
      bitmap->ReadRow24(std::span<TFColor>(reinterpret_cast<TFColor*>(data), width), 0, 0, y, width);
      break;
    case 4:
      bitmap->ReadRow32(std::span<TFColorA>(reinterpret_cast<TFColorA*>(data), width), 0, 0, y, width);
      break;
    case 8:
      bitmap->ReadRow64(std::span<TFColor16>(reinterpret_cast<TFColor16*>(data), width), 0, 0, y, width);
      break;
    default:
      break;
  }
}

// The BMP layout a 16-bit format is written in: 5-6-5 for formats of a
// 6-bit green, else 5-5-5.
TPixelFormat* SixteenBitFileFormat(TPixelFormat* format) {
  return format == FormatR5G6B5 || format == FormatB5G6R5 ? FormatR5G6B5 : FormatX1R5G5B5;
}

}  // namespace

bool SaveBitmapAsBmp(TBitmap* bitmap, TStream* stream) {
  if (!bitmap || !stream || !bitmap->PixelFormat()) return false;
  const int32_t bits = bitmap->PixelFormat()->BitsPerPixel();
  if (bits != 16 && bits != 24 && bits != 32 && bits != 64) return false;

  const int32_t width = bitmap->Width();
  const int32_t height = bitmap->Height();
  const std::size_t pixelBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(bitmap->BytesPerPixel());
  const std::size_t rowLength = (pixelBytes + 3) / 4 * 4;
  const auto imageSize = static_cast<uint32_t>(rowLength * static_cast<std::size_t>(height));

  // 16-bit pixels go out in a BMP file's layouts (red in the high bits);
  // 5-6-5 ones as bit fields with their masks after the info header, since
  // without them a reader takes the pixels for 5-5-5.
  TPixelFormat* const format = bitmap->PixelFormat();
  TPixelFormat* const fileFormat = bits == 16 ? SixteenBitFileFormat(format) : format;
  TPixelConverter* const converter =
      fileFormat != format && GetConverterHook ? GetConverterHook(fileFormat, format) : nullptr;
  if (fileFormat != format && !converter) return false;
  const bool masks565 = fileFormat == FormatR5G6B5;
  const uint32_t pixelOffset = kBmpHeadersSize + (masks565 ? 12 : 0);
  std::array<uint8_t, kBmpHeadersSize + 12> header{};
  Put16(&header[0], 19778);  // "BM"
  Put32(&header[2], pixelOffset + imageSize);
  Put32(&header[10], pixelOffset);
  Put32(&header[14], 40);
  Put32(&header[18], static_cast<uint32_t>(width));
  Put32(&header[22], static_cast<uint32_t>(height));
  Put16(&header[26], 1);
  Put16(&header[28], static_cast<uint16_t>(bits));
  Put32(&header[34], imageSize);
  if (masks565) {
    Put32(&header[30], 3);
    Put32(&header[54], 0xF800);
    Put32(&header[58], 0x07E0);
    Put32(&header[62], 0x001F);
  }
  WriteAll(stream, header.data(), pixelOffset);

  // Whole 8-byte records, so the row readers may write into it aligned.
  std::vector<uint8_t> row((rowLength + 7) / 8 * 8, 0);
  std::vector<uint8_t> stored(converter ? row.size() : 0);
  for (int32_t y = height - 1; y >= 0; --y) {
    CopyRowBytes(bitmap, y, converter ? stored : row);
    if (converter) ConvertPixelRun(converter, fileFormat, row.data(), format, stored.data(), width);
    std::fill(row.begin() + static_cast<std::ptrdiff_t>(pixelBytes), row.end(), 0);
    WriteAll(stream, row.data(), rowLength);
  }
  return true;
}

// --- Transparent-colour fill ---

namespace {

// Alternates at every reduction so that successive copies sample the other
// phase; threads filling at once only change which phase each gets.
std::atomic<uint8_t> gReductionPhase{0};

// 32-bit pixels addressed by row.
struct TPixelGrid {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<TFColorA*> Rows;
  std::vector<TFColorA> Store;  // the pixels of a reduced copy

  const TFColorA& At(int32_t x, int32_t y) const { return Rows[static_cast<std::size_t>(y)][x]; }
  TFColorA& At(int32_t x, int32_t y) { return Rows[static_cast<std::size_t>(y)][x]; }
  // Coordinates outside repeat the nearest edge pixel.
  const TFColorA& Clamped(int32_t x, int32_t y) const {
    return At(std::clamp(x, 0, Width - 1), std::clamp(y, 0, Height - 1));
  }
};

// sum / weights for the weight sums a reduction can reach (1 .. 10), in
// integer steps: exact shifts for powers of two, otherwise a multiply and
// shift that rounds down (three samples of 255 give 254).
uint32_t DivideByWeight(uint32_t sum, uint32_t weights) {
  switch (weights) {
    case 1: return sum;
    case 2: return sum >> 1;
    case 3: return (sum * 21845) >> 16;
    case 4: return sum >> 2;
    case 5: return (sum * 13107) >> 16;
    case 6: return (sum * 10923) >> 16;
    case 7: return (sum * 149797) >> 20;
    case 8: return sum >> 3;
    case 9: return (sum * 116508) >> 20;
    case 10: return (sum * 104858) >> 20;
    default: return 0;
  }
}

// The weighted mean of the samples that are not transparent.
class TSampleSum {
public:
  void Add(const TFColorA& p, uint32_t weight) {
    if (p.A == 0) return;
    fB += p.B * weight;
    fG += p.G * weight;
    fR += p.R * weight;
    fA += p.A * weight;
    fWeights += weight;
  }
  TFColorA Mean() const {
    if (fWeights == 0) return TFColorA{0, 0, 0, 0};
    return TFColorA{static_cast<uint8_t>(DivideByWeight(fB, fWeights)),
                    static_cast<uint8_t>(DivideByWeight(fG, fWeights)),
                    static_cast<uint8_t>(DivideByWeight(fR, fWeights)),
                    static_cast<uint8_t>(DivideByWeight(fA, fWeights))};
  }

private:
  uint32_t fB = 0, fG = 0, fR = 0, fA = 0, fWeights = 0;
};

TPixelGrid NewGrid(int32_t width, int32_t height) {
  TPixelGrid grid;
  grid.Width = width;
  grid.Height = height;
  grid.Store.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), TFColorA{0, 0, 0, 0});
  grid.Rows.resize(static_cast<std::size_t>(height));
  for (int32_t y = 0; y < height; ++y)
    grid.Rows[static_cast<std::size_t>(y)] = grid.Store.data() + static_cast<std::size_t>(y) * width;
  return grid;
}

// The half-size copy (at least 4 x 4) of the opaque pixels of src.
TPixelGrid Reduce(const TPixelGrid& src) {
  const int32_t phase = (gReductionPhase.fetch_xor(1) ^ 1) & 1;
  const int32_t w = src.Width, h = src.Height;
  TPixelGrid dst = NewGrid(std::max((w + 1) / 2, 4), std::max((h + 1) / 2, 4));
  const int32_t W = w / 2, H = h / 2;

  for (int32_t y = 1; y <= H - 2; ++y) {
    for (int32_t x = 1; x <= W - 2; ++x) {
      const int32_t cx = 2 * x + phase, cy = 2 * y + phase;
      TSampleSum sum;
      for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) sum.Add(src.At(cx + dx, cy + dy), dx == 0 && dy == 0 ? 2 : 1);
      dst.At(x, y) = sum.Mean();
    }
  }
  // Left and right columns: three samples down the first or last column.
  if (W >= 1) {
    for (int32_t y = 1; y <= H - 2; ++y) {
      const int32_t cy = 2 * y + phase;
      for (const auto& [x, sx] : {std::pair{0, 0}, std::pair{W - 1, w - 1}}) {
        TSampleSum sum;
        sum.Add(src.Clamped(sx, cy - 1), 1);
        sum.Add(src.Clamped(sx, cy), 2);
        sum.Add(src.Clamped(sx, cy + 1), 1);
        dst.At(x, y) = sum.Mean();
      }
    }
  }
  // Top and bottom rows: three samples along the first or last row.
  if (H >= 1) {
    for (int32_t x = 1; x <= W - 2; ++x) {
      for (const auto& [y, sy] : {std::pair{0, 0}, std::pair{H - 1, h - 1}}) {
        TSampleSum sum;
        sum.Add(src.Clamped(2 * x - 1, sy), 1);
        sum.Add(src.Clamped(2 * x, sy), 2);
        sum.Add(src.Clamped(2 * x + 1, sy), 1);
        dst.At(x, y) = sum.Mean();
      }
    }
  }
  // Corners: the 2 x 2 block in the matching corner of the source.
  if (W >= 1 && H >= 1) {
    for (const auto& [x, sx] : {std::pair{0, 0}, std::pair{W - 1, w - 2}}) {
      for (const auto& [y, sy] : {std::pair{0, 0}, std::pair{H - 1, h - 2}}) {
        TSampleSum sum;
        for (int32_t dy = 0; dy <= 1; ++dy)
          for (int32_t dx = 0; dx <= 1; ++dx) sum.Add(src.Clamped(sx + dx, sy + dy), 1);
        dst.At(x, y) = sum.Mean();
      }
    }
  }
  // An odd source size leaves one more column or row, which repeats the one
  // before it.
  if ((w & 1) && W >= 1 && W < dst.Width)
    for (int32_t y = 0; y < dst.Height; ++y) dst.At(W, y) = dst.At(W - 1, y);
  if ((h & 1) && H >= 1 && H < dst.Height)
    for (int32_t x = 0; x < dst.Width; ++x) dst.At(x, H) = dst.At(x, H - 1);
  return dst;
}

}  // namespace

void FillTransparentColorsOfSysBitmap(TSysBitmap* bitmap) {
  if (!bitmap || bitmap->Width() < 2 || bitmap->Height() < 2 || bitmap->BytesPerPixel() != 4) return;
  TPixelGrid picture;
  picture.Width = bitmap->Width();
  picture.Height = bitmap->Height();
  picture.Rows.resize(static_cast<std::size_t>(picture.Height));
  for (int32_t y = 0; y < picture.Height; ++y) picture.Rows[static_cast<std::size_t>(y)] = bitmap->Row32(y);

  // Built the first time a transparent pixel needs them.
  std::array<std::optional<TPixelGrid>, 3> copies;
  auto copyAt = [&](std::size_t level) -> const TPixelGrid& {
    if (!copies[level]) copies[level] = Reduce(level == 0 ? picture : *copies[level - 1]);
    return *copies[level];
  };
  for (int32_t y = 0; y < picture.Height; ++y) {
    TFColorA* row = picture.Rows[static_cast<std::size_t>(y)];
    for (int32_t x = 0; x < picture.Width; ++x) {
      if (row[x].A != 0) continue;
      for (std::size_t level = 0; level < copies.size(); ++level) {
        const int32_t shift = static_cast<int32_t>(level) + 1;
        const TFColorA& found = copyAt(level).At(x >> shift, y >> shift);
        if (found.A == 0) continue;
        row[x].B = found.B;
        row[x].G = found.G;
        row[x].R = found.R;
        break;
      }
    }
  }
}

void FillTransparentColors(TDirectBitmap* bitmap) {
  if (!bitmap || bitmap->BytesPerPixel() != 4) return;
  auto view = MakeRef<TSysDirectWrapper>(bitmap, false);
  FillTransparentColorsOfSysBitmap(view.Get());
}

// --- Hooks of the formats library ---

namespace {

TWriteBmpImageHook gPreviousWriteBmp;
TFillTransparentColoursHook gPreviousFill;

bool WriteBmpHook(TBitmapRoot* bitmap, TStream* stream) {
  auto* imaging = dynamic_cast<TBitmap*>(bitmap);
  if (!imaging) return gPreviousWriteBmp && gPreviousWriteBmp(bitmap, stream);
  return SaveBitmapAsBmp(imaging, stream);
}

void FillHook(TBitmapRoot* bitmap) {
  if (auto* direct = dynamic_cast<TDirectBitmap*>(bitmap)) {
    FillTransparentColors(direct);
  } else if (auto* system = dynamic_cast<TSysBitmap*>(bitmap)) {
    FillTransparentColorsOfSysBitmap(system);
  } else if (gPreviousFill) {
    gPreviousFill(bitmap);
  }
}

}  // namespace

void InitializeBitmapSaver() {
  gPreviousWriteBmp = InstallHook(WriteBmpImageHook, TWriteBmpImageHook::Of<&WriteBmpHook>());
  gPreviousFill = InstallHook(FillTransparentColoursHook, TFillTransparentColoursHook::Of<&FillHook>());
}

void FinalizeBitmapSaver() {
  WriteBmpImageHook = gPreviousWriteBmp;
  FillTransparentColoursHook = gPreviousFill;
}

}  // namespace tamrel
