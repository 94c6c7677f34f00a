// What the FFmpeg classes and the frame sources need around a decoded frame:
// aspect classes, alpha formats, the texts of FFmpeg's error codes, metadata
// lookup and the filter-argument formatter.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/base/kpTypes.h"

struct AVDictionary;

namespace tamrel {

enum TAspectRatio : int32_t { arNone, ar169, ar43 };

// Bit n of a TSeekFlags set is FFmpeg's seek flag 1 << n.
enum TSeekFlag : int32_t { sfBackward, sfByte, sfAny, sfFrame };
using TSeekFlags = uint32_t;
constexpr TSeekFlags SeekFlagBit(TSeekFlag flag) { return 1u << flag; }

// 16:9 or 4:3 within 0.001; anything else (0 too) arNone.
TAspectRatio AspectRatioOf(float ratio);

// FFmpeg pixel formats (AVPixelFormat) that carry alpha.
bool PixelFormatHasAlpha(int32_t format);
// Formats whose frames go to a BGRA image rather than YUV planes.
bool IsAlphaCopyFormat(int32_t format);

// The text av_strerror gives for an FFmpeg result code, known without FFmpeg
// being loaded; "Error number <code> occurred" for an unknown code. With a
// prefix: prefix + ": " + text.
UString FFmpegErrorText(const UString& prefix, int32_t code);

// The value of a metadata entry (key matched without regard to case), or
// the default when the dictionary or the key is missing.
UString FFmpegDictValue(const AVDictionary* dictionary, const UString& key, const UString& defaultValue);

// Fills dest with format, "%%" written as '%' and each %d, %i, %u replaced
// by the decimal text of the next argument (%u drops a minus sign); other
// characters, other % sequences and placeholders past the last argument are
// copied unchanged. At most maxLength characters and then a zero byte:
// dest holds maxLength + 1 bytes.
void FormatIntArgs(char* dest, int32_t maxLength, std::string_view format, std::span<const int32_t> args);

}  // namespace tamrel
