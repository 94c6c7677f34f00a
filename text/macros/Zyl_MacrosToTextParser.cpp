/*
 * Expands the macros of a slide text into their values, finding them in any case. Expand replaces
 * the whole macros through ExpandMacro first, then the picture macros through ExpandPictureMacros.
 * Each value comes from AskValue, which calls OnGetValue when it is set and otherwise gives an
 * empty text. The constructor fills Suffixes from kSuffixes and ExpandPictureMacros reads it, so
 * the expansion must not run after Cleanup has reset it.
 */
#include "text/macros/Zyl_MacrosToTextParser.h"

#include "core/text/kxStringUtils.h"
#include "core/text/kxStrings.h"
#include "core/text/macStringUtils.h"

namespace tamrel {
namespace {

// The order is the suffix index: kMacroPathNameExt is entry 0 and kMacroExifDate is entry 8. The
// entries must number kMacroSuffixCount. Each entry ends with "%>", so ".PathName%>" never matches
// inside ".PathNameExt%>".
const char16_t* const kSuffixes[kMacroSuffixCount] = {
    u".PathNameExt%>",
    u".FileNameExt%>",
    u".PathName%>",
    u".FileName%>",
    u".FolderPath%>",
    u".FolderName%>",
    u".Width%>",
    u".Height%>",
    u".Exif.Date%>",
    u".Exif.Time%>",
    u".Exif.Comment%>",
    u".Exif.Description%>",
    u".IPTC.DocumentTitle%>",
    u".IPTC.SpecialInstructions%>",
    u".IPTC.AuthorByline%>",
    u".IPTC.AuthorTitle%>",
    u".IPTC.City%>",
    u".IPTC.Sublocation%>",
    u".IPTC.ProvinceState%>",
    u".IPTC.Country%>",
    u".IPTC.OTR%>",
    u".IPTC.Headline%>",
    u".IPTC.Credits%>",
    u".IPTC.Source%>",
    u".IPTC.Copyright%>",
    u".IPTC.CaptionDescription%>",
    u".IPTC.CaptionWriter%>",
};

const UString kMainImg = u"<%MainImg";

// Locale lower-casing unit by unit, so that positions in the lower-cased
// text are positions in the text (a unit whose lower case is longer stays).
UString LowerKeepingPositions(const UString& text) {
  UString lower = LocaleLowerCase(text);
  // When lower-casing keeps the length, every position already agrees and the unit-by-unit pass is
  // skipped.
  if (lower.size() == text.size()) return lower;
  lower = text;
  for (size_t i = 0; i < text.size(); ++i) {
    const UString one = LocaleLowerCase(text.substr(i, 1));
    if (one.size() == 1) lower[i] = one[0];
  }
  return lower;
}

// 0-based position of the first occurrence at or after from; npos if none.
size_t FindFrom(const UString& lowerText, const UString& lowerSub, size_t from) {
  if (from > lowerText.size()) return UString::npos;
  return lowerText.find(lowerSub, from);
}

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

size_t LastSeparator(const UString& text, size_t end) {
  for (size_t i = end; i > 0; --i) {
    if (IsSeparator(text[i - 1])) return i - 1;
  }
  return UString::npos;
}

// The position of the extension's '.' in the last component; npos if none.
size_t ExtensionDot(const UString& text) {
  for (size_t i = text.size(); i > 0; --i) {
    // Meeting a separator first means the last component has no dot, so the dot in "a.b/c" is not
    // taken.
    if (IsSeparator(text[i - 1])) return UString::npos;
    if (text[i - 1] == u'.') return i - 1;
  }
  return UString::npos;
}

UString WithoutExtension(const UString& text) {
  const size_t dot = ExtensionDot(text);
  return dot == UString::npos ? text : text.substr(0, dot);
}

UString LastComponent(const UString& path) {
  size_t end = path.size();
  // One trailing separator is ignored, so "C:\pics\" gives "pics" and "a/b.jpg" gives "b.jpg".
  if (end > 0 && IsSeparator(path[end - 1])) --end;
  const size_t separator = LastSeparator(path, end);
  const size_t start = separator == UString::npos ? 0 : separator + 1;
  return path.substr(start, end - start);
}

}  // namespace

UString MacroPathPart(const UString& path, int32_t suffix) {
  switch (suffix) {
    case kMacroFileNameExt:
      return LastComponent(path);
    case kMacroPathName:
      return WithoutExtension(path);
    case kMacroFileName:
      return WithoutExtension(LastComponent(path));
    // For "C:\pics\a.jpg" the nearest separator is at 7, which gives "C:\pics\". With no separator
    // the result is empty.
    case kMacroFolderPath: {
      // The last character is not looked at: a folder path stays itself.
      const size_t separator = path.empty() ? UString::npos : LastSeparator(path, path.size() - 1);
      return separator == UString::npos ? UString() : path.substr(0, separator + 1);
    }
    // The text between the last two separators: "C:\pics\a.jpg" gives "pics". Fewer than two
    // separators give an empty text.
    case kMacroFolderName: {
      const size_t last = LastSeparator(path, path.size());
      if (last == UString::npos) return {};
      const size_t before = LastSeparator(path, last);
      if (before == UString::npos) return {};
      return path.substr(before + 1, last - before - 1);
    }
    default:
      return path;
  }
}

TMTParser::TMTParser() : Suffixes(MakeRef<TStringList>()) {
  for (const char16_t* suffix : kSuffixes) Suffixes->AppendString(suffix);
}

void TMTParser::Cleanup() {
  Suffixes.Reset();
  TRefObject::Cleanup();
}

UString TMTParser::AskValue(const UString& macro, int32_t picture) {
  UString value;
  if (OnGetValue) OnGetValue(macro, picture, value);
  return value;
}

UString TMTParser::Expand(const UString& text) {
  UString result = text;
  ExpandMacro(result, u"<%SlideIndex%>");
  ExpandMacro(result, u"<%SlidesCount%>");
  ExpandPictureMacros(result);
  if (result.empty()) result = u" ";
  return result;
}

// The search goes on after each inserted value, so a value that holds a
// macro is inserted as it is instead of being expanded without end.
void TMTParser::ExpandMacro(UString& text, const UString& macro) {
  if (macro.empty()) return;
  const UString lowerMacro = LowerKeepingPositions(macro);
  size_t from = 0;
  for (;;) {
    // The text is lower-cased again on each pass because the last insertion changed it. Erasing by
    // the macro's length works because lower-casing keeps positions.
    const size_t at = FindFrom(LowerKeepingPositions(text), lowerMacro, from);
    if (at == UString::npos) return;
    text.erase(at, macro.size());
    // The callback gets the macro argument, not the spelling found in the text, and picture number
    // 1.
    const UString value = AskValue(macro, 1);
    text.insert(at, value);
    from = at + value.size();
  }
}

void TMTParser::ExpandPictureMacros(UString& text) {
  const UString lowerMainImg = LowerKeepingPositions(kMainImg);
  std::vector<UString> lowerSuffixes;
  const int32_t suffixCount = Suffixes->ItemCount();
  for (int32_t i = 0; i < suffixCount; ++i) lowerSuffixes.push_back(LowerKeepingPositions(Suffixes->TextAt(i)));
  size_t from = 0;
  for (;;) {
    UString lower = LowerKeepingPositions(text);
    // The prefix is removed from both the text and its lower-cased copy, so their positions keep
    // agreeing for the suffix search.
    const size_t start = FindFrom(lower, lowerMainImg, from);
    if (start == UString::npos) return;
    text.erase(start, kMainImg.size());
    lower.erase(start, kMainImg.size());
    from = start;
    int32_t suffix = -1;
    size_t suffixAt = UString::npos;
    // The suffix whose match starts earliest wins. In "<%MainImg2.Width%>" that is ".Width%>", one
    // unit after start, which leaves "2" as the number text.
    for (int32_t i = 0; i < suffixCount; ++i) {
      const size_t at = FindFrom(lower, lowerSuffixes[i], start);
      if (at < suffixAt) {
        suffixAt = at;
        suffix = i;
      }
    }
    // Without any suffix, only the removed prefix is gone, and the search goes on from the same
    // place.
    if (suffix < 0) continue;
    const UString suffixText = Suffixes->TextAt(suffix);
    const UString numberText = text.substr(start, suffixAt - start);
    int32_t picture = -1;
    // An empty number, or one for which TryTextToInt reports non-zero, asks for picture -1.
    if (numberText.empty() || TryTextToInt(numberText, picture) != 0) picture = -1;
    UString value;
    if (suffix >= kMacroFileNameExt && suffix <= kMacroFolderName) {
      value = MacroPathPart(AskValue(Suffixes->TextAt(kMacroPathNameExt), picture), suffix);
    } else {
      value = AskValue(suffixText, picture);
      // Date and time are cut at the first blank of the value: "d t" gives "d" as the date and "t"
      // as the time. Without a blank, the date keeps the whole value and the time is empty.
      if (suffix == kMacroExifDate || suffix == kMacroExifTime) {
        const size_t blank = value.find(u' ');
        if (suffix == kMacroExifDate)
          value = value.substr(0, blank);
        else
          value = blank == UString::npos ? UString() : value.substr(blank + 1);
      }
    }
    // Removes the number and the suffix. Setting from past the inserted value means it is never
    // searched again.
    text.erase(start, suffixAt - start + suffixText.size());
    text.insert(start, value);
    from = start + value.size();
  }
}

}  // namespace tamrel
