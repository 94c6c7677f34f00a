#include "media/ffmpeg/FFMpegUtils2.h"

#include <string.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/files/kpFileUtils.h"
#include "core/text/kxUTF8.h"
#include "media/ffmpeg/FFmpegApi.h"

namespace tamrel {

static_assert(SeekFlagBit(sfBackward) == AVSEEK_FLAG_BACKWARD && SeekFlagBit(sfByte) == AVSEEK_FLAG_BYTE &&
              SeekFlagBit(sfAny) == AVSEEK_FLAG_ANY && SeekFlagBit(sfFrame) == AVSEEK_FLAG_FRAME);

TAspectRatio AspectRatioOf(float ratio) {
  if (ratio == 0) return arNone;
  if (std::fabs(ratio - 1.7777777777777777) < 0.001) return ar169;
  if (std::fabs(ratio - 1.3333333333333333) < 0.001) return ar43;
  return arNone;
}

namespace {

bool IsPackedAlphaFormat(int32_t format) {
  switch (format) {
    case AV_PIX_FMT_ARGB:
    case AV_PIX_FMT_RGBA:
    case AV_PIX_FMT_ABGR:
    case AV_PIX_FMT_BGRA:
    case AV_PIX_FMT_RGBA64BE:
    case AV_PIX_FMT_RGBA64LE:
    case AV_PIX_FMT_BGRA64BE:
    case AV_PIX_FMT_BGRA64LE:
    case AV_PIX_FMT_GBRAP:
    case AV_PIX_FMT_GBRAP16BE:
    case AV_PIX_FMT_GBRAP16LE:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool PixelFormatHasAlpha(int32_t format) {
  // The planar YUV formats with alpha from 4:2:2 8-bit to 4:4:4 16-bit lie
  // together in FFmpeg's numbering.
  static_assert(AV_PIX_FMT_YUVA444P16LE - AV_PIX_FMT_YUVA422P == 19);
  if (format >= AV_PIX_FMT_YUVA422P && format <= AV_PIX_FMT_YUVA444P16LE) return true;
  return format == AV_PIX_FMT_YUVA420P || IsPackedAlphaFormat(format);
}

bool IsAlphaCopyFormat(int32_t format) {
  switch (format) {
    case AV_PIX_FMT_YUVA422P12BE:
    case AV_PIX_FMT_YUVA422P12LE:
    case AV_PIX_FMT_YUVA444P12BE:
    case AV_PIX_FMT_YUVA444P12LE:
      return true;
    default:
      return IsPackedAlphaFormat(format);
  }
}

namespace {

struct TErrorEntry {
  int32_t Code;
  const char* Text;
};

// FFmpeg's own codes with the texts of its error table.
constexpr TErrorEntry kFFmpegErrors[] = {
    {AVERROR_BSF_NOT_FOUND, "Bitstream filter not found"},
    {AVERROR_BUG, "Internal bug, should not have happened"},
    {AVERROR_BUG2, "Internal bug, should not have happened"},
    {AVERROR_BUFFER_TOO_SMALL, "Buffer too small"},
    {AVERROR_DECODER_NOT_FOUND, "Decoder not found"},
    {AVERROR_DEMUXER_NOT_FOUND, "Demuxer not found"},
    {AVERROR_ENCODER_NOT_FOUND, "Encoder not found"},
    {AVERROR_EOF, "End of file"},
    {AVERROR_EXIT, "Immediate exit requested"},
    {AVERROR_EXTERNAL, "Generic error in an external library"},
    {AVERROR_FILTER_NOT_FOUND, "Filter not found"},
    {AVERROR_INPUT_CHANGED, "Input changed"},
    {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
    {AVERROR_MUXER_NOT_FOUND, "Muxer not found"},
    {AVERROR_OPTION_NOT_FOUND, "Option not found"},
    {AVERROR_OUTPUT_CHANGED, "Output changed"},
    {AVERROR_PATCHWELCOME, "Not yet implemented in FFmpeg, patches welcome"},
    {AVERROR_PROTOCOL_NOT_FOUND, "Protocol not found"},
    {AVERROR_STREAM_NOT_FOUND, "Stream not found"},
    {AVERROR_UNKNOWN, "Unknown error occurred"},
    {AVERROR_EXPERIMENTAL, "Experimental feature"},
    {AVERROR_HTTP_BAD_REQUEST, "Server returned 400 Bad Request"},
    {AVERROR_HTTP_UNAUTHORIZED, "Server returned 401 Unauthorized (authorization failed)"},
    {AVERROR_HTTP_FORBIDDEN, "Server returned 403 Forbidden (access denied)"},
    {AVERROR_HTTP_NOT_FOUND, "Server returned 404 Not Found"},
    {AVERROR_HTTP_OTHER_4XX, "Server returned 4XX Client Error, but not one of 40{0,1,3,4}"},
    {AVERROR_HTTP_SERVER_ERROR, "Server returned 5XX Server Error reply"},
};

UString ErrorTextOf(int32_t code) {
  for (const TErrorEntry& entry : kFFmpegErrors)
    if (entry.Code == code) return FromFileSystemName(entry.Text);
  // Other codes are negated errno values; FFmpeg gives the C library's text.
  if (code <= 0 && code > -4096)
    if (const char* text = ::strerrordesc_np(-code)) return FromFileSystemName(text);
  return u"Error number " + IntegerToText(code) + u" occurred";
}

}  // namespace

UString FFmpegErrorText(const UString& prefix, int32_t code) {
  const UString text = ErrorTextOf(code);
  return prefix.empty() ? text : prefix + u": " + text;
}

UString FFmpegDictValue(const AVDictionary* dictionary, const UString& key, const UString& defaultValue) {
  if (!dictionary || !FFmpegBound(LibraryBit(avUtil))) return defaultValue;
  const AVDictionaryEntry* entry = ff::av_dict_get(dictionary, Utf16ToUtf8(key).c_str(), nullptr, 0);
  if (!entry || !entry->value) return defaultValue;
  return Utf8ToUtf16(entry->value);
}

void FormatIntArgs(char* dest, int32_t maxLength, std::string_view format, std::span<const int32_t> args) {
  if (!dest) return;
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    const char kind = i + 1 < format.size() ? format[i + 1] : '\0';
    if (c == '%' && kind == '%') {
      out += '%';
      ++i;
    } else if (c == '%' && (kind == 'd' || kind == 'i' || kind == 'u') && next < args.size()) {
      const int64_t value = args[next++];
      out += std::to_string(kind == 'u' ? std::llabs(value) : value);
      ++i;
    } else {
      out += c;
    }
  }
  const std::size_t count = std::min<std::size_t>(out.size(), static_cast<std::size_t>(std::max(maxLength, 0)));
  out.copy(dest, count);
  dest[count] = '\0';
}

}  // namespace tamrel
