// Pixel formats and converters as the rest of the system sees them: one
// shared TPixelFormat per format name (compared by identity), the converter
// interface, the two hooks through which SysPixelFormat serves them, and the
// well-known formats.
//
// A name lists channels from the most significant bits down, each a letter
// and a bit count: "A8R8G8B8" is 32 bits whose memory bytes are blue, green,
// red, alpha. "A" alpha, "R" "G" "B" colour, "Y" luminance, "X" padding;
// lower-case "r" "g" "b" "y" mark premultiplied colour.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/text/kxByteString.h"
#include "imaging/pixels/kxColorTypes.h"

namespace tamrel {

void CreateStandardPixelFormats();

// kxColorTypes has an enumeration of bit depths of the same name.
namespace kxPixelFormat {

// Lives until program exit; holders need no reference.
class TPixelFormat : public TRefObject {
public:
  const TByteString& Name() const noexcept { return fName; }
  bool HasColor() const noexcept { return fHasColor; }
  bool HasLuminance() const noexcept { return fHasLuminance; }
  bool HasAlpha() const noexcept { return fHasAlpha; }
  // Some colour channel was written in lower case.
  bool Premultiplied() const noexcept { return fPremultiplied; }
  // Some channel's bit count is not a multiple of 8.
  bool BitPacked() const noexcept { return fBitPacked; }
  // (BitsPerPixel - 1) div 8 + 1: 1 for a format without channels.
  int32_t BytesPerPixel() const noexcept { return fBytesPerPixel; }
  int32_t BitsPerPixel() const noexcept { return fBitsPerPixel; }

protected:
  explicit TPixelFormat(TByteString name);

  TByteString fName;
  bool fHasColor = false;
  bool fHasLuminance = false;
  bool fHasAlpha = false;
  bool fPremultiplied = false;
  bool fBitPacked = false;
  int32_t fBytesPerPixel = 1;
  int32_t fBitsPerPixel = 0;

  friend void ::tamrel::CreateStandardPixelFormats();
};

}  // namespace kxPixelFormat

using kxPixelFormat::TPixelFormat;

// Converts rows of pixels of one source format into one destination format.
// Each operation converts count pixels starting at byte srcOffset of src into
// dst starting at element dstIndex, the destination's elements being 1, 2,
// 3, 4 or 8 bytes wide; the count is cut so that neither array is passed.
// Converters are shared and hold no per-call state: any thread may use one.
class TPixelConverter : public TRefObject {
public:
  virtual void ConvertRow8(std::span<uint8_t> dst, int32_t dstIndex, std::span<const uint8_t> src, int32_t srcOffset,
                           int32_t count) = 0;
  virtual void ConvertRow16(std::span<uint16_t> dst, int32_t dstIndex, std::span<const uint8_t> src,
                            int32_t srcOffset, int32_t count) = 0;
  virtual void ConvertRow24(std::span<TFColor> dst, int32_t dstIndex, std::span<const uint8_t> src,
                            int32_t srcOffset, int32_t count) = 0;
  virtual void ConvertRow32(std::span<TFColorA> dst, int32_t dstIndex, std::span<const uint8_t> src,
                            int32_t srcOffset, int32_t count) = 0;
  virtual void ConvertRow64(std::span<TFColor16> dst, int32_t dstIndex, std::span<const uint8_t> src,
                            int32_t srcOffset, int32_t count) = 0;
};

// One channel of a format: kind 0 padding, 1 red, 2 green, 3 blue, 4 alpha
// or luminance (the letter tells which).
struct TPixelPart {
  uint8_t Kind = 0;
  int32_t Bits = 0;
  bool LowerCase = false;
  char Letter = 0;
};
// A format's channels, least significant first.
using TPartList = std::vector<TPixelPart>;
enum : uint8_t { kPartPadding = 0, kPartRed = 1, kPartGreen = 2, kPartBlue = 3, kPartAlphaOrLuminance = 4 };

// The format of a name, created on first use; never nil.
using TPixelFormatByNameFunc = TMethod<TPixelFormat*(const UString& name)>;
// The shared converter into dst from src (destination first); nil when either
// is nil. The cache owns it: callers do not release it.
using TGetConverterFunc = TMethod<TPixelConverter*(TPixelFormat* dst, TPixelFormat* src)>;

extern TPixelFormatByNameFunc PixelFormatByNameHook;
extern TGetConverterFunc GetConverterHook;

// The well-known formats, set at start-up.
extern TPixelFormat* FormatY8;
extern TPixelFormat* FormatA8;
extern TPixelFormat* FormatY16;
extern TPixelFormat* FormatR8G8B8;
extern TPixelFormat* FormatA8R8G8B8;
extern TPixelFormat* FormatA16R16G16B16;
extern TPixelFormat* FormatB8G8R8;
extern TPixelFormat* FormatA8B8G8R8;
extern TPixelFormat* FormatB5G6R5;
extern TPixelFormat* FormatB5G5R5X1;
extern TPixelFormat* FormatX8B8G8R8;
extern TPixelFormat* FormatA8r8g8b8;
extern TPixelFormat* FormatA8b8g8r8;
// The 16-bit layouts of BMP files, red in the high bits.
extern TPixelFormat* FormatR5G6B5;
extern TPixelFormat* FormatX1R5G5B5;

// Fills the fifteen globals through PixelFormatByNameHook.
void CreateStandardPixelFormats();

// The Name equals the text, case-sensitive; nil matches only an empty text.
bool PixelFormatHasName(const TPixelFormat* format, const UString& text);
// Empty for nil.
UString PixelFormatName(const TPixelFormat* format);

}  // namespace tamrel
