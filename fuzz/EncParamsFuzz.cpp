// Any bytes as an encoder parameter string, parsed and rewritten for a new
// project, output and frame size as the task list does. The rewrite
// contract: parsing the rewritten string gives the new project and output,
// the new size (made even), a description starting with the new size up to
// the old one's first ',', and every other field as before; a field the
// string did not reach stays unreached. The first eight input bytes are the new width and
// height; a '\0' in the rest ends the string and starts the new project's
// name, a second one the output's. Names may be any paths: the target opens
// no file.
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "app/encoder/EncoderParamsWriter.h"
#include "core/text/kxUTF8.h"
#include "encoder/params/EncoderParams.h"
#include "fuzz/FuzzStart.h"

namespace tamrel {
namespace {

int32_t MadeEven(int32_t size) {
  if (size % 2 == 0) return size;
  return size == std::numeric_limits<int32_t>::max() ? size - 1 : size + 1;
}

// Values no parse gives: a parsed size is even, and converted text holds no
// lone surrogate. A field the string does not reach keeps them.
constexpr int32_t kUnsetSize = 7;
const UString kUnsetText(1, u'\xD800');

TEncoderParams Parsed(const UString& text) {
  TEncoderParams params;
  params.OutputFile = params.CaptionSuffix = kUnsetText;
  params.FrameWidth = params.FrameHeight = kUnsetSize;
  ParseEncoderParams(text, params);
  return params;
}

std::string_view NextPart(std::string_view& rest) {
  const size_t end = rest.find('\0');
  const std::string_view part = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return part;
}

// The fields the rewrite leaves alone read as before.
bool SameOtherFields(const TEncoderParams& a, const TEncoderParams& b) {
  return a.OutputKind == b.OutputKind && a.PageWidth == b.PageWidth && a.UploadText1 == b.UploadText1 &&
         a.PageHeight == b.PageHeight && a.UploadText2 == b.UploadText2 && a.UploadText3 == b.UploadText3 &&
         a.UploadText4 == b.UploadText4 && a.UploadText5 == b.UploadText5 && a.UploadText6 == b.UploadText6 &&
         a.AudioCodec == b.AudioCodec && a.VideoCodec == b.VideoCodec && a.VideoRate == b.VideoRate &&
         a.FrameRateNum == b.FrameRateNum && a.FrameRateDen == b.FrameRateDen && a.AudioRate == b.AudioRate &&
         a.SampleRate == b.SampleRate && a.MaxLength == b.MaxLength && a.Flags == b.Flags &&
         a.QualityTemplate == b.QualityTemplate && a.CodecOptions == b.CodecOptions;
}

void ParseAndRewrite(const uint8_t* data, size_t size) {
  if (size < 8) return;
  int32_t width = 0, height = 0;
  std::memcpy(&width, data, 4);
  std::memcpy(&height, data + 4, 4);
  std::string_view rest(reinterpret_cast<const char*>(data + 8), size - 8);
  const UString original = Utf8ToUtf16(std::string(NextPart(rest)));
  const UString project = Utf8ToUtf16(std::string(NextPart(rest)));
  const UString output = Utf8ToUtf16(std::string(NextPart(rest)));

  const TEncoderParams before = Parsed(original);
  UString rewritten = original;
  RewriteEncoderParams(rewritten, project, output, width, height);
  const TEncoderParams after = Parsed(rewritten);

  // Only the fields the string reaches change; missing ones stay missing.
  // Paths travel escaped, and any name reads back as itself.
  if (after.ProjectFile != EscapeEncoderPath(project)) __builtin_trap();
  if (after.OutputFile != (before.OutputFile != kUnsetText ? EscapeEncoderPath(output) : kUnsetText))
    __builtin_trap();
  if (!project.empty()) {
    TEncoderParams items = after;
    if (TakeEncodeItems(items).Projects != std::vector<UString>{project}) __builtin_trap();
  }
  if (after.FrameWidth != (before.FrameWidth != kUnsetSize ? MadeEven(width) : kUnsetSize)) __builtin_trap();
  if (after.FrameHeight != (before.FrameHeight != kUnsetSize ? MadeEven(height) : kUnsetSize)) __builtin_trap();
  UString caption = before.CaptionSuffix;
  if (caption != kUnsetText) {
    const size_t comma = caption.find(u',');
    const UString size = u"[" + IntegerToText(width) + u"x" + IntegerToText(height);
    caption = comma == UString::npos ? UString() : size + caption.substr(comma);
  }
  if (after.CaptionSuffix != caption) __builtin_trap();
  if (!SameOtherFields(before, after)) __builtin_trap();
}

TRef<TStream> OpenNothing(const UString& /*fileName*/) { return TRef<TStream>(); }

// A rate field that is no number reads the rate from the project file, the
// old one before the rewrite and the new one after: both read alike only
// when neither opens. No name opens, so every path is fair input, and no
// file of the machine (a device, a pipe) is ever read.
void StartWithoutFiles() {
  StartFuzzing();
  OpenReadStream = TOpenReadStreamHook::Of<&OpenNothing>();
}

}  // namespace
}  // namespace tamrel

TAMREL_FUZZ_TARGET(StartWithoutFiles, ParseAndRewrite, 1 << 16)
