// The JPEG loader: keeps a compressed JPEG file in memory once its header
// has been read and decodes it with libjpeg-turbo at full, half, quarter or
// eighth size into a DIB, as often as asked; and the extraction of the ICC
// profile that a JPEG file carries in its APP2 segments.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpExceptions.h"
#include "core/base/kpTypes.h"
#include "imaging/dib/FastDIB.h"
#include "imaging/jpeg/kxjstream.h"
#include "imaging/pixels/kxColorTypes.h"

namespace tamrel {

class TStream;

// A fatal libjpeg error: the message is "JPEG error #<code>".
class EJpegError : public TCommonException {
public:
  explicit EJpegError(int code);
  int Code() const noexcept { return fCode; }

private:
  int fCode;
};

// The compressed file and what its header says.
class TJPEGData : public TRefObject {
public:
  TJPEGData();

  TJStream& Stream() noexcept { return *fStream; }
  int32_t Width = 0;
  int32_t Height = 0;
  bool Grey = false;
  bool CMYK = false;
  // Unknown colour space, CMYK or YCCK: the image store does not decode it.
  bool Unsupported = false;

  void Cleanup() override;

private:
  std::unique_ptr<TJStream> fStream;
};

class TJpegLoader;

// Progress stages.
enum : uint8_t { kJpegProgressStart = 0, kJpegProgressRunning = 1, kJpegProgressEnd = 2 };
// Called on the decoding thread: stage, percent 0..100, whether the rows of
// rect (left, top, right, bottom in output pixels) are worth redrawing, and
// a message (always empty).
using TJpegProgress = TMethod<void(TJpegLoader* sender, uint8_t stage, uint8_t percent, bool redraw,
                                   const UString& message, const TRect& rect)>;

class TJpegLoader : public TRefObject {
public:
  // Milliseconds between two running progress reports at least.
  static constexpr uint32_t kProgressIntervalMs = 500;
  // Grey pictures are quantised to this many levels.
  static constexpr int kGreyColors = 236;

  // An empty data object (0 x 0).
  TJpegLoader();

  // Copies up to maxBytes from the stream's position into memory and reads
  // the header from it. Raises EJpegError for a header libjpeg refuses;
  // nothing read leaves the size at 0 x 0 without asking libjpeg.
  void ReadHeader(TStream* stream, int32_t maxBytes);
  // (0, 0) before a header was read.
  TPoint GetSize() const noexcept;
  // A new bitmap over a DIB of the picture scaled by 1 / 2^level (level
  // 0..3): 24-bit blue-green-red, or 8-bit palette indexes for grey
  // pictures (the palette holds the grey levels). Raises EJpegError, or an
  // EBitmapSizeError for a picture too large to hold, with nothing left
  // behind; the end of the progress is reported either way.
  TRef<TDibBitmap> Decode(int32_t level);

  TJPEGData* Data() const noexcept { return fData.Get(); }
  // Filled by 8-bit decodes only; PaletteCount 0 = no palette.
  const std::array<TFColor, 256>& Palette() const noexcept { return fPalette; }
  int32_t PaletteCount() const noexcept { return fPaletteCount; }
  // Set by ReadHeader when the file holds more than one scan.
  bool Progressive() const noexcept { return fProgressive; }
  // Used by Decode only while it runs; outside it, the level of the last
  // explicit setting.
  uint8_t ScaleLevel = 0;
  // Off: fast integer DCT and one-pass ordered dithering of grey pictures;
  // on: libjpeg's defaults (accurate DCT, two-pass Floyd-Steinberg).
  bool BestQuality = false;

  TJpegProgress OnProgress;

  void Cleanup() override;

private:
  friend struct TJpegProgressState;
  void Report(uint8_t stage, uint8_t percent, bool redraw, const TRect& rect);
  // Entry i becomes grey level i in all three bytes.
  void SetPalette(const uint8_t* greyLevels, int32_t count) noexcept;

  TRef<TJPEGData> fData;
  std::array<TFColor, 256> fPalette{};
  int32_t fPaletteCount = 0;
  bool fProgressive = false;
};

// Profiles are looked for only in files up to this size.
inline constexpr int64_t kMaxIccSearchBytes = 104857600;

// The ICC profile of a JPEG stream: the "ICC_PROFILE" APP2 chunks joined
// in sequence order when the whole set is there, else empty. Reads from the
// start of the stream up to its first scan and writes a log line for each
// irregular marker it meets; never raises for bad data.
void ExtractJpegIccProfile(std::vector<uint8_t>& bytes, TStream* stream);

}  // namespace tamrel
