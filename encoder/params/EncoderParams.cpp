/*
 * Reads the encoder parameter string into TEncoderParams and splits its multi-entry path fields.
 * ParseEncoderParams splits the text at '|' and hands each of the first 23 fields, in order, to
 * SetField. SetField parses integers strictly and falls back to defaults. The order matters:
 * fields 3 and 4 depend on the kind set by field 1, and the frame rate fallback reads the project
 * named by field 0, loading it at most once per parse. TakeEncodeItems then splits the path fields
 * at '?' and unescapes each entry.
 */
#include "encoder/params/EncoderParams.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "core/text/kxByteStringLists.h"
#include "core/text/kxStringUtils.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "media/video/kxVideoSource.h"
#include "project/walkers/kxZylUtils.h"

namespace tamrel {

namespace {

constexpr int32_t kLastField = 22;

// The characters a path entry cannot carry as they are in a '?'- and
// '|'-joined field.
constexpr std::u16string_view kEscapedUnits = u"%|?\"\r\n";

// An optional sign and decimal digits, nothing else, within signed 32 bits.
std::optional<int32_t> ParseParamInt(const UString& text) {
  std::size_t i = 0;
  // A lone sign is refused at the next check: "-" leaves i at 1, equal to the size, and an empty
  // text leaves i at 0.
  const bool negative = !text.empty() && text[0] == u'-';
  if (!text.empty() && (text[0] == u'-' || text[0] == u'+')) i = 1;
  if (i == text.size()) return std::nullopt;
  // Negative values may reach 2147483648, so "-2147483648" parses; positive ones stop at
  // 2147483647.
  const int64_t limit = negative ? -int64_t{std::numeric_limits<int32_t>::min()} : std::numeric_limits<int32_t>::max();
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
    magnitude = magnitude * 10 + (text[i] - u'0');
    // Checked after every digit, so magnitude stays well inside 64 bits however long the text is:
    // "99999999999" is refused at its tenth digit.
    if (magnitude > limit) return std::nullopt;
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

int32_t IntOrDefault(const UString& text, int32_t defaultValue) {
  return ParseParamInt(text).value_or(defaultValue);
}

// Odd sizes are raised by one (the 4:2:0 planes need even sizes); the
// largest odd value is lowered instead of overflowing.
int32_t MakeEven(int32_t size) {
  if (size % 2 == 0) return size;
  return size == std::numeric_limits<int32_t>::max() ? size - 1 : size + 1;
}

// The frame rate of the project's first video file, read once per parse and
// only when a rate field needs it; 0/0 when there is none to read.
class TProjectFrameRate {
public:
  explicit TProjectFrameRate(const UString& projectField) : fProjectField(projectField) {}

  int32_t Num() { return Params().FrameRateNum; }
  int32_t Den() { return Params().FrameRateDen; }

private:
  const TVideoParams& Params() {
    // The optional is filled before the load, so the first attempt is kept even when the project
    // fails to load or has no video, and it is never read twice.
    if (!fParams) {
      fParams.emplace();
      TRef<TIniFile> project = MakeRef<TIniFile>();
      if (project->LoadFromFile(UnescapeEncoderPath(fProjectField))) {
        const UString video = GetFirstVideoFileName(project.Get());
        if (!video.empty()) GetVideoParams(*fParams, video);
      }
    }
    return *fParams;
  }

  // A reference to params.ProjectFile, so it sees the value that field 0 set earlier in the same
  // parse; the params must outlive this object.
  const UString& fProjectField;
  std::optional<TVideoParams> fParams;
};

void SetField(int32_t number, const UString& text, TEncoderParams& params, TProjectFrameRate& projectRate) {
  switch (number) {
    case 0: params.ProjectFile = text; break;
    case 1: params.OutputKind = IntOrDefault(text, 0); break;
    case 2: params.OutputFile = text; break;
    // OutputKind has always been set by field 1 earlier in this parse, so the upload kind's text
    // fields are chosen from this string's kind.
    case 3:
      if (params.OutputKind == eok_Upload) params.UploadText1 = text;
      else params.PageWidth = IntOrDefault(text, 854);
      break;
    case 4:
      if (params.OutputKind == eok_Upload) params.UploadText2 = text;
      else params.PageHeight = IntOrDefault(text, 480);
      break;
    case 5: params.UploadText3 = text; break;
    case 6: params.UploadText4 = text; break;
    case 7: params.UploadText5 = text; break;
    case 8: params.UploadText6 = text; break;
    // Example: "1081" becomes 1082, and a non-number gives 1920.
    case 9: params.FrameWidth = MakeEven(IntOrDefault(text, 1920)); break;
    case 10: params.FrameHeight = MakeEven(IntOrDefault(text, 1080)); break;
    case 11: params.AudioCodec = text; break;
    case 12: params.VideoCodec = text; break;
    case 13: params.VideoRate = IntOrDefault(text, 1300); break;
    case 14:
      // Any text that is not an integer, such as "auto" or an empty field, takes the project's
      // rate, and only now loads the project.
      if (auto value = ParseParamInt(text)) params.FrameRateNum = *value;
      else params.FrameRateNum = projectRate.Num();
      break;
    case 15:
      if (auto value = ParseParamInt(text)) params.FrameRateDen = *value;
      else params.FrameRateDen = projectRate.Den();
      break;
    case 16: params.AudioRate = IntOrDefault(text, 256); break;
    case 17: params.SampleRate = IntOrDefault(text, 44100); break;
    case 18: params.MaxLength = IntOrDefault(text, 10); break;
    case 19: params.Flags = IntOrDefault(text, 0); break;
    case 20: params.QualityTemplate = text; break;
    case 21: params.CodecOptions = text; break;
    case 22: params.CaptionSuffix = text; break;
    default: break;
  }
}

// The fields of a text split at a separator; an empty text has none.
std::vector<UString> SplitAt(const UString& text, char16_t separator) {
  TCommaList fields;
  fields.SplitText(text, separator);
  std::vector<UString> items;
  for (int32_t k = 0; k < fields.Count(); ++k) items.push_back(fields.ItemText(k));
  return items;
}

}  // namespace

void ParseEncoderParams(const UString& text, TEncoderParams& params) {
  // The string with one '|' appended: an empty string is one empty field
  // and a final '|' opens one more, empty field.
  std::vector<UString> fields = SplitAt(text, u'|');
  // SplitAt gives no fields for an empty text; one empty field still sets ProjectFile to empty.
  if (fields.empty()) fields.emplace_back();
  TProjectFrameRate projectRate(params.ProjectFile);
  // Fields beyond kLastField are ignored; a shorter string leaves the later params as the caller
  // set them.
  const auto count = std::min<std::size_t>(fields.size(), kLastField + 1);
  for (std::size_t number = 0; number < count; ++number)
    SetField(static_cast<int32_t>(number), fields[number], params, projectRate);
}

UString TEncodeItems::OutputOf(std::size_t i) const { return i < Outputs.size() ? Outputs[i] : UString(); }

UString EscapeEncoderPath(const UString& path) { return PercentEscaped(path, kEscapedUnits); }

UString UnescapeEncoderPath(const UString& entry) { return PercentUnescaped(entry, kEscapedUnits); }

TEncodeItems TakeEncodeItems(TEncoderParams& params) {
  // The text is split before it is unescaped, so a '?' escaped inside a path stays part of its
  // entry.
  TEncodeItems items{SplitAt(params.ProjectFile, u'?'), SplitAt(params.OutputFile, u'?')};
  for (std::vector<UString>* list : {&items.Projects, &items.Outputs})
    for (UString& entry : *list) entry = UnescapeEncoderPath(entry);
  // With no projects the field becomes empty; the output takes the first output entry, or empty
  // when there is none.
  params.ProjectFile = items.Projects.empty() ? UString() : items.Projects.front();
  params.OutputFile = items.OutputOf(0);
  return items;
}

UString EncoderCaptionKey(int32_t outputKind) {
  switch (outputKind) {
    case eok_AVI: return u"AVIFormCaption";
    case eok_Mobile: return u"MobileFormCaption";
    case eok_Upload: return u"YoutubeFormCaption";
    case eok_HTML5: return u"HTML5FormCaption";
    case eok_Disc: return u"BluRayFormCaption";
    // HD, trimming and every unknown kind share the HD caption.
    default: return u"HDFormCaption";
  }
}

UString EncoderCaption(const TEncoderParams& params) {
  return TranslateWithMarker(u"VideoOutput", EncoderCaptionKey(params.OutputKind)) + u" " + params.CaptionSuffix;
}

}  // namespace tamrel
