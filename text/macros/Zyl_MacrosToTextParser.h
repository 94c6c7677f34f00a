// Text macros of slide texts: "<%SlideIndex%>", "<%SlidesCount%>" and the
// picture macros "<%MainImg" [number] suffix. The parser knows the syntax
// and derives the file-name parts; every other value comes from its owner's
// callback, which knows the slide and its pictures.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TStringList;

// Picture-macro suffix indexes (positions in TMTParser::Suffixes).
inline constexpr int32_t kMacroPathNameExt = 0;
inline constexpr int32_t kMacroFileNameExt = 1;
inline constexpr int32_t kMacroPathName = 2;
inline constexpr int32_t kMacroFileName = 3;
inline constexpr int32_t kMacroFolderPath = 4;
inline constexpr int32_t kMacroFolderName = 5;
inline constexpr int32_t kMacroWidth = 6;
inline constexpr int32_t kMacroExifDate = 8;
inline constexpr int32_t kMacroExifTime = 9;
inline constexpr int32_t kMacroSuffixCount = 27;

// (macro or suffix text, picture number, value out); the value starts empty.
using TMacroValueProc = TMethod<void(const UString& macro, int32_t picture, UString& value)>;

class TMTParser : public TRefObject {
public:
  TMTParser();
  void Cleanup() override;

  // The whole macros, then the picture macros; an empty result becomes a
  // single blank.
  UString Expand(const UString& text);
  void ExpandMacro(UString& text, const UString& macro);
  void ExpandPictureMacros(UString& text);

  TRef<TStringList> Suffixes;
  TMacroValueProc OnGetValue;

private:
  UString AskValue(const UString& macro, int32_t picture);
};

// The file-name parts of a path ('/' or '\' separators), by suffix index 1..5.
UString MacroPathPart(const UString& path, int32_t suffix);

}  // namespace tamrel
