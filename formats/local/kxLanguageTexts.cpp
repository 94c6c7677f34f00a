/*
 * Keeps the interface language's name and its two text documents in one state record, and looks
 * texts up in the current document with the English one behind it. The setters are the only way
 * the documents and the name change. GetLanguageText reads them, and FinalizeLanguageTexts
 * releases them together with the global captions. SystemInterfaceLanguage maps the platform's
 * language name onto the names in kSystemLanguages or onto a Chinese variant.
 */
#include "formats/local/kxLanguageTexts.h"

#include <algorithm>
#include <array>

#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"

namespace tamrel {

TZylLngConsts ZylLngConsts;

namespace {

// Only the exact base names of these languages are taken from the system.
constexpr std::array<const char16_t*, 11> kSystemLanguages = {
    u"English", u"Russian", u"Nederlands", u"Italian", u"Hungarian", u"Slovenian",
    u"German",  u"French",  u"Spanish",    u"Polish",  u"Korean"};

// Steers the fallback to English; never shown.
constexpr char16_t kNoStringMarker[] = u"-errornostring-";

struct TLanguageState {
  UString Name;
  TRef<TIniFile> Current;
  TRef<TIniFile> Fallback;
};

TLanguageState& LanguageState() {
  // Created on first use, so lookups made before any setter see an empty name and no documents.
  static TLanguageState state;
  return state;
}

}  // namespace

UString LanguageNameOrEnglish(const UString& name) { return name.empty() ? UString(kEnglishLanguage) : name; }

UString SystemInterfaceLanguage() {
  const UString base = LanguageBaseName();
  // Only exact matches count: any base that is not in the list, an empty one included, falls
  // through to the Chinese check and then to English.
  if (std::find(kSystemLanguages.begin(), kSystemLanguages.end(), base) != kSystemLanguages.end()) return base;
  if (base == u"Chinese") {
    const UString variant = LanguageQualifier();
    return variant == u"Traditional" ? u"Chinese Traditional" : u"Chinese Simplified";
  }
  return kEnglishLanguage;
}

const UString& CurrentLanguage() { return LanguageState().Name; }

void SetCurrentLanguage(const UString& name) { LanguageState().Name = name; }

TIniFile* CurrentLanguageDocument() { return LanguageState().Current.Get(); }

TIniFile* FallbackLanguageDocument() { return LanguageState().Fallback.Get(); }

void SetCurrentLanguageDocument(TRef<TIniFile> document) { LanguageState().Current = std::move(document); }

void SetFallbackLanguageDocument(TRef<TIniFile> document) { LanguageState().Fallback = std::move(document); }

UString GetLanguageText(const UString& section, const UString& key, const UString& defaultText) {
  TLanguageState& state = LanguageState();
  if (section.empty() && key.empty()) return state.Name.empty() ? defaultText : state.Name;
  if (!state.Current || !state.Fallback) return defaultText;
  // Using the marker as the default tells a missing key apart from a key whose text is empty, so
  // an empty translation is kept rather than replaced by the English one.
  UString text = IniReadSectionString(state.Current.Get(), section, key, kNoStringMarker);
  if (text == kNoStringMarker) text = IniReadSectionString(state.Fallback.Get(), section, key, defaultText);
  return text;
}

void FinalizeLanguageTexts() {
  TLanguageState& state = LanguageState();
  state.Current.Reset();
  state.Fallback.Reset();
  state.Name.clear();
  ZylLngConsts = TZylLngConsts();
}

}  // namespace tamrel
